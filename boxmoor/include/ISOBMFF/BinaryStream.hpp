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
        // The fixed-size reads are inline: box parsing is made of little else.
        std::uint8_t ReadUInt8() { return *Take(1); }
        std::uint16_t ReadBigEndianUInt16()
        {
            const std::uint8_t* b = Take(2);
            return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
        }
        std::uint32_t ReadBigEndianUInt32()
        {
            const std::uint8_t* b = Take(4);
            return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
        }
        std::uint64_t ReadBigEndianUInt64()
        {
            const std::uint8_t* b = Take(8);
            std::uint64_t value = 0;
            for (int i = 0; i < 8; ++i)
                value = (value << 8) | b[i];
            return value;
        }
        std::vector<std::uint8_t> Read(std::size_t count);
        void Skip(std::size_t count);
        // Copies min(count, available) bytes to `out`; returns the number copied. Never throws.
        std::size_t Read(std::uint8_t* out, std::size_t count);

    private:
        // The bytes of the next `count`, consumed; throws (and consumes nothing) if fewer remain.
        const std::uint8_t* Take(std::size_t count)
        {
            if (count > size - position)
                ThrowShort(count);
            const std::uint8_t* bytes = data + position;
            position += count;
            return bytes;
        }
        [[noreturn]] void ThrowShort(std::size_t count) const;

        const std::uint8_t* data;
        std::size_t size;
        std::size_t position;
    };
}

#endif
