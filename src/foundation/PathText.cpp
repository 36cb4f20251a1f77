/*
 * Splits path text into its parts, and both writes and recognises the names of temporaries. It
 * works on characters alone and never asks the file system. TemporaryNamePrefix and
 * TemporaryNameProcess share the marker and the byte limit, and the second undoes the first, so a
 * change to the name's form must be made in both.
 */
#include "foundation/PathText.hpp"

#include <climits>
#include <string>

namespace HEIC
{
    namespace PathText
    {
        std::string DirectoryOf(const std::string& path)
        {
            const std::size_t slash = path.find_last_of('/');
            if (slash == std::string::npos)
                return ".";
            // For "/a" the slash is at 0, and cutting there would leave an empty text.
            return slash == 0 ? "/" : path.substr(0, slash);
        }

        std::string NameOf(const std::string& path)
        {
            const std::size_t slash = path.find_last_of('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        }

        std::string WithoutExtension(const std::string& name)
        {
            const std::size_t dot = name.find_last_of('.');
            return dot == std::string::npos ? name : name.substr(0, dot);
        }

        std::string ExtensionOf(const std::string& name)
        {
            const std::size_t dot = name.find_last_of('.');
            return dot == std::string::npos ? std::string() : name.substr(dot + 1);
        }

        namespace
        {
            constexpr std::size_t temporaryNameBytes = 200;
            constexpr const char* temporaryMarker = ".tmp-";

            // Digits as std::to_string writes them: no sign, no leading zero but in "0".
            bool IsDecimal(const std::string& text)
            {
                if (text.empty() || (text.size() > 1 && text[0] == '0'))
                    return false;
                for (const char c : text)
                    if (c < '0' || c > '9')
                        return false;
                return true;
            }
        }

        std::string TemporaryNamePrefix(const std::string& name, long pid)
        {
            // With a ten-digit process number the prefix takes at most 1 + 200 + 5 + 10 + 1 = 217
            // bytes, leaving 38 of Linux's 255 for the counter. The cut counts bytes, so it can
            // split a UTF-8 character.
            return "." + name.substr(0, temporaryNameBytes) + temporaryMarker + std::to_string(pid) + "-";
        }

        long TemporaryNameProcess(const std::string& entry)
        {
            // The last dash separates the counter. In ".a.tmp-12-3" it is at 9, the marker at 2
            // and the digits start at 7, which gives process 12.
            const std::size_t dash = entry.find_last_of('-');
            if (entry.empty() || entry[0] != '.' || dash == std::string::npos || dash < 1 || !IsDecimal(entry.substr(dash + 1)))
                return 0;
            // Searching backwards finds the last marker, so a file name that itself contains
            // ".tmp-" is still read correctly.
            const std::size_t marker = entry.rfind(temporaryMarker, dash - 1);
            // The name takes marker - 1 bytes: at least one, and no more than the prefix would
            // have kept.
            if (marker == std::string::npos || marker < 2 || marker - 1 > temporaryNameBytes)
                return 0;
            const std::size_t digits = marker + std::char_traits<char>::length(temporaryMarker);
            if (digits > dash)
                return 0;  // the marker's own dash: no counter follows the number
            const std::string pid = entry.substr(digits, dash - digits);
            // A process number fits an int; the "0" of no process is none.
            if (!IsDecimal(pid) || pid.size() > 10 || pid == "0")
                return 0;
            // At most ten digits remain, so std::stoll cannot overflow; 2147483648, one above
            // INT_MAX, gives 0.
            const long long value = std::stoll(pid);
            return value <= INT_MAX ? static_cast<long>(value) : 0;
        }
    }
}
