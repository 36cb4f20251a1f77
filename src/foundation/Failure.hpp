// Failures that keep their cause. The library's messages are fixed; what made a call fail (the
// parser's reason, the system's error code) is kept beneath the message: the exception thrown
// is a std::runtime_error whose what() is the message alone and which is also a
// std::nested_exception holding the cause, for a caller that wants to say more
// (std::rethrow_if_nested).
#ifndef TESSALUME_FOUNDATION_FAILURE_HPP
#define TESSALUME_FOUNDATION_FAILURE_HPP

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

namespace HEIC
{
    namespace Failure
    {
        // Only within a catch block: the exception being handled becomes the cause.
        [[noreturn]] inline void RethrowAs(const char* message)
        {
            std::throw_with_nested(std::runtime_error(message));
        }

        // The system's error code `error` (an errno value) about `what` as the cause.
        [[noreturn]] inline void WithSystemError(const char* message, int error, const std::string& what)
        {
            try
            {
                throw std::system_error(error, std::generic_category(), what);
            }
            catch (const std::system_error&)
            {
                RethrowAs(message);
            }
        }
    }
}

#endif
