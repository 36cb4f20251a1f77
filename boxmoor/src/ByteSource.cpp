/*
 * Fills a caller's buffer with exactly the bytes asked for, or throws, from a regular file or from
 * memory. FileSource opens its path once, notes the size at that moment and closes the descriptor
 * when destroyed. Its reads each name their own offset, so they share no file position and can
 * come in any order. Failures in both sources derive from std::runtime_error, so one handler
 * covers them.
 */
#include "ISOBMFF/ByteSource.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ISOBMFF
{
    FileSource::FileSource(const std::string& path)
    {
        // Without blocking: opening a FIFO for reading would wait for a writer, for ever if
        // none comes, before the check below could refuse it. A terminal does not become ours.
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (descriptor < 0)
            throw std::system_error(errno, std::generic_category(), "Cannot open file '" + path + "' for reading");
        struct stat status {};
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here.
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        {
            ::close(descriptor);
            throw std::runtime_error("'" + path + "' is not a regular file");
        }
        // Reads of a regular file never wait anyway; the flag goes so that nothing else sees it.
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags >= 0)
            ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
        size = static_cast<std::uint64_t>(status.st_size);
    }

    FileSource::~FileSource() { ::close(descriptor); }

    std::uint64_t FileSource::GetSize() const { return size; }

    void FileSource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const
    {
        while (count > 0)
        {
            // pread may deliver fewer bytes than asked, so the loop moves on by what arrived and
            // asks for the rest.
            const ssize_t got = ::pread(descriptor, out, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw std::system_error(errno, std::generic_category(),
                                        "Cannot read " + std::to_string(count) + " bytes at offset " +
                                            std::to_string(offset) + " of the file");
            // Zero means the end of the file, for instance after it shrank since opening; without
            // this the loop would never finish.
            if (got == 0)
                throw std::runtime_error("Cannot read " + std::to_string(count) + " bytes at offset " +
                                         std::to_string(offset) + " of the file");
            out += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
    }

    void MemorySource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const
    {
        // Testing the offset first keeps size - offset from wrapping, and no sum is formed that
        // could overflow. With size 100, offset 90 and count 20, 20 > 10 throws.
        if (offset > size || count > size - offset)
            throw std::runtime_error("Cannot read " + std::to_string(count) + " bytes at offset " +
                                     std::to_string(offset) + " of the file");
        if (count > 0)
            std::memcpy(out, data + offset, count);
    }
}
