// The bounded cursor: every read checks the bytes left first, so nothing is read past the end.
#include "ISOBMFF/BinaryStream.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

namespace ISOBMFF
{
    BinaryStream::BinaryStream(const std::vector<std::uint8_t>& bytes)
        : BinaryStream(bytes.data(), bytes.size())
    {}

    BinaryStream::BinaryStream(const std::uint8_t* data, std::size_t size)
        : data(data), size(data ? size : 0), position(0)
    {}

    bool BinaryStream::HasBytesAvailable() const { return position < size; }
    std::size_t BinaryStream::GetBytesAvailable() const { return size - position; }
    std::size_t BinaryStream::GetPosition() const { return position; }

    const std::uint8_t* BinaryStream::Take(std::size_t count)
    {
        if (count > size - position)
            throw std::runtime_error("Cannot read " + std::to_string(count) + " bytes at position " +
                                     std::to_string(position) + ": only " + std::to_string(size - position) +
                                     " remain");
        const std::uint8_t* bytes = data + position;
        position += count;
        return bytes;
    }

    std::uint8_t BinaryStream::ReadUInt8() { return *Take(1); }

    std::uint16_t BinaryStream::ReadBigEndianUInt16()
    {
        const std::uint8_t* b = Take(2);
        return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    }

    std::uint32_t BinaryStream::ReadBigEndianUInt32()
    {
        const std::uint8_t* b = Take(4);
        return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    }

    std::uint64_t BinaryStream::ReadBigEndianUInt64()
    {
        const std::uint8_t* b = Take(8);
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | b[i];
        return value;
    }

    std::vector<std::uint8_t> BinaryStream::Read(std::size_t count)
    {
        const std::uint8_t* bytes = Take(count);
        return std::vector<std::uint8_t>(bytes, bytes + count);
    }

    void BinaryStream::Skip(std::size_t count) { Take(count); }

    std::size_t BinaryStream::Read(std::uint8_t* out, std::size_t count)
    {
        const std::size_t copied = count < size - position ? count : size - position;
        if (copied > 0)
            std::memcpy(out, data + position, copied);
        position += copied;
        return copied;
    }
}
