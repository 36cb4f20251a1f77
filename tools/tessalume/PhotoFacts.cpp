/*
 * Finds the TIFF structure inside an EXIF block and gathers a few facts from its directories.
 * ReadPhotoFacts locates the header, reads the first directory, and follows its pointers to the
 * Exif and GPS directories, each independently of the other. Access to values goes through Reader,
 * which checks an entry's type, count and position before touching its bytes and reports an
 * unusable value as empty. One damaged field therefore costs that field and not the rest.
 */
#include "PhotoFacts.hpp"

#include <cstring>

#include "metadata/TIFFStructure.hpp"

namespace Tool
{
    namespace
    {
        using namespace HEIC::EXIF;

        namespace Tags
        {
            constexpr std::uint16_t Make = 0x010F, Model = 0x0110;
            constexpr std::uint16_t DateTimeOriginal = 0x9003, OffsetTimeOriginal = 0x9011;
            constexpr std::uint16_t LensMake = 0xA433, LensModel = 0xA434;
            constexpr std::uint16_t LatitudeRef = 1, Latitude = 2, LongitudeRef = 3, Longitude = 4, AltitudeRef = 5, Altitude = 6;
        }
        constexpr std::uint16_t asciiType = 2, rationalType = 5;
        // A longer text is no name or date that anyone wrote.
        constexpr std::uint32_t longestText = 256;

        // Where the TIFF structure begins: after the item's offset field, or after the
        // identifier, or at once.
        std::size_t TIFFStart(const std::vector<std::uint8_t>& data)
        {
            // The position is tested first, because the subtraction would wrap for a position
            // beyond the end.
            const auto header = [&](std::size_t at) { return at <= data.size() && TIFFStructure::HasHeader(data.data() + at, data.size() - at); };
            if (data.size() >= 4)
            {
                // The offset is big-endian and counts from the end of its own four bytes. With the
                // bytes 00 00 00 06 and a six-byte identifier after them, the header is sought at
                // 4 + 6 = 10.
                const std::uint64_t offset = (std::uint64_t(data[0]) << 24) | (std::uint64_t(data[1]) << 16) | (std::uint64_t(data[2]) << 8) | data[3];
                if (offset <= data.size() - 4 && header(4 + static_cast<std::size_t>(offset)))
                    return 4 + static_cast<std::size_t>(offset);
            }
            // Used when the offset field is absent or does not lead to a header: the structure
            // alone, after the six-byte identifier, or after both the offset field and the
            // identifier. The first position with a header wins.
            for (const std::size_t at : {std::size_t(0), std::size_t(6), std::size_t(10)})
                if (header(at))
                    return at;
            // The size itself means that no header was found; the caller tests for it.
            return data.size();
        }

        // Typed access to directory entries. It keeps a bare pointer to the caller's bytes, so the
        // data must outlive it, and value offsets count from the start of the TIFF structure, not
        // of the whole item.
        class Reader
        {
        public:
            Reader(const std::uint8_t* bytes, std::size_t size) : tiff(bytes, size), bytes(bytes) {}

            // An offset of 0 is taken as no directory.
            bool Directory(std::uint64_t offset, HEIC::EXIF::Directory& out) const { return offset != 0 && tiff.ReadDirectory(offset, out) == DirectoryState::Read; }

            std::string Text(const HEIC::EXIF::Directory& directory, std::uint16_t tag) const
            {
                const Entry* entry = directory.Find(tag);
                // These tests must come before the raw pointer is formed below: ValueInside
                // vouches for the whole value, which makes reading up to `count` bytes possible.
                if (!entry || entry->type != asciiType || entry->count > longestText || !tiff.ValueInside(*entry))
                    return {};
                const char* start = reinterpret_cast<const char*>(bytes + tiff.ValueOffset(*entry));
                // Ends at the first NUL or after `count` bytes, so a text stored without its
                // terminator is not read beyond its entry.
                std::string text(start, strnlen(start, entry->count));
                // Text padded with blanks is trimmed, and one of blanks alone becomes empty, which
                // counts as absent.
                while (!text.empty() && text.back() == ' ')
                    text.pop_back();
                return text;
            }

            std::optional<double> Rational(const HEIC::EXIF::Directory& directory, std::uint16_t tag, std::uint32_t index) const
            {
                const Entry* entry = directory.Find(tag);
                if (!entry || entry->type != rationalType || entry->count <= index || !tiff.ValueInside(*entry))
                    return std::nullopt;
                // A rational takes eight bytes, numerator then denominator, so index 2 (the
                // seconds of a coordinate) begins 16 bytes into the value.
                const std::uint64_t at = tiff.ValueOffset(*entry) + 8 * std::uint64_t(index);
                const std::uint32_t numerator = tiff.Read32(at), denominator = tiff.Read32(at + 4);
                if (denominator == 0)
                    return std::nullopt;
                return static_cast<double>(numerator) / denominator;
            }

            // The first value of an entry, whichever of the accepted integer types holds it; other
            // types give nothing.
            std::optional<std::uint32_t> Number(const HEIC::EXIF::Directory& directory, std::uint16_t tag) const
            {
                const Entry* entry = directory.Find(tag);
                if (!entry || entry->count < 1 || !tiff.ValueInside(*entry))
                    return std::nullopt;
                if (entry->type == Type::Short)
                    return tiff.Read16(tiff.ValueOffset(*entry));
                if (entry->type == Type::Long || entry->type == Type::IFD)
                    return tiff.Read32(tiff.ValueOffset(*entry));
                if (entry->type == 1)  // BYTE
                    return bytes[tiff.ValueOffset(*entry)];
                return std::nullopt;
            }

            // Degrees from degrees, minutes and seconds, signed by the reference (N/S, E/W).
            std::optional<double> Coordinate(const HEIC::EXIF::Directory& gps, std::uint16_t tag, std::uint16_t referenceTag, char negative) const
            {
                const auto degrees = Rational(gps, tag, 0), minutes = Rational(gps, tag, 1), seconds = Rational(gps, tag, 2);
                if (!degrees || !minutes || !seconds)
                    return std::nullopt;
                // 48 degrees, 51 minutes and 29.52 seconds give 48 + 0.85 + 0.0082 = 48.8582.
                const double value = *degrees + *minutes / 60 + *seconds / 3600;
                const std::string reference = Text(gps, referenceTag);
                // A missing or unreadable reference leaves the value positive.
                return !reference.empty() && reference[0] == negative ? -value : value;
            }

            std::uint32_t First() const { return tiff.FirstDirectoryOffset(); }

        private:
            TIFFStructure tiff;
            const std::uint8_t* bytes;
        };

        std::string Joined(const std::string& maker, const std::string& model)
        {
            // Models often repeat the maker ("Canon" "Canon EOS R5").
            if (maker.empty() || model.compare(0, maker.size(), maker) == 0)
                return model;
            // An empty model leaves the maker alone, without a trailing space.
            return model.empty() ? maker : maker + " " + model;
        }

        void ReadPosition(const Reader& reader, const HEIC::EXIF::Directory& gps, PhotoFacts& facts)
        {
            const auto latitude = reader.Coordinate(gps, Tags::Latitude, Tags::LatitudeRef, 'S');
            const auto longitude = reader.Coordinate(gps, Tags::Longitude, Tags::LongitudeRef, 'W');
            // One coordinate without the other is no position, so both are dropped, and the
            // altitude with them.
            if (!latitude || !longitude)
                return;
            GPSPosition position{*latitude, *longitude, reader.Rational(gps, Tags::Altitude, 0)};
            // A reference of 1 marks an altitude below sea level. When the reference is absent the
            // comparison is false and the altitude stays positive.
            if (position.altitude && reader.Number(gps, Tags::AltitudeRef) == 1u)
                position.altitude = -*position.altitude;
            facts.position = position;
        }
    }

    PhotoFacts ReadPhotoFacts(const std::vector<std::uint8_t>& data)
    {
        PhotoFacts facts;
        const std::size_t start = TIFFStart(data);
        if (start >= data.size())
            return facts;
        const Reader reader(data.data() + start, data.size() - start);
        HEIC::EXIF::Directory first;
        if (!reader.Directory(reader.First(), first))
            return facts;
        facts.camera = Joined(reader.Text(first, Tags::Make), reader.Text(first, Tags::Model));
        const auto orientation = reader.Number(first, Tag::Orientation);
        // Values outside 1 to 8 are left out, so OrientationText gets no unknown value from here.
        if (orientation && *orientation >= 1 && *orientation <= 8)
            facts.orientation = *orientation;
        HEIC::EXIF::Directory exif, gps;
        if (const auto offset = reader.Number(first, Tag::ExifIFD); offset && reader.Directory(*offset, exif))
        {
            facts.taken = reader.Text(exif, Tags::DateTimeOriginal);
            const std::string zone = reader.Text(exif, Tags::OffsetTimeOriginal);
            // The zone is added only to a time that was found, as in "2024:05:01 12:30:00 +02:00";
            // alone it would look like a date.
            if (!facts.taken.empty() && !zone.empty())
                facts.taken += " " + zone;
            facts.lens = Joined(reader.Text(exif, Tags::LensMake), reader.Text(exif, Tags::LensModel));
        }
        if (const auto offset = reader.Number(first, Tag::GPSIFD); offset && reader.Directory(*offset, gps))
            ReadPosition(reader, gps, facts);
        return facts;
    }

    std::string OrientationText(unsigned int orientation)
    {
        // Ordered by orientation value less one: 6 picks texts[5], a clockwise quarter turn. The
        // bytes C2 B0 are the degree sign in UTF-8, and the space after them ends the hex escape,
        // which would otherwise take in a following hex digit.
        static const char* const texts[] = {"upright as stored",
                                            "to be mirrored left to right",
                                            "to be turned 180\xC2\xB0",
                                            "to be mirrored top to bottom",
                                            "to be mirrored and turned 90\xC2\xB0 clockwise",
                                            "to be turned 90\xC2\xB0 clockwise",
                                            "to be mirrored and turned 90\xC2\xB0 anticlockwise",
                                            "to be turned 90\xC2\xB0 anticlockwise"};
        return orientation >= 1 && orientation <= 8 ? texts[orientation - 1] : "unknown";
    }
}
