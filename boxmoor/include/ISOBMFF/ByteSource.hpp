// Where the parser takes the file's bytes from: the file itself (positioned reads, no stream
// state) or a buffer in memory. Reads change nothing in the source, so one source may be read
// from several threads at once; a caller that keeps the source can read item data through it
// after Parse.
#ifndef ISOBMFF_BYTESOURCE_HPP
#define ISOBMFF_BYTESOURCE_HPP

#include <cstddef>
#include <cstdint>
#include <string>

#include "ISOBMFF/Export.hpp"

namespace ISOBMFF
{
    class BOXMOOR_EXPORT ByteSource
    {
    public:
        virtual ~ByteSource() = default;
        virtual std::uint64_t GetSize() const = 0;
        // Reads exactly `count` bytes at `offset`; throws std::runtime_error if it cannot (a
        // std::system_error when the system refused the read).
        virtual void ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const = 0;
    };

    // A regular file, open from construction to destruction. GetSize is the size at opening.
    class BOXMOOR_EXPORT FileSource final : public ByteSource
    {
    public:
        // Throws std::system_error with the system's error code when the file cannot be
        // opened, std::runtime_error when it is not a regular file. Never waits: a FIFO, a
        // socket, a device or a directory fails at once.
        explicit FileSource(const std::string& path);
        ~FileSource() override;
        FileSource(const FileSource&) = delete;
        FileSource& operator=(const FileSource&) = delete;

        std::uint64_t GetSize() const override;
        void ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override;

    private:
        int descriptor = -1;
        std::uint64_t size = 0;
    };

    // Bytes that the caller keeps alive for as long as the source is used.
    class BOXMOOR_EXPORT MemorySource final : public ByteSource
    {
    public:
        MemorySource(const std::uint8_t* data, std::size_t size) : data(data), size(data ? size : 0) {}

        std::uint64_t GetSize() const override { return size; }
        void ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override;

    private:
        const std::uint8_t* data;
        std::size_t size;
    };
}

#endif
