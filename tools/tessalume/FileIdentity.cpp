#include "FileIdentity.hpp"

#include <filesystem>

#include <sys/stat.h>

namespace Tool
{
    std::string FileIdentity::Key() const
    {
        if (exists)
            return "file " + std::to_string(device) + ":" + std::to_string(inode);
        return "name " + resolved;
    }

    FileIdentity IdentifyFile(const std::string& path)
    {
        FileIdentity identity;
        struct stat status{};
        // Through links: a link to a file is that file, for reading and writing alike.
        if (::stat(path.c_str(), &status) == 0)
        {
            identity.exists = true;
            identity.device = status.st_dev;
            identity.inode = status.st_ino;
            return identity;
        }
        // The existing part resolved, the rest made plain ("a//x", "./a/x" and "a/x" alike).
        std::error_code error;
        std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
        if (error)
            resolved = std::filesystem::absolute(path, error).lexically_normal();
        identity.resolved = resolved.string();
        return identity;
    }
}
