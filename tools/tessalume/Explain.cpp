// The library's messages are fixed; it keeps their cause beneath them (nested exceptions),
// which -v shows. Without -v, a person at a terminal gets what the system says about the file
// where that is the likely reason. What is likely is read from the failure's code.
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "Commands.hpp"
#include "FileKind.hpp"
#include "foundation/PathText.hpp"

namespace Tool
{
    namespace
    {
        std::string SystemReason(const std::string& path, int accessMode)
        {
            struct stat status{};
            if (::stat(path.c_str(), &status) != 0)
                return std::strerror(errno);
            if (S_ISDIR(status.st_mode) && accessMode == R_OK)
                return std::strerror(EISDIR);
            if (::access(path.c_str(), accessMode) != 0)
                return std::strerror(errno);
            return {};
        }

    }

    std::string UnderlyingCause(const std::exception& error)
    {
        try
        {
            std::rethrow_if_nested(error);
        }
        catch (const std::exception& cause)
        {
            const std::string deeper = UnderlyingCause(cause);
            return deeper.empty() ? std::string(cause.what()) : cause.what() + std::string(": ") + deeper;
        }
        catch (...)
        {
        }
        return {};
    }

    LibraryFailure ReadFailure(const std::exception& error)
    {
        LibraryFailure failure;
        failure.message = error.what();
        if (const auto* coded = dynamic_cast<const HEIC::Error*>(&error))
            failure.code = coded->Code();
        failure.cause = UnderlyingCause(error);
        return failure;
    }

    namespace
    {
        bool InputUnreadable(const std::optional<HEIC::ErrorCode>& code)
        {
            return code == HEIC::ErrorCode::FileNotFound || code == HEIC::ErrorCode::PermissionDenied || code == HEIC::ErrorCode::ReadFailed;
        }

        // A failure of the system or of the library itself says nothing of what the file is.
        bool AboutTheContent(const std::optional<HEIC::ErrorCode>& code)
        {
            return !InputUnreadable(code) && code != HEIC::ErrorCode::WriteFailed && code != HEIC::ErrorCode::NoSpace &&
                   code != HEIC::ErrorCode::Internal;
        }
    }

    std::string ExplainFailure(const std::string& input, const std::string& output, const LibraryFailure& failure, bool verbose)
    {
        const std::string& message = failure.message;
        if (verbose && !failure.cause.empty())
            return message + " (" + failure.cause + ")";
        if (InputUnreadable(failure.code))
        {
            const std::string reason = SystemReason(input, R_OK);
            if (!reason.empty())
                return message + " (" + reason + ")";
        }
        else if (failure.code == HEIC::ErrorCode::WriteFailed && !output.empty())
        {
            struct stat status{};
            if (::stat(output.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                return message + " (" + output + ": " + std::strerror(EISDIR) + ")";
            const std::string directory = HEIC::PathText::DirectoryOf(output);
            const std::string reason = SystemReason(directory, W_OK);
            if (!reason.empty())
                return message + " (" + directory + ": " + reason + ")";
        }
        // Whatever the library stumbled on first, a photo of another kind renamed .heic, or a
        // movie or sidecar named on its own, is best told by what it is.
        if (AboutTheContent(failure.code))
        {
            const FileKind kind = KindOfFile(input);
            if (!kind.other.empty())
                return message + " (is " + kind.other + ", not a HEIF file)";
        }
        return message;
    }
}
