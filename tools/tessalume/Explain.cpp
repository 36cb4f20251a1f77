// The library's messages are fixed; it keeps their cause beneath them (nested exceptions),
// which -v shows. Without -v, a person at a terminal gets what the system says about the file
// where that is the likely reason. What is likely is read from the failure's code.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "Commands.hpp"
#include "FileKind.hpp"
#include "ItemExtents.hpp"
#include "foundation/Failure.hpp"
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
        return HEIC::Failure::CauseText(error);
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

    namespace
    {
        std::string Lowered(std::string text)
        {
            if (!text.empty())
                text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
            return text;
        }

        std::string WithReason(const std::string& what, const std::string& reason)
        {
            return reason.empty() ? what : what + ": " + Lowered(reason);
        }

        // Where the damage is, when the file says: an item whose data is missing from its end.
        std::string DamagedItem(const std::string& input)
        {
            const std::optional<ItemOutsideFile> outside = FindItemOutsideFile(input);
            if (!outside)
                return {};
            return " at item " + std::to_string(outside->item) + ", whose data reaches past the end of the file (" + std::to_string(outside->fileSize) +
                   " bytes): the file is cut short";
        }

        std::string OutputProblem(const std::string& output)
        {
            struct stat status{};
            if (::stat(output.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                return std::strerror(EISDIR);
            const std::string directory = HEIC::PathText::DirectoryOf(output);
            const std::string reason = SystemReason(directory, W_OK);
            return reason.empty() ? std::string() : directory + ": " + Lowered(reason);
        }
    }

    std::string StateFailure(const std::string& input, const std::string& output, const LibraryFailure& failure)
    {
        if (!failure.code)
            return failure.message;
        switch (*failure.code)
        {
        case HEIC::ErrorCode::FileNotFound: return "no such file";
        case HEIC::ErrorCode::PermissionDenied: return "permission denied: the file may not be read";
        case HEIC::ErrorCode::ReadFailed: return WithReason("cannot be read", SystemReason(input, R_OK));
        case HEIC::ErrorCode::NotHEIF:
        {
            const FileKind kind = KindOfFile(input);
            return kind.other.empty() ? "not a HEIF file" : "not a HEIF file: is " + kind.other;
        }
        case HEIC::ErrorCode::Unsupported: return "unsupported: " + failure.message;
        case HEIC::ErrorCode::CorruptData:
        {
            // A photo of another kind with a HEIF name stumbles somewhere; what it is says more.
            const FileKind kind = KindOfFile(input);
            if (!kind.heif && !kind.other.empty())
                return "not a HEIF file: is " + kind.other;
            const std::string where = DamagedItem(input);
            return where.empty() ? "damaged data (-v tells more)" : "damaged data" + where;
        }
        case HEIC::ErrorCode::LimitExceeded: return "over the limit: " + failure.message;
        case HEIC::ErrorCode::WriteFailed: return WithReason("cannot write " + output, OutputProblem(output));
        case HEIC::ErrorCode::NoSpace: return "no space left on the device for " + output;
        default: return failure.message;
        }
    }

    std::string FailureLine(const std::string& input, const std::string& output, const LibraryFailure& failure, bool strict, bool verbose)
    {
        if (strict)
            return ExplainFailure(input, output, failure, verbose);
        const std::string cause = StateFailure(input, output, failure);
        if (!verbose || cause == failure.message)
            return cause;
        return cause + " [" + ExplainFailure(input, output, failure, true) + "]";
    }
}
