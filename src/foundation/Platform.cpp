// Linux file times (statx, utimensat) and the safe replacement of an output file.
#include "foundation/Platform.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Failure.hpp"
#include "foundation/PathText.hpp"

namespace HEIC
{
    namespace Platform
    {
        namespace
        {
            // Whole seconds, truncated toward zero as for times before 1970.
            std::int64_t ToSeconds(std::int64_t seconds, std::uint32_t nanoseconds)
            {
                return seconds < 0 && nanoseconds > 0 ? seconds + 1 : seconds;
            }

            bool ReadTimes(const std::string& path, struct statx& attributes)
            {
                if (path.empty())
                    return false;
                return statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BTIME | STATX_MTIME | STATX_TYPE, &attributes) == 0;
            }

            // An existing file that is not a directory: the only kind whose times are set.
            bool IsSettable(const std::string& path)
            {
                struct stat attributes;
                return !path.empty() && stat(path.c_str(), &attributes) == 0 && !S_ISDIR(attributes.st_mode);
            }

            // The name that the bytes must end up under: a symbolic link is written through,
            // as opening it for writing would, rather than replaced by a file. A link whose
            // target does not exist yet leads to that target, which the write then creates;
            // a loop of links gives the empty name.
            std::string ResolveTarget(const std::string& path)
            {
                struct stat attributes;
                if (lstat(path.c_str(), &attributes) != 0 || !S_ISLNK(attributes.st_mode))
                    return path;
                // A link that leads somewhere is resolved whole; where its text names no file
                // (the /proc links behind /dev/stdout to a pipe, for one) it is used as it is.
                if (stat(path.c_str(), &attributes) == 0)
                {
                    char resolved[PATH_MAX];
                    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
                }
                constexpr int maximumLinks = 40;  // the kernel's own limit on a chain of links
                std::string target = path;
                for (int hop = 0; hop < maximumLinks; ++hop)
                {
                    struct stat link;
                    if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
                        return target;
                    char contents[PATH_MAX];
                    const ssize_t length = readlink(target.c_str(), contents, sizeof contents);
                    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof contents)
                        return target;
                    const std::string next(contents, static_cast<std::size_t>(length));
                    const std::size_t slash = target.find_last_of('/');
                    // A relative link is read from the directory that holds it.
                    target = next.front() == '/' || slash == std::string::npos ? next : target.substr(0, slash + 1) + next;
                }
                // A loop of links names no file, and opening it would fail.
                return {};
            }

            // The directory that holds `path`, as a name to open.
            class TemporaryFile
            {
            public:
                // Creates a new, empty file beside `target`; answers 0, or the system's error code
                // when none can be made.
                int Create(const std::string& target)
                {
                    const std::string directory = PathText::DirectoryOf(target);
                    const std::string name = PathText::NameOf(target);
                    if (name.empty())
                        return EISDIR;
                    // Short enough that the temporary's name stays within NAME_MAX.
                    const std::string prefix = directory + "/." + name.substr(0, 200) + ".tmp-" + std::to_string(getpid()) + "-";
                    static std::atomic<unsigned long> counter{0};
                    for (int attempt = 0; attempt < 100; ++attempt)
                    {
                        std::string candidate = prefix + std::to_string(counter++);
                        descriptor = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
                        if (descriptor >= 0)
                        {
                            path = std::move(candidate);
                            return 0;
                        }
                        if (errno != EEXIST)
                            return errno;
                    }
                    return EEXIST;
                }

                int Descriptor() const { return descriptor; }
                const std::string& Path() const { return path; }

                // Closes the file; answers 0 when everything written reached it, else the
                // system's error code.
                int Close()
                {
                    const int result = close(descriptor);
                    descriptor = -1;
                    return result == 0 || errno == EINTR ? 0 : errno;  // Linux releases the descriptor even on EINTR
                }

                // The file now lives under its final name: nothing to remove any more.
                void Release() { path.clear(); }

                ~TemporaryFile()
                {
                    if (descriptor >= 0)
                        close(descriptor);
                    if (!path.empty())
                        unlink(path.c_str());
                }

            private:
                int descriptor = -1;
                std::string path;
            };

            // Answers 0 when every byte was written, else the system's error code.
            int WriteAll(int descriptor, const std::uint8_t* data, std::size_t size)
            {
                while (size > 0)
                {
                    const ssize_t written = write(descriptor, data, size);
                    if (written < 0)
                    {
                        if (errno == EINTR)
                            continue;
                        return errno;
                    }
                    if (written == 0)
                        return EIO;
                    data += written;
                    size -= static_cast<std::size_t>(written);
                }
                return 0;
            }

            // Closes a descriptor; answers 0, or the system's error code.
            int CloseDescriptor(int descriptor)
            {
                return close(descriptor) == 0 || errno == EINTR ? 0 : errno;
            }

            constexpr const char* cannotOpen = "Cannot open file for writing";
            constexpr const char* cannotWrite = "Cannot write file";
            constexpr const char* cannotReplace = "Cannot replace file";
        }

        bool GetCreationTime(const std::string& path, std::int64_t& seconds)
        {
            struct statx attributes;
            if (!ReadTimes(path, attributes))
                return false;
            // Not every file system reports a birth time (NFS, for one); the modification
            // time is the nearest one that all of them keep.
            const struct statx_timestamp& time = (attributes.stx_mask & STATX_BTIME) ? attributes.stx_btime : attributes.stx_mtime;
            seconds = ToSeconds(time.tv_sec, time.tv_nsec);
            return true;
        }

        bool GetModificationTime(const std::string& path, std::int64_t& seconds)
        {
            struct statx attributes;
            if (!ReadTimes(path, attributes))
                return false;
            seconds = ToSeconds(attributes.stx_mtime.tv_sec, attributes.stx_mtime.tv_nsec);
            return true;
        }

        bool SetCreationTime(const std::string&, std::int64_t)
        {
            return false;
        }

        bool SetModificationTime(const std::string& path, std::int64_t seconds)
        {
            if (!IsSettable(path))
                return false;
            struct timespec times[2];
            times[0].tv_sec = 0;
            times[0].tv_nsec = UTIME_OMIT;  // the access time stays
            times[1].tv_sec = static_cast<time_t>(seconds);
            times[1].tv_nsec = 0;
            return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
        }

        void ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
        {
            // Each failure keeps the system's error code, about the name it concerns, as its cause.
            const std::string target = ResolveTarget(path);
            if (target.empty())
                Failure::WithSystemError(cannotOpen, ELOOP, path);
            struct stat existing;
            const bool exists = stat(target.c_str(), &existing) == 0;
            if (exists && S_ISDIR(existing.st_mode))
                Failure::WithSystemError(cannotOpen, EISDIR, target);
            // A file that may not be opened for writing (read-only, or not ours) is not
            // replaced either: renaming over it would bypass its protection.
            if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
                Failure::WithSystemError(cannotOpen, errno, target);

            // A device or a pipe (/dev/null, /dev/stdout, a FIFO) takes the bytes as they come:
            // there is nothing to replace, and renaming over it would destroy the node.
            if (exists && !S_ISREG(existing.st_mode))
            {
                const int descriptor = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
                if (descriptor < 0)
                    Failure::WithSystemError(cannotOpen, errno, target);
                const int written = WriteAll(descriptor, bytes.data(), bytes.size());
                const int closed = CloseDescriptor(descriptor);
                if (written != 0 || closed != 0)
                    Failure::WithSystemError(cannotWrite, written != 0 ? written : closed, target);
                return;
            }

            TemporaryFile temporary;
            if (const int error = temporary.Create(target))
                Failure::WithSystemError(cannotOpen, error, PathText::DirectoryOf(target));
            // A replaced file keeps its owner, where we may give it, and its permissions, as it
            // would if it were overwritten (the owner first: a change of owner clears set-ID bits).
            if (exists)
            {
                if (fchown(temporary.Descriptor(), existing.st_uid, existing.st_gid) != 0)
                {
                    // Not ours to give away: the new file is ours, as any new file would be.
                }
                fchmod(temporary.Descriptor(), existing.st_mode & 07777);
            }

            // fsync before the rename, or a crash could leave an empty file where the old one was.
            int error = WriteAll(temporary.Descriptor(), bytes.data(), bytes.size());
            if (error == 0 && fsync(temporary.Descriptor()) != 0)
                error = errno;
            if (error == 0)
                error = temporary.Close();
            if (error != 0)
                Failure::WithSystemError(cannotWrite, error, target);
            if (rename(temporary.Path().c_str(), target.c_str()) != 0)
            {
                // The temporary's name is cut short, so a name too long for the file system
                // shows only here; it is an invalid name, not a failed replacement.
                if (errno == ENAMETOOLONG)
                    Failure::WithSystemError(cannotOpen, errno, target);
                Failure::WithSystemError(cannotReplace, errno, target);
            }
            temporary.Release();
        }
    }
}
