// Linux file times (statx, utimensat) and the safe replacement of an output file.
#include "foundation/Platform.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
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

            // The name that a temporary beside `target` gets, without its counter: hidden, and
            // short enough to stay within NAME_MAX. Empty when `target` names no file.
            std::string TemporaryPrefix(const std::string& target)
            {
                const std::string name = PathText::NameOf(target);
                if (name.empty())
                    return {};
                return PathText::DirectoryOf(target) + "/" + PathText::TemporaryNamePrefix(name, getpid());
            }

            std::atomic<unsigned long> temporaryCounter{0};

            // A temporary is locked by its writer for as long as the writer lives, so that a
            // sweep elsewhere (another machine on a shared directory, another pid namespace,
            // where the name's process number says nothing) leaves it alone. Where the file
            // system keeps no locks, the process number alone decides.
            void HoldAsTemporary(int descriptor)
            {
                if (flock(descriptor, LOCK_EX | LOCK_NB) != 0)
                {
                    // No lock to be had: the sweep finds none held either, and keeps the file.
                }
            }

            // A temporary with a name, where the system offers no unnamed files: a crash while
            // it exists leaves it behind.
            class TemporaryFile
            {
            public:
                // Creates a new, empty file beside `target`; answers 0, or the system's error code
                // when none can be made.
                int Create(const std::string& target)
                {
                    const std::string prefix = TemporaryPrefix(target);
                    if (prefix.empty())
                        return EISDIR;
                    for (int attempt = 0; attempt < 100; ++attempt)
                    {
                        std::string candidate = prefix + std::to_string(temporaryCounter++);
                        descriptor = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
                        if (descriptor >= 0)
                        {
                            HoldAsTemporary(descriptor);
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

            // A file without a name in the directory (O_TMPFILE): until it is linked, a crash at
            // any moment leaves nothing behind, since the system frees it with the descriptor.
            class UnnamedFile
            {
            public:
                // Answers whether the directory's file system offers one.
                bool Create(const std::string& directory)
                {
                    descriptor = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
                    if (descriptor >= 0)
                        HoldAsTemporary(descriptor);
                    return descriptor >= 0;
                }

                int Descriptor() const { return descriptor; }

                // Gives the file the name `name`, which must not exist yet; answers 0 or the
                // system's error code.
                int Link(const std::string& name) const
                {
                    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
                    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                        return 0;
                    const int error = errno;
                    // Without /proc, only a privileged process may link a descriptor itself.
                    if (error == ENOENT && linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
                        return 0;
                    return error;
                }

                // Closes the file; answers 0 or the system's error code.
                int Close()
                {
                    const int result = close(descriptor);
                    descriptor = -1;
                    return result == 0 || errno == EINTR ? 0 : errno;
                }

                ~UnnamedFile()
                {
                    if (descriptor >= 0)
                        close(descriptor);
                }

            private:
                int descriptor = -1;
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

            // Every failure of the output keeps the system's error as its cause; running out of
            // space has a code of its own.
            [[noreturn]] void FailWriting(const char* message, int error, const std::string& what)
            {
                Failure::WithSystemError(Failure::WritingCode(error), message, error, what);
            }

            // A replaced file keeps its owner, where we may give it, and its permissions, as it
            // would if it were overwritten (the owner first: a change of owner clears set-ID bits).
            void KeepOwnerAndMode(int descriptor, const struct stat* existing)
            {
                if (!existing)
                    return;
                if (fchown(descriptor, existing->st_uid, existing->st_gid) != 0)
                {
                    // Not ours to give away: the new file is ours, as any new file would be.
                }
                fchmod(descriptor, existing->st_mode & 07777);
            }

            // Writes every byte and flushes them to the disk: fsync before the file takes the
            // output's name, or a crash could leave an empty file where the old one was.
            // Answers 0 or the system's error code.
            int WriteAndSync(int descriptor, const std::vector<std::uint8_t>& bytes)
            {
                int error = WriteAll(descriptor, bytes.data(), bytes.size());
                if (error == 0 && fsync(descriptor) != 0)
                    error = errno;
                return error;
            }

            // Fails as a rename over `target` that answered `error` does.
            [[noreturn]] void FailToRename(int error, const std::string& target)
            {
                // The temporary's name is cut short, so a name too long for the file system
                // shows only here; it is an invalid name, not a failed replacement.
                if (error == ENAMETOOLONG)
                    FailWriting(cannotOpen, error, target);
                FailWriting(cannotReplace, error, target);
            }

            // Writes the bytes into an unnamed file in the target's directory, then gives it the
            // target's name: straight away when there is no file of that name, else a
            // temporary name that is at once renamed over the target. Answers false, having
            // changed nothing, where the file system offers no unnamed files or cannot link one.
            bool ReplaceThroughUnnamedFile(const std::string& target, const struct stat* existing,
                                           const std::vector<std::uint8_t>& bytes)
            {
                const std::string prefix = TemporaryPrefix(target);
                UnnamedFile file;
                if (prefix.empty() || !file.Create(PathText::DirectoryOf(target)))
                    return false;
                KeepOwnerAndMode(file.Descriptor(), existing);
                if (const int error = WriteAndSync(file.Descriptor(), bytes))
                    FailWriting(cannotWrite, error, target);

                if (!existing)
                {
                    const int error = file.Link(target);
                    if (error == 0)
                    {
                        if (const int closed = file.Close())
                        {
                            unlink(target.c_str());
                            FailWriting(cannotWrite, closed, target);
                        }
                        return true;
                    }
                    if (error == ENAMETOOLONG)
                        FailWriting(cannotOpen, error, target);
                    if (error != EEXIST)
                        return false;
                    // Another writer made the file meanwhile: it is replaced as an existing one.
                }

                std::string temporary;
                int error = EEXIST;
                for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt)
                {
                    temporary = prefix + std::to_string(temporaryCounter++);
                    error = file.Link(temporary);
                }
                if (error != 0)
                    return false;
                // From here until the rename the file has a name: the only moment at which a
                // crash leaves one behind, whole and flushed.
                if (const int closed = file.Close())
                {
                    unlink(temporary.c_str());
                    FailWriting(cannotWrite, closed, target);
                }
                if (rename(temporary.c_str(), target.c_str()) != 0)
                {
                    const int renameError = errno;
                    unlink(temporary.c_str());
                    FailToRename(renameError, target);
                }
                return true;
            }

            // Today's way where no unnamed file can be had: a named temporary beside the target,
            // removed on failure, renamed over the target.
            void ReplaceThroughNamedFile(const std::string& target, const struct stat* existing,
                                         const std::vector<std::uint8_t>& bytes)
            {
                TemporaryFile temporary;
                if (const int error = temporary.Create(target))
                    FailWriting(cannotOpen, error, PathText::DirectoryOf(target));
                KeepOwnerAndMode(temporary.Descriptor(), existing);
                int error = WriteAndSync(temporary.Descriptor(), bytes);
                if (error == 0)
                    error = temporary.Close();
                if (error != 0)
                    FailWriting(cannotWrite, error, target);
                if (rename(temporary.Path().c_str(), target.c_str()) != 0)
                    FailToRename(errno, target);
                temporary.Release();
            }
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

        bool CopyModificationTime(const std::string& from, const std::string& to)
        {
            struct statx attributes;
            if (!ReadTimes(from, attributes) || !IsSettable(to))
                return false;
            struct timespec times[2];
            times[0].tv_sec = 0;
            times[0].tv_nsec = UTIME_OMIT;  // the access time stays
            times[1].tv_sec = static_cast<time_t>(attributes.stx_mtime.tv_sec);
            times[1].tv_nsec = static_cast<long>(attributes.stx_mtime.tv_nsec);
            return utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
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

        void ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool unnamedTemporary)
        {
            // Each failure keeps the system's error code, about the name it concerns, as its cause.
            const std::string target = ResolveTarget(path);
            if (target.empty())
                FailWriting(cannotOpen, ELOOP, path);
            struct stat existing;
            const bool exists = stat(target.c_str(), &existing) == 0;
            if (exists && S_ISDIR(existing.st_mode))
                FailWriting(cannotOpen, EISDIR, target);
            // A file that may not be opened for writing (read-only, or not ours) is not
            // replaced either: renaming over it would bypass its protection.
            if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
                FailWriting(cannotOpen, errno, target);

            // A device or a pipe (/dev/null, /dev/stdout, a FIFO) takes the bytes as they come:
            // there is nothing to replace, and renaming over it would destroy the node.
            if (exists && !S_ISREG(existing.st_mode))
            {
                const int descriptor = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
                if (descriptor < 0)
                    FailWriting(cannotOpen, errno, target);
                const int written = WriteAll(descriptor, bytes.data(), bytes.size());
                const int closed = CloseDescriptor(descriptor);
                if (written != 0 || closed != 0)
                    FailWriting(cannotWrite, written != 0 ? written : closed, target);
                return;
            }

            // What a writer killed before its rename left in this directory goes first.
            RemoveStaleTemporariesOnce(PathText::DirectoryOf(target));
            if (!unnamedTemporary || !ReplaceThroughUnnamedFile(target, exists ? &existing : nullptr, bytes))
                ReplaceThroughNamedFile(target, exists ? &existing : nullptr, bytes);
        }
    }

    std::size_t Platform::DiscardPages(void* begin, std::size_t length)
    {
        const long page = sysconf(_SC_PAGESIZE);
        if (page <= 0)
            return length;
        const std::uintptr_t size = static_cast<std::uintptr_t>(page);
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(begin);
        const std::uintptr_t first = (start + size - 1) / size * size;
        const std::uintptr_t end = (start + length) / size * size;
        if (end <= first)
            return length;
        // Advice only: where it is refused, the pages simply stay.
        madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
        return static_cast<std::size_t>(start + length - end);
    }
}
