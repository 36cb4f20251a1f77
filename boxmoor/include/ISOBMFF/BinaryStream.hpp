#ifndef ISOBMFF_BINARYSTREAM_HPP
#define ISOBMFF_BINARYSTREAM_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ISOBMFF/Export.hpp"

namespace ISOBMFF
{
    // A cursor over bytes that never reads past its end. It keeps a pointer to the bytes,
    // not a copy: they must outlive the stream (so it cannot be made from a temporary vector).
    class BOXMOOR_EXPORT BinaryStream
    {
    public:
        explicit BinaryStream(const std::vector<std::uint8_t>& bytes);
        explicit BinaryStream(std::vector<std::uint8_t>&&) = delete;
        BinaryStream(const std::uint8_t* data, std::size_t size);

        bool HasBytesAvailable() const;
        std::size_t GetBytesAvailable() const;
        std::size_t GetPosition() const;

        // These throw std::runtime_error when fewer bytes remain than asked for, and then
        // leave the position where it was.
        std::uint8_t ReadUInt8();
        std::uint16_t ReadBigEndianUInt16();
        std::uint32_t ReadBigEndianUInt32();
        std::uint64_t ReadBigEndianUInt64();
        std::vector<std::uint8_t> Read(std::size_t count);
        void Skip(std::size_t count);
        // Copies min(count, available) bytes to `out`; returns the number copied. Never throws.
        std::size_t Read(std::uint8_t* out, std::size_t count);

    private:
        const std::uint8_t* Take(std::size_t count);

        const std::uint8_t* data;
        std::size_t size;
        std::size_t position;
    };
}

#endif
