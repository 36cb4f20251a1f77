// Where the parser takes the file's bytes from: the file itself (positioned reads, no stream
// state) or a buffer in memory.
#ifndef BOXMOOR_BYTESOURCE_HPP
#define BOXMOOR_BYTESOURCE_HPP

#include <cstddef>
#include <cstdint>
#include <string>

namespace ISOBMFF
{
    class ByteSource
    {
    public:
        virtual ~ByteSource() = default;
        virtual std::uint64_t GetSize() const = 0;
        // Reads exactly `count` bytes at `offset`; throws std::runtime_error if it cannot.
        virtual void ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const = 0;
    };

    class FileSource final : public ByteSource
    {
    public:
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

    class MemorySource final : public ByteSource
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
