/*
 * Works out a gain map's linear headroom from the maker note inside an EXIF block. The path runs
 * from the TIFF structure to its first directory, then the Exif directory, then the note, whose
 * own directory is searched for two signed rationals that go into a piecewise-linear formula. A
 * missing step gives no value, while a structure that is present but does not fit its bounds
 * throws CorruptData. MakerNote reads the caller's bytes without copying them, so the block has to
 * outlive it.
 */
#include "hdr/MakerHeadroom.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Tessalume/Error.hpp"
#include "metadata/TIFFStructure.hpp"

namespace HEIC
{
    namespace HDR
    {
        namespace
        {
            constexpr char noteSignature[] = "Apple iOS";  // with its zero byte, then 0 1 and "MM"
            // The 10 signature bytes with the zero, 2 more bytes and the 2 of "MM"; the
            // directory's entry count follows directly.
            constexpr std::size_t noteHeaderSize = 14;
            constexpr std::uint16_t signedRational = 10;

            [[noreturn]] void Broken() { throw Error(ErrorCode::CorruptData, "The maker note of the EXIF block is malformed"); }

            // The maker note: a big-endian directory after its header, offsets from the note's start.
            class MakerNote
            {
            public:
                MakerNote(const std::uint8_t* bytes, std::uint64_t size) : bytes(bytes), size(size) {}

                bool IsThatMakers() const
                {
                    // The size test comes first, so the comparison and bytes 12 and 13 stay inside
                    // the note. Bytes 10 and 11 are not compared.
                    return size >= noteHeaderSize && std::memcmp(bytes, noteSignature, sizeof(noteSignature)) == 0 && bytes[12] == 'M' && bytes[13] == 'M';
                }
                // The value of a signed rational entry; nothing without the tag or with a zero denominator.
                std::optional<double> Rational(std::uint16_t tag) const
                {
                    // The entry count takes 2 bytes, so a note needs at least 16 before it can be
                    // read.
                    if (size < noteHeaderSize + 2)
                        Broken();
                    const std::uint64_t count = Read(noteHeaderSize, 2);
                    // Ensures that the counted entries lie inside the note, because Read has no
                    // bounds test of its own. A note of 40 bytes has 24 left after the count, room
                    // for two entries, so a count of 3 throws.
                    if ((size - noteHeaderSize - 2) / 12 < count)
                        Broken();
                    for (std::uint64_t i = 0; i < count; ++i)
                    {
                        // An entry is 12 bytes: tag at 0, type at 2, count at 4, value field at 8.
                        // The first starts at byte 16, the second at 28.
                        const std::uint64_t entry = noteHeaderSize + 2 + 12 * i;
                        if (Read(entry, 2) != tag)
                            continue;
                        const std::uint64_t offset = Read(entry + 8, 4);
                        // A rational's 8 bytes do not fit the 4-byte value field, so that field
                        // holds an offset. Testing offset > size first keeps the subtraction from
                        // wrapping. Only the entry with the wanted tag is checked this way.
                        if (Read(entry + 2, 2) != signedRational || Read(entry + 4, 4) < 1 || offset > size || size - offset < 8)
                            Broken();
                        // Narrowing to 32 bits before the signed cast restores the sign:
                        // 0xFFFFFFFF becomes -1.
                        const auto numerator = static_cast<std::int32_t>(static_cast<std::uint32_t>(Read(offset, 4)));
                        const auto denominator = static_cast<std::int32_t>(static_cast<std::uint32_t>(Read(offset + 4, 4)));
                        if (denominator == 0)
                            return std::nullopt;
                        return static_cast<double>(numerator) / static_cast<double>(denominator);
                    }
                    return std::nullopt;
                }

            private:
                // Big-endian read without a bounds test; callers must have checked that the range
                // lies inside the note.
                std::uint64_t Read(std::uint64_t at, unsigned length) const
                {
                    std::uint64_t value = 0;
                    for (unsigned i = 0; i < length; ++i)
                        value = (value << 8) | bytes[at + i];
                    return value;
                }

                const std::uint8_t* bytes;
                std::uint64_t size;
            };

            // The maker note's bytes in the block, or nothing without one.
            std::optional<std::pair<std::uint64_t, std::uint64_t>> FindMakerNote(const EXIF::TIFFStructure& tiff)
            {
                // An unreadable first directory counts as no note, but once an entry points to an
                // Exif directory, failing to read that one is an error.
                EXIF::Directory first;
                if (tiff.ReadDirectory(tiff.FirstDirectoryOffset(), first) != EXIF::DirectoryState::Read)
                    return std::nullopt;
                const EXIF::Entry* exifPointer = first.Find(EXIF::Tag::ExifIFD);
                if (exifPointer == nullptr)
                    return std::nullopt;
                EXIF::Directory exif;
                if (tiff.ReadDirectory(exifPointer->valueField, exif) != EXIF::DirectoryState::Read)
                    Broken();
                const EXIF::Entry* note = exif.Find(EXIF::Tag::MakerNote);
                if (note == nullptr)
                    return std::nullopt;
                if (!tiff.ValueInside(*note))
                    Broken();
                // The offset counts from the start of the TIFF structure, not of the EXIF block,
                // so the caller adds the identifier's length.
                return std::make_pair(tiff.ValueOffset(*note), note->valueSize);
            }
        }

        double HeadroomFromMakerNote(double tag33, std::optional<double> tag48)
        {
            const double value = tag48.value_or(0.0);
            // Each branch has a steep line up to 0.01 and a flat one above, which nearly meet
            // there: 1.6 against 1.59999 for tag33 below 1, and 2.3 against 2.29997 otherwise.
            // With tag33 at 1 and no tag48, 3 stops give a headroom of 8.
            double stops = 0;
            if (tag33 < 1)
                stops = value <= 0.01 ? -20.0 * value + 1.8 : -0.101 * value + 1.601;
            else
                stops = value <= 0.01 ? -70.0 * value + 3.0 : -0.303 * value + 2.303;
            // Large tag48 values make the line negative; the floor of 0 stops keeps the headroom
            // at 1 or more.
            return std::exp2(std::max(stops, 0.0));
        }

        std::optional<double> MakerNoteHeadroom(const std::vector<std::uint8_t>& exifBlock)
        {
            constexpr std::size_t identifier = 6;  // "Exif\0\0"
            // The size is tested first so that the subtraction cannot wrap for a block shorter
            // than the identifier.
            if (exifBlock.size() <= identifier || !EXIF::TIFFStructure::HasHeader(exifBlock.data() + identifier, exifBlock.size() - identifier))
                return std::nullopt;
            const EXIF::TIFFStructure tiff(exifBlock.data() + identifier, exifBlock.size() - identifier);
            const auto location = FindMakerNote(tiff);
            if (!location)
                return std::nullopt;
            const MakerNote note(exifBlock.data() + identifier + location->first, location->second);
            // Must precede the Rational calls, which would read another maker's note as this
            // layout and could throw on it.
            if (!note.IsThatMakers())
                return std::nullopt;
            const std::optional<double> tag33 = note.Rational(0x21);
            if (!tag33)
                return std::nullopt;
            // Tag 0x30 may be missing, in which case the empty optional is passed on and counts as
            // 0.
            return HeadroomFromMakerNote(*tag33, note.Rational(0x30));
        }
    }
}
