// The directory and name parts of a path's text, split at its last slash as Linux splits
// names (a backslash is part of a name): what the output writing and the tool both need, so
// that both split alike.
#ifndef TESSALUME_FOUNDATION_PATHTEXT_HPP
#define TESSALUME_FOUNDATION_PATHTEXT_HPP

#include <string>

namespace HEIC
{
    namespace PathText
    {
        // "." for a bare name, "/" for a name in the root directory.
        std::string DirectoryOf(const std::string& path);
        // What follows the last slash; the whole text when there is none.
        std::string NameOf(const std::string& path);
        // A file name without its last full stop and what follows ("a.tar" for "a.tar.heic",
        // "" for ".hidden"); the whole name when it has no full stop.
        std::string WithoutExtension(const std::string& name);
        // What follows a file name's last full stop; "" when it has none.
        std::string ExtensionOf(const std::string& name);

        // The hidden name that a temporary beside the file `name` gets from process `pid`,
        // without its counter: ".NAME.tmp-PID-", the name cut to 200 bytes to stay within
        // NAME_MAX.
        std::string TemporaryNamePrefix(const std::string& name, long pid);
        // The process that a directory entry's name says made it, when the name is exactly
        // such a temporary's with its counter (".NAME.tmp-PID-N", decimal numbers as written);
        // 0 for any other name.
        long TemporaryNameProcess(const std::string& entry);
    }
}

#endif
