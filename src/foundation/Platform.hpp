// The library's only calls into the operating system's file interface: file times, the
// safe replacement of an output file and the removal of what a killed writer left behind.
// (The box parser opens inputs in Boxmoor.)
#ifndef TESSALUME_FOUNDATION_PLATFORM_HPP
#define TESSALUME_FOUNDATION_PLATFORM_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace HEIC
{
    namespace Platform
    {
        // Times in whole seconds since 1970-01-01 UTC, truncated toward zero. Each getter
        // answers false when the file's attributes cannot be read. The creation time is the
        // birth time where the file system keeps one, else the modification time.
        bool GetCreationTime(const std::string& path, std::int64_t& seconds);
        bool GetModificationTime(const std::string& path, std::int64_t& seconds);

        // Each changes only its own time of an existing file that is not a directory and
        // answers whether it did. Linux cannot set a birth time: SetCreationTime never does.
        bool SetCreationTime(const std::string& path, std::int64_t seconds);
        bool SetModificationTime(const std::string& path, std::int64_t seconds);
        // Gives `to` the modification time of `from` to the nanosecond; answers whether it did
        // (not when `from` cannot be read, nor when `to` is a directory or missing).
        bool CopyModificationTime(const std::string& from, const std::string& to);

        // Writes `bytes` to a new temporary file beside `path`, flushes it to the disk and
        // gives it the name `path` only when every step succeeded. The temporary has no name
        // (O_TMPFILE) where the file system allows, so that a crash leaves nothing behind: it
        // is linked as `path` straight away when no such file exists, else under a hidden name
        // renamed over `path` at once. Elsewhere, or with `unnamedTemporary` false (for tests),
        // the temporary is a hidden file beside `path`, renamed over it. On failure the temporary is
        // removed, whatever `path` named stays as it was, and std::runtime_error is thrown:
        // "Cannot open file for writing" when the file cannot be created or may not be written
        // (missing directory, no rights, a read-only file, a directory in the way, a name too
        // long), "Cannot write file" when the bytes do not reach the disk (full disk, quota,
        // I/O error), "Cannot replace file" when the rename fails. Each carries the
        // system's error code about the name concerned as its cause (a nested std::system_error).
        // A replaced file keeps its owner (where it can be given) and its mode; a symbolic link
        // is written through, to its target. A device or a pipe that `path` names is written
        // into directly instead.
        void ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool unnamedTemporary = true);

        // Removes from `directory` the temporaries (.NAME.tmp-PID-N) that a writer killed
        // before its rename left behind, and nothing else: a regular file of this user, not a
        // link, exactly so named, whose process no longer exists (not this one, and no process
        // of that number alive) and which no writer holds locked. Answers how many it removed;
        // a directory that cannot be read is left as it is. ReplaceFile calls it once for each
        // directory that it writes into (RemoveStaleTemporariesOnce), before its own temporary.
        std::size_t RemoveStaleTemporaries(const std::string& directory);
        // The same the first time a directory's name is given in this process; 0 afterwards.
        std::size_t RemoveStaleTemporariesOnce(const std::string& directory);

        // Gives the whole memory pages inside [begin, begin + length) back to the system; they
        // stay mapped and read as zeros afterwards. For pixels that will not be read again.
        // Answers how many bytes at the end of the range stayed (the part of a page there).
        std::size_t DiscardPages(void* begin, std::size_t length);
    }
}

#endif
