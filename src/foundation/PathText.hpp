// The directory and name parts of a path's text, split at its last slash: what the output
// writing and the tool's messages both need, so that both split alike.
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
    }
}

#endif
