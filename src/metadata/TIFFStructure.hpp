// Bounded reading of the TIFF structure inside an EXIF block: its byte order, its image file
// directories (IFDs) and where each entry's value lies. Every offset comes from the block, so
// none is followed before it is checked against the block's size.
#ifndef TESSALUME_METADATA_TIFFSTRUCTURE_HPP
#define TESSALUME_METADATA_TIFFSTRUCTURE_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HEIC
{
    namespace EXIF
    {
        // Tags whose meaning the editing relies on.
        namespace Tag
        {
            constexpr std::uint16_t Orientation = 0x0112;
            constexpr std::uint16_t StripOffsets = 0x0111;
            constexpr std::uint16_t StripByteCounts = 0x0117;
            constexpr std::uint16_t SubIFDs = 0x014A;
            constexpr std::uint16_t ThumbnailOffset = 0x0201;  // JPEGInterchangeFormat
            constexpr std::uint16_t ThumbnailLength = 0x0202;  // JPEGInterchangeFormatLength
            constexpr std::uint16_t ExifIFD = 0x8769;
            constexpr std::uint16_t GPSIFD = 0x8825;
            constexpr std::uint16_t InteropIFD = 0xA005;
            constexpr std::uint16_t MakerNote = 0x927C;
        }

        namespace Type
        {
            constexpr std::uint16_t Short = 3;
            constexpr std::uint16_t Long = 4;
            constexpr std::uint16_t IFD = 13;
        }

        // One 12-byte directory entry.
        struct Entry
        {
            std::uint16_t tag = 0;
            std::uint16_t type = 0;
            std::uint32_t count = 0;
            std::uint64_t position = 0;   // of the entry in the TIFF structure
            std::uint32_t valueField = 0; // the last four bytes: the value itself, or its offset
            bool knownType = false;       // a type whose size is known (1 to 13)
            std::uint64_t valueSize = 0;  // count times the type's size; 0 for an unknown type

            bool IsInline() const { return knownType && valueSize <= 4; }
        };

        struct Directory
        {
            std::uint64_t offset = 0;
            std::vector<Entry> entries;
            std::uint32_t next = 0;       // offset of the next directory, 0 for none

            // The bytes the directory takes: count, entries, next-directory offset.
            std::uint64_t Extent() const { return 2 + 12 * static_cast<std::uint64_t>(entries.size()) + 4; }
            const Entry* Find(std::uint16_t tag) const;
        };

        enum class DirectoryState
        {
            Absent,  // offset 0, or a directory that would begin past the block: nobody reads it
            Read,
            Broken   // begins inside the block (or in its header) but its entries do not fit
        };

        class TIFFStructure
        {
        public:
            // Whether the bytes begin with a TIFF header ("II*\0" or "MM\0*") and its offset.
            static bool HasHeader(const std::uint8_t* bytes, std::size_t size);
            static constexpr std::uint64_t HeaderSize = 8;

            // `bytes` must begin with a TIFF header (HasHeader) and outlive this view.
            TIFFStructure(const std::uint8_t* bytes, std::size_t size);

            bool IsBigEndian() const { return bigEndian; }
            std::uint64_t Size() const { return size; }
            std::uint32_t FirstDirectoryOffset() const { return Read32(4); }

            DirectoryState ReadDirectory(std::uint64_t offset, Directory& out) const;
            // Whether an entry's value lies wholly inside the structure (inline values always do).
            bool ValueInside(const Entry& entry) const;
            // Where the value begins: in the entry itself, or at the offset it holds.
            std::uint64_t ValueOffset(const Entry& entry) const;

            bool Contains(std::uint64_t offset, std::uint64_t length) const { return offset <= size && length <= size - offset; }
            // Only for ranges that Contains accepted.
            std::uint16_t Read16(std::uint64_t offset) const;
            std::uint32_t Read32(std::uint64_t offset) const;

            // Into a buffer of the same byte order.
            void Write16(std::uint8_t* at, std::uint16_t value) const;
            void Write32(std::uint8_t* at, std::uint32_t value) const;

        private:
            const std::uint8_t* bytes;
            std::uint64_t size;
            bool bigEndian;
        };

        // The size of one value of a TIFF type; 0 for a type that TIFF does not define.
        std::uint64_t TypeSize(std::uint16_t type);
    }
}

#endif
