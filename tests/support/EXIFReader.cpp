/*
 * Parses an Exif block independently and gathers the facts that tests compare. ReadEXIFFacts steps
 * over an optional prefix, then walks the first directory, the Exif and GPS directories it points
 * to, and the second directory with the thumbnail. Reader does the low-level work: it fixes the
 * byte order from the header, checks ranges before reading and follows each directory once.
 * Anything malformed along that path ends in a std::runtime_error, so no partial result comes
 * back.
 */
#include "support/EXIFReader.hpp"

#include <cstring>
#include <set>
#include <stdexcept>

namespace TessalumeTest
{
    namespace
    {
        // Views the caller's bytes without owning them, so they must outlive it. Offsets count
        // from the TIFF header, which has to be the first byte given.
        class Reader
        {
        public:
            Reader(const std::uint8_t* data, std::size_t size) : data(data), size(size)
            {
                // The size test comes first so that the comparisons never read past a short block;
                // eight bytes hold the order mark, the number 42 and the first directory's offset.
                if (size < 8 || !(std::memcmp(data, "MM\0*", 4) == 0 || std::memcmp(data, "II*\0", 4) == 0))
                    throw std::runtime_error("no TIFF header");
                big = data[0] == 'M';
            }

            void Need(std::uint64_t offset, std::uint64_t length, const char* what) const
            {
                // Comparing with size - offset avoids the sum offset + length, which could wrap
                // around for huge values from the file.
                if (offset > size || length > size - offset)
                    throw std::runtime_error(std::string(what) + " lies outside the structure");
            }
            // Reads up to four bytes in the block's own order: 01 02 is 0x0102 after MM and 0x0201
            // after II.
            std::uint32_t U(std::uint64_t offset, int bytes) const
            {
                Need(offset, bytes, "a number");
                std::uint32_t v = 0;
                for (int i = 0; i < bytes; ++i)
                    v |= std::uint32_t(data[offset + i]) << (8 * (big ? bytes - 1 - i : i));
                return v;
            }

            struct Field
            {
                std::uint16_t type = 0;
                std::uint32_t count = 0;
                std::uint64_t value = 0;  // where the value lies
            };

            // Gives the bytes one element takes. An unknown type throws, since the extent of its
            // value could not be checked.
            static std::uint64_t Unit(std::uint16_t type)
            {
                switch (type)
                {
                case 1: case 2: case 6: case 7: return 1;
                case 3: case 8: return 2;
                case 4: case 9: case 11: case 13: return 4;
                case 5: case 10: case 12: return 8;
                default: throw std::runtime_error("unknown type " + std::to_string(type));
                }
            }

            // tag -> field of the directory at `offset`; its next-directory offset in `next`.
            std::vector<std::pair<std::uint16_t, Field>> Directory(std::uint64_t offset, std::uint32_t& next)
            {
                // The set lasts as long as the Reader, so it stops loops as well as two pointers
                // to one directory.
                if (!visited.insert(offset).second)
                    throw std::runtime_error("a directory is reached twice");
                const std::uint32_t count = U(offset, 2);
                // After the two-byte count come 12 bytes an entry and four for the next offset:
                // two entries need 28 bytes.
                Need(offset + 2, 12ull * count + 4, "a directory");
                std::vector<std::pair<std::uint16_t, Field>> fields;
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    const std::uint64_t entry = offset + 2 + 12ull * i;
                    Field field;
                    field.type = static_cast<std::uint16_t>(U(entry + 2, 2));
                    field.count = U(entry + 4, 4);
                    // The 64-bit product cannot overflow, even for the largest count at eight
                    // bytes each.
                    const std::uint64_t length = Unit(field.type) * field.count;
                    // A value of up to four bytes lies in the entry itself, a longer one at the
                    // offset held there. One two-byte number is thus read from entry + 8, while
                    // three rationals, 24 bytes, are looked up elsewhere.
                    field.value = length <= 4 ? entry + 8 : U(entry + 8, 4);
                    // Checked here for every entry, including tags nobody reads, so that Text can
                    // use the range without a test of its own.
                    Need(field.value, length, "a value");
                    fields.emplace_back(static_cast<std::uint16_t>(U(entry, 2)), field);
                }
                next = U(offset + 2 + 12ull * count, 4);
                return fields;
            }

            // Ends at the first NUL within the count; without one the whole value is kept.
            std::string Text(const Field& field) const
            {
                std::string text(reinterpret_cast<const char*>(data + field.value), field.count);
                return text.substr(0, text.find('\0'));
            }
            // Checks again because the length is the caller's and need not match the field's.
            std::vector<std::uint8_t> Raw(const Field& field, std::uint64_t length) const
            {
                Need(field.value, length, "a value");
                return std::vector<std::uint8_t>(data + field.value, data + field.value + length);
            }
            double Degrees(const Field& field) const
            {
                if (field.type != 5 || field.count != 3)
                    throw std::runtime_error("a GPS coordinate is not three rationals");
                double degrees = 0, scale = 1;
                for (int i = 0; i < 3; ++i, scale *= 60)
                {
                    // Each rational is a numerator and a denominator of four bytes. Degrees,
                    // minutes and seconds are divided by 1, 60 and 3600: 48, 30, 36 gives 48 + 0.5
                    // + 0.01 = 48.51.
                    const double n = U(field.value + 8 * i, 4), d = U(field.value + 8 * i + 4, 4);
                    degrees += n / d / scale;
                }
                return degrees;
            }

            const std::uint8_t* data;
            std::size_t size;
            bool big = false;
            std::set<std::uint64_t> visited;
        };
    }

    EXIFFacts ReadEXIFFacts(const std::vector<std::uint8_t>& bytes)
    {
        // The prefix is not part of the TIFF structure, and leaving it in would shift every offset
        // by six.
        const std::size_t skip = bytes.size() >= 6 && std::memcmp(bytes.data(), "Exif\0\0", 6) == 0 ? 6 : 0;
        Reader r(bytes.data() + skip, bytes.size() - skip);
        EXIFFacts facts;
        facts.bigEndian = r.big;
        std::uint32_t next = 0, ignored = 0;
        const auto image = r.Directory(r.U(4, 4), next);
        for (const auto& [tag, field] : image)
        {
            if (tag == 0x010F) facts.make = r.Text(field);
            if (tag == 0x0110) facts.model = r.Text(field);
            if (tag == 0x0132) facts.dateTime = r.Text(field);
            // Reading two bytes at the value's start suits both byte orders, as short values are
            // stored from the left of the four-byte slot.
            if (tag == 0x0112) facts.orientation = static_cast<std::uint16_t>(r.U(field.value, 2));
            // The value is the offset of a nested directory, whose own next offset is not
            // followed.
            if (tag == 0x8769)
                for (const auto& [exifTag, exifField] : r.Directory(r.U(field.value, 4), ignored))
                {
                    if (exifTag == 0x9003) facts.dateTimeOriginal = r.Text(exifField);
                    if (exifTag == 0xA434) facts.lensModel = r.Text(exifField);
                    if (exifTag == 0x927C) facts.makerNote = r.Raw(exifField, exifField.count);
                }
            if (tag == 0x8825)
            {
                // References and coordinates are collected first and the sign applied after the
                // loop, so the order of the tags does not matter. Without a reference the
                // coordinate stays positive.
                std::string latitudeRef, longitudeRef;
                std::optional<double> latitude, longitude;
                for (const auto& [gpsTag, gpsField] : r.Directory(r.U(field.value, 4), ignored))
                {
                    if (gpsTag == 1) latitudeRef = r.Text(gpsField);
                    if (gpsTag == 2) latitude = r.Degrees(gpsField);
                    if (gpsTag == 3) longitudeRef = r.Text(gpsField);
                    if (gpsTag == 4) longitude = r.Degrees(gpsField);
                }
                if (latitude) facts.latitude = latitudeRef == "S" ? -*latitude : *latitude;
                if (longitude) facts.longitude = longitudeRef == "W" ? -*longitude : *longitude;
            }
        }
        // A next offset of 0 ends the chain; anything else leads to the directory that describes
        // the thumbnail.
        if (next != 0)
        {
            facts.hasIFD1 = true;
            std::optional<std::uint32_t> offset, length;
            for (const auto& [tag, field] : r.Directory(next, ignored))
            {
                if (tag == 0x0112) facts.thumbnailOrientation = static_cast<std::uint16_t>(r.U(field.value, 2));
                if (tag == 0x0201) offset = r.U(field.value, 4);
                if (tag == 0x0202) length = r.U(field.value, 4);
            }
            if (offset && length)
            {
                // Directory has checked where these two numbers are stored, not the range they
                // describe, so that range needs its own check before the copy.
                r.Need(*offset, *length, "the thumbnail");
                facts.thumbnail.assign(r.data + *offset, r.data + *offset + *length);
            }
        }
        return facts;
    }
}
