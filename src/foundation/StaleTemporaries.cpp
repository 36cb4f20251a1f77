// The sweep of temporaries that killed writers left beside their outputs: each one checked
// by name, kind, owner, process and lock before it is removed, without following links.
#include "foundation/Platform.hpp"

#include <cerrno>
#include <memory>
#include <mutex>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/PathText.hpp"

namespace HEIC
{
    namespace Platform
    {
        namespace
        {
            struct DirectoryCloser
            {
                void operator()(DIR* directory) const { closedir(directory); }
            };

            class Descriptor
            {
            public:
                explicit Descriptor(int value) : value(value) {}
                Descriptor(const Descriptor&) = delete;
                Descriptor& operator=(const Descriptor&) = delete;
                ~Descriptor()
                {
                    if (value >= 0)
                        close(value);
                }
                int Get() const { return value; }

            private:
                int value;
            };

            // A process of that number exists here (of any user: EPERM says it does).
            bool ProcessExists(long pid)
            {
                return pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
            }

            bool IsOwnRegularFile(const struct stat& status)
            {
                return S_ISREG(status.st_mode) && status.st_uid == geteuid();
            }

            // Answers whether the entry `name` of the directory open as `directory` is a stale
            // temporary, and removes it if so.
            bool RemoveIfStale(int directory, const std::string& name)
            {
                const long pid = PathText::TemporaryNameProcess(name);
                if (pid == 0 || ProcessExists(pid))
                    return false;
                // Looked at without following a link, and opened only when it is a file of
                // ours: opening a device can have effects of its own.
                struct stat before;
                if (fstatat(directory, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !IsOwnRegularFile(before))
                    return false;
                const Descriptor file(openat(directory, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
                struct stat opened;
                if (file.Get() < 0 || fstat(file.Get(), &opened) != 0 || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino)
                    return false;
                // A writer that lives, wherever it runs, holds its temporary locked.
                if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0)
                    return false;
                struct stat now;
                if (fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino)
                    return false;
                return unlinkat(directory, name.c_str(), 0) == 0;
            }
        }

        std::size_t RemoveStaleTemporaries(const std::string& directory)
        {
            const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (descriptor < 0)
                return 0;
            const std::unique_ptr<DIR, DirectoryCloser> entries(fdopendir(descriptor));
            if (!entries)
            {
                close(descriptor);
                return 0;
            }
            std::size_t removed = 0;
            while (const struct dirent* entry = readdir(entries.get()))
                if (RemoveIfStale(descriptor, entry->d_name))
                    ++removed;
            return removed;
        }

        std::size_t RemoveStaleTemporariesOnce(const std::string& directory)
        {
            // A long-running process may write into ever new directories: past this many it
            // forgets them, and sweeps a few a second time, no harm done.
            constexpr std::size_t rememberedDirectories = 4096;
            static std::mutex mutex;
            static std::set<std::string> swept;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (swept.size() >= rememberedDirectories)
                    swept.clear();
                if (!swept.insert(directory).second)
                    return 0;
            }
            return RemoveStaleTemporaries(directory);
        }
    }
}
