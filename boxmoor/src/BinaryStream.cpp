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

    // Only the pointer is kept, so the bytes must outlive the stream. A null pointer forces the
    // size to 0, which makes the stream empty whatever size was passed.
    BinaryStream::BinaryStream(const std::uint8_t* data, std::size_t size)
        : data(data), size(data ? size : 0), position(0)
    {}

    bool BinaryStream::HasBytesAvailable() const { return position < size; }
    std::size_t BinaryStream::GetBytesAvailable() const { return size - position; }
    std::size_t BinaryStream::GetPosition() const { return position; }

    void BinaryStream::ThrowShort(std::size_t count) const
    {
        throw std::runtime_error("Cannot read " + std::to_string(count) + " bytes at position " +
                                 std::to_string(position) + ": only " + std::to_string(size - position) +
                                 " remain");
    }

    std::vector<std::uint8_t> BinaryStream::Read(std::size_t count)
    {
        // Take comes before the vector is built, so a count beyond the end throws before any
        // memory is allocated for it.
        const std::uint8_t* bytes = Take(count);
        return std::vector<std::uint8_t>(bytes, bytes + count);
    }

    void BinaryStream::Skip(std::size_t count) { Take(count); }

    // Unlike the other reads, this one does not throw when bytes run short: asked for 10 with 3
    // left, it copies 3 and returns 3.
    std::size_t BinaryStream::Read(std::uint8_t* out, std::size_t count)
    {
        const std::size_t copied = count < size - position ? count : size - position;
        if (copied > 0)
            std::memcpy(out, data + position, copied);
        position += copied;
        return copied;
    }
}
