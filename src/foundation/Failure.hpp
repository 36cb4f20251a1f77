// Failures that keep their cause. The library's messages are fixed and each comes with its
// code (HEIC::Error, Tessalume/Error.hpp); what made a call fail (the parser's reason, the
// system's error code) is kept beneath the message: the exception thrown is then an
// HEIC::Error that is also a std::nested_exception holding the cause, for a caller that wants
// to say more (std::rethrow_if_nested).
#ifndef TESSALUME_FOUNDATION_FAILURE_HPP
#define TESSALUME_FOUNDATION_FAILURE_HPP

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>

#include "Tessalume/Error.hpp"

namespace HEIC
{
    namespace Failure
    {
        // The causes nested beneath `error`, outermost first, as "what: deeper"; empty when it
        // has none.
        inline std::string CauseText(const std::exception& error)
        {
            try
            {
                std::rethrow_if_nested(error);
            }
            catch (const std::exception& cause)
            {
                const std::string deeper = CauseText(cause);
                return deeper.empty() ? std::string(cause.what()) : cause.what() + std::string(": ") + deeper;
            }
            catch (...)
            {
            }
            return {};
        }

        // Only within a catch block: the exception being handled becomes the cause.
        [[noreturn]] inline void RethrowAs(ErrorCode code, const char* message)
        {
            std::throw_with_nested(Error(code, message));
        }

        // The system's error code `error` (an errno value) about `what` as the cause.
        [[noreturn]] inline void WithSystemError(ErrorCode code, const char* message, int error, const std::string& what)
        {
            try
            {
                throw std::system_error(error, std::generic_category(), what);
            }
            catch (const std::system_error&)
            {
                RethrowAs(code, message);
            }
        }

        // What the system's `error` in opening or reading the input means to a caller.
        inline ErrorCode ReadingCode(int error)
        {
            if (error == ENOENT || error == ENOTDIR)
                return ErrorCode::FileNotFound;
            if (error == EACCES || error == EPERM)
                return ErrorCode::PermissionDenied;
            return ErrorCode::ReadFailed;
        }

        // What the system's `error` in making or writing the output means to a caller.
        inline ErrorCode WritingCode(int error)
        {
            return error == ENOSPC || error == EDQUOT ? ErrorCode::NoSpace : ErrorCode::WriteFailed;
        }

        // The code of a failure to read the input that `cause` (being handled) describes: by
        // the system's error where it is one, else ReadFailed.
        inline ErrorCode ReadingCode(const std::exception& cause)
        {
            const auto* system = dynamic_cast<const std::system_error*>(&cause);
            return system != nullptr && system->code().category() == std::generic_category() ? ReadingCode(system->code().value())
                                                                                              : ErrorCode::ReadFailed;
        }
    }
}

#endif
