/*
 * Reads and writes the numbers of a TIFF structure in its own byte order and parses its
 * directories into entries. HasHeader comes first, since the constructor takes the byte order from
 * the first byte. ReadDirectory then checks ranges before it uses the unchecked readers, and
 * records where each entry and value lies, so that callers can edit or move them.
 */
#include "metadata/TIFFStructure.hpp"

#include <cstring>

namespace HEIC
{
    namespace EXIF
    {
        std::uint64_t TypeSize(std::uint16_t type)
        {
            switch (type)
            {
            case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
            case 3: case 8: return 2;                  // SHORT, SSHORT
            case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
            case 5: case 10: case 12: return 8;        // RATIONAL, SRATIONAL, DOUBLE
            // Size 0 marks an unknown type; ReadDirectory turns it into a false knownType.
            default: return 0;
            }
        }

        const Entry* Directory::Find(std::uint16_t tag) const
        {
            // With duplicate tags the first stored entry wins. The pointer leads into entries, so
            // it is valid only while that list stays unchanged.
            for (const Entry& entry : entries)
                if (entry.tag == tag)
                    return &entry;
            return nullptr;
        }

        bool TIFFStructure::HasHeader(const std::uint8_t* bytes, std::size_t size)
        {
            // The size is tested first, so a short or empty block is refused before memcmp reads
            // four bytes.
            return size >= HeaderSize && (std::memcmp(bytes, "II*\0", 4) == 0 || std::memcmp(bytes, "MM\0*", 4) == 0);
        }

        TIFFStructure::TIFFStructure(const std::uint8_t* bytes, std::size_t size) : bytes(bytes), size(size), bigEndian(bytes[0] == 'M') {}

        // Checks no bounds: the caller must know that both bytes lie inside.
        std::uint16_t TIFFStructure::Read16(std::uint64_t offset) const
        {
            const std::uint8_t* at = bytes + offset;
            return bigEndian ? static_cast<std::uint16_t>(at[0] << 8 | at[1]) : static_cast<std::uint16_t>(at[1] << 8 | at[0]);
        }

        std::uint32_t TIFFStructure::Read32(std::uint64_t offset) const
        {
            const std::uint8_t* at = bytes + offset;
            if (bigEndian)
                return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
            return std::uint32_t(at[3]) << 24 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[1]) << 8 | at[0];
        }

        void TIFFStructure::Write16(std::uint8_t* at, std::uint16_t value) const
        {
            at[bigEndian ? 0 : 1] = static_cast<std::uint8_t>(value >> 8);
            at[bigEndian ? 1 : 0] = static_cast<std::uint8_t>(value);
        }

        void TIFFStructure::Write32(std::uint8_t* at, std::uint32_t value) const
        {
            // Byte i counts from the least significant, so 1 is stored as 00 00 00 01 in
            // big-endian order and as 01 00 00 00 in little-endian.
            for (int i = 0; i < 4; ++i)
                at[bigEndian ? 3 - i : i] = static_cast<std::uint8_t>(value >> (8 * i));
        }

        DirectoryState TIFFStructure::ReadDirectory(std::uint64_t offset, Directory& out) const
        {
            out = Directory();
            // Offset 0 means that no directory follows; an offset without room for the entry count
            // is treated alike, as absent rather than broken.
            if (offset == 0 || !Contains(offset, 2))
                return DirectoryState::Absent;
            if (offset < HeaderSize)
                return DirectoryState::Broken;
            const std::uint64_t count = Read16(offset);
            // Three entries need 36 bytes after the count. If they do not fit, out stays empty
            // rather than partly filled.
            if (!Contains(offset + 2, 12 * count))
                return DirectoryState::Broken;
            out.offset = offset;
            out.entries.reserve(static_cast<std::size_t>(count));
            for (std::uint64_t i = 0; i < count; ++i)
            {
                const std::uint64_t position = offset + 2 + 12 * i;
                Entry entry;
                entry.tag = Read16(position);
                entry.type = Read16(position + 2);
                entry.count = Read32(position + 4);
                entry.position = position;
                // Read as 32 bits even when the value is inline: a big-endian SHORT 1 gives
                // 0x00010000 here, so inline values are better read at ValueOffset.
                entry.valueField = Read32(position + 8);
                const std::uint64_t unit = TypeSize(entry.type);
                entry.knownType = unit != 0;
                entry.valueSize = unit * entry.count;  // at most 8 * (2^32 - 1): no overflow
                out.entries.push_back(entry);
            }
            // A directory that ends the block without its next-directory field has no next one.
            const std::uint64_t nextField = offset + 2 + 12 * count;
            out.next = Contains(nextField, 4) ? Read32(nextField) : 0;
            return DirectoryState::Read;
        }

        std::uint64_t TIFFStructure::ValueOffset(const Entry& entry) const
        {
            return entry.IsInline() ? entry.position + 8 : entry.valueField;
        }

        bool TIFFStructure::ValueInside(const Entry& entry) const
        {
            // An unknown type has a valueSize of 0, which says nothing about its real length, so
            // knownType is tested as well.
            return entry.knownType && Contains(ValueOffset(entry), entry.valueSize);
        }
    }
}
