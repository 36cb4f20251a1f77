// The library's messages are fixed; it keeps their cause beneath them (nested exceptions),
// which -v shows. Without -v, a person at a terminal gets what the system says about the file
// where that is the likely reason.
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

    std::string ExplainFailure(const std::string& input, const std::string& output, const std::string& message,
                               const std::string& cause, bool verbose)
    {
        if (verbose && !cause.empty())
            return message + " (" + cause + ")";
        if (message == "File is not a valid HEIC file")
        {
            const std::string reason = SystemReason(input, R_OK);
            if (!reason.empty())
                return message + " (" + reason + ")";
        }
        else if (message == "Cannot open file for writing" && !output.empty())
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
        if (message.compare(0, 6, "Cannot") != 0)
        {
            const FileKind kind = KindOfFile(input);
            if (!kind.other.empty())
                return message + " (is " + kind.other + ", not a HEIF file)";
        }
        return message;
    }

    bool IsWarningLine(const std::string& line)
    {
        static const std::string leftOut = " is too large for a JPEG segment and is left out";
        return line.compare(0, 9, "Warning: ") == 0 ||
               (line.size() >= leftOut.size() && line.compare(line.size() - leftOut.size(), leftOut.size(), leftOut) == 0);
    }
}
