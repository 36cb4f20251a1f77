// Which file a name leads to, so that the names of one batch can be compared as files rather
// than as texts: an existing file by its device and inode (links and hard links included), a
// missing one by its directory with every link resolved and its own name.
#ifndef TESSALUME_TOOL_FILEIDENTITY_HPP
#define TESSALUME_TOOL_FILEIDENTITY_HPP

#include <string>

#include <sys/types.h>

namespace Tool
{
    struct FileIdentity
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        std::string resolved;  // of a missing file: its resolved directory, a slash and its name

        // Equal for two names of one file, whatever the names.
        std::string Key() const;
    };

    FileIdentity IdentifyFile(const std::string& path);
}

#endif
