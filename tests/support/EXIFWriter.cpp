/*
 * Builds EXIF test data in memory: a bare TIFF structure, the same behind "Exif\0\0", and that
 * behind a HEIF item's offset field. Directories are appended to one growing buffer, and since a
 * target's offset is known only once it is placed, pointers are first written as 0 and patched
 * later. The buffer begins at the TIFF header, so an index into it is also the offset to store.
 * The order of appending therefore fixes the layout, and IFD0 must be in place before its links to
 * the Exif, GPS and thumbnail directories can be filled in.
 */
#include "support/EXIFWriter.hpp"

#include <algorithm>
#include <utility>

namespace TessalumeTest
{
    namespace
    {
        // `count` is in elements, not bytes: a single rational has count 1 and an 8-byte value.
        struct Field
        {
            std::uint16_t tag;
            std::uint16_t type;
            std::uint32_t count;
            Bytes value;  // in the structure's byte order
        };

        class Writer
        {
        public:
            explicit Writer(bool bigEndian) : bigEndian(bigEndian) {}

            // The braces list the bytes one by one, so 0x0112 becomes 01 12 in big-endian order
            // and 12 01 in little-endian.
            Bytes U16(std::uint16_t v) const { return bigEndian ? Bytes{Byte(v >> 8), Byte(v)} : Bytes{Byte(v), Byte(v >> 8)}; }
            Bytes U32(std::uint32_t v) const
            {
                return bigEndian ? Bytes{Byte(v >> 24), Byte(v >> 16), Byte(v >> 8), Byte(v)} : Bytes{Byte(v), Byte(v >> 8), Byte(v >> 16), Byte(v >> 24)};
            }
            // The terminating NUL belongs to the value and its count, so "N" has count 2 and still
            // fits inside its entry.
            Field Ascii(std::uint16_t tag, const std::string& text) const
            {
                Bytes value(text.begin(), text.end());
                value.push_back(0);
                return {tag, 2, static_cast<std::uint32_t>(value.size()), value};
            }
            Field Short(std::uint16_t tag, std::uint16_t v) const { return {tag, 3, 1, U16(v)}; }
            Field Long(std::uint16_t tag, std::uint32_t v) const { return {tag, 4, 1, U32(v)}; }
            Field Rationals(std::uint16_t tag, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values) const
            {
                Bytes value;
                for (const auto& r : values)
                {
                    const Bytes n = U32(r.first), d = U32(r.second);
                    value.insert(value.end(), n.begin(), n.end());
                    value.insert(value.end(), d.begin(), d.end());
                }
                return {tag, 5, static_cast<std::uint32_t>(values.size()), value};
            }
            Field Undefined(std::uint16_t tag, const Bytes& value) const { return {tag, 7, static_cast<std::uint32_t>(value.size()), value}; }

            // Overwrites bytes that must already exist and does not grow `out`, so callers resize
            // or append first.
            void Put(Bytes& out, std::size_t at, const Bytes& bytes) const { std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at)); }

            // Appends a directory and its out-of-line values at the end of `out` (at an even
            // offset). Fields whose tag is in `pointers` get the offset given there. Returns
            // the directory's offset and, through `valueAt`, where each field's value went.
            std::size_t Directory(Bytes& out, const std::vector<Field>& fields, std::vector<std::size_t>* valueAt = nullptr) const
            {
                if (out.size() & 1)
                    out.push_back(0);
                const std::size_t at = out.size();
                // Reserves the count, the 12-byte entries and the 4-byte next-directory field at
                // once, so that values appended below land behind the whole directory. The zero
                // fill makes the next field end the chain unless it is patched later.
                out.resize(at + 2 + 12 * fields.size() + 4, 0);
                Put(out, at, U16(static_cast<std::uint16_t>(fields.size())));
                for (std::size_t i = 0; i < fields.size(); ++i)
                {
                    const Field& field = fields[i];
                    const std::size_t entry = at + 2 + 12 * i;
                    Put(out, entry, U16(field.tag));
                    Put(out, entry + 2, U16(field.type));
                    Put(out, entry + 4, U32(field.count));
                    // Up to 4 bytes sit in the entry itself, from the field's first byte in either
                    // byte order; a SHORT leaves the last two bytes at the zeros of the resize.
                    if (field.value.size() <= 4)
                    {
                        Put(out, entry + 8, field.value);
                        if (valueAt)
                            valueAt->push_back(entry + 8);
                    }
                    else
                    {
                        // Values start at even offsets too: a 15-byte value such as "Fixture
                        // Camera" with its NUL would push the next one to an odd offset.
                        if (out.size() & 1)
                            out.push_back(0);
                        const std::size_t value = out.size();
                        out.insert(out.end(), field.value.begin(), field.value.end());
                        Put(out, entry + 8, U32(static_cast<std::uint32_t>(value)));
                        if (valueAt)
                            valueAt->push_back(value);
                    }
                }
                return at;
            }

            static std::uint8_t Byte(unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); }

            bool bigEndian;
        };

        // Offset of the next-directory field of the directory at `at`.
        std::size_t NextField(const Bytes& out, std::size_t at, bool bigEndian)
        {
            // The entry count is read back from the buffer in the order it was written. A
            // directory at 8 with 9 entries has its next field at 8 + 2 + 108 = 118.
            const std::size_t count = bigEndian ? (out[at] << 8 | out[at + 1]) : (out[at + 1] << 8 | out[at]);
            return at + 2 + 12 * count;
        }

        // The value field of a directory's entry: pointers are written as 0 and patched there
        // once their target is placed.
        std::size_t FieldValue(std::size_t directory, std::size_t index) { return directory + 2 + 12 * index + 8; }
    }

    Bytes EXIFTIFF(const EXIFSpec& spec)
    {
        const Writer w(spec.bigEndian);
        Bytes out = spec.bigEndian ? Bytes{'M', 'M', 0, 42, 0, 0, 0, 0} : Bytes{'I', 'I', 42, 0, 0, 0, 0, 0};

        // 0 doubles as "no IFD1": the header fills the first 8 bytes, so no directory can start
        // there.
        std::size_t ifd1 = 0;
        std::size_t thumbnailOffsetField = 0;
        const auto writeIFD1 = [&] {
            if (spec.thumbnailSize == 0)
                return;
            // Filler between JPEG start and end markers, not a decodable image. Size 4 gives just
            // FF D8 FF D9; sizes 2 and 3 have room for the start marker only.
            Bytes thumbnail(spec.thumbnailSize, 0x5A);
            thumbnail[0] = 0xFF;
            if (thumbnail.size() > 1)
                thumbnail[1] = 0xD8;
            if (thumbnail.size() > 3)
            {
                thumbnail[thumbnail.size() - 2] = 0xFF;
                thumbnail[thumbnail.size() - 1] = 0xD9;
            }
            // TIFF wants entries in ascending tag order, so the optional Orientation has to go
            // between Compression and the offset.
            std::vector<Field> fields = {w.Short(0x0103, 6)};  // Compression: JPEG
            if (spec.thumbnailOrientation)
                fields.push_back(w.Short(0x0112, *spec.thumbnailOrientation));
            fields.push_back(w.Long(0x0201, 0));
            fields.push_back(w.Long(0x0202, static_cast<std::uint32_t>(thumbnail.size())));
            ifd1 = w.Directory(out, fields);
            // Counted from the end, because the optional Orientation shifts the index: the offset
            // entry is last but one with or without it.
            thumbnailOffsetField = FieldValue(ifd1, fields.size() - 2);
            if (out.size() & 1)
                out.push_back(0);
            // The offset is taken before the thumbnail is appended, while the buffer's size is
            // still the thumbnail's start.
            w.Put(out, thumbnailOffsetField, w.U32(static_cast<std::uint32_t>(out.size())));
            out.insert(out.end(), thumbnail.begin(), thumbnail.end());
        };
        if (spec.thumbnailFirst)
            writeIFD1();

        std::vector<Field> image = {w.Ascii(0x010F, spec.make), w.Ascii(0x0110, spec.model)};
        if (spec.orientation)
            image.push_back(w.Short(0x0112, *spec.orientation));
        image.push_back(w.Rationals(0x011A, {{72, 1}}));
        image.push_back(w.Rationals(0x011B, {{72, 1}}));
        image.push_back(w.Short(0x0128, 2));
        image.push_back(w.Ascii(0x0132, spec.dateTimeOriginal));
        // The index depends on the optional Orientation: 7 with it, 6 without.
        const std::size_t exifPointerIndex = image.size();
        image.push_back(w.Long(0x8769, 0));
        const std::size_t gpsPointerIndex = image.size();
        if (spec.gps)
            image.push_back(w.Long(0x8825, 0));
        const std::size_t ifd0 = w.Directory(out, image);
        // Byte 4 of the header points to IFD0, which lies at 8, or further on when IFD1 was
        // written first.
        w.Put(out, 4, w.U32(static_cast<std::uint32_t>(ifd0)));

        std::vector<Field> exif = {w.Rationals(0x829A, {{1, 120}}), w.Ascii(0x9003, spec.dateTimeOriginal), w.Ascii(0x9004, spec.dateTimeOriginal),
                                   w.Undefined(0x9000, {'0', '2', '3', '2'})};
        // Explicit bytes win; makerNoteSize counts only when makerNote is empty.
        if (!spec.makerNote.empty())
            exif.push_back(w.Undefined(0x927C, spec.makerNote));
        else if (spec.makerNoteSize > 0)
        {
            Bytes note(spec.makerNoteSize);
            // The length is passed so that the NUL in the literal is kept as the 14th byte.
            const std::string head("Fixture maker\0", 14);
            // Past the head each byte is its index modulo 256: byte 14 is 14, byte 256 is 0. A
            // note shorter than the head holds just its beginning.
            for (std::size_t i = 0; i < note.size(); ++i)
                note[i] = i < head.size() ? static_cast<std::uint8_t>(head[i]) : static_cast<std::uint8_t>(i);
            exif.push_back(w.Undefined(0x927C, note));
        }
        exif.push_back(w.Ascii(0xA434, "Fixture Lens 4.2mm f/1.8"));
        const std::size_t exifIFD = w.Directory(out, exif);
        w.Put(out, FieldValue(ifd0, exifPointerIndex), w.U32(static_cast<std::uint32_t>(exifIFD)));

        if (spec.gps)
        {
            // Degrees, minutes and seconds are three rationals under one tag: 2960/100 is 29.60
            // seconds. The letter before them gives the hemisphere.
            const std::vector<Field> gps = {w.Undefined(0x0000, {2, 3, 0, 0}), w.Ascii(0x0001, "N"), w.Rationals(0x0002, {{48, 1}, {51, 1}, {2960, 100}}),
                                            w.Ascii(0x0003, "E"), w.Rationals(0x0004, {{2, 1}, {17, 1}, {4020, 100}})};
            const std::size_t gpsIFD = w.Directory(out, gps);
            w.Put(out, FieldValue(ifd0, gpsPointerIndex), w.U32(static_cast<std::uint32_t>(gpsIFD)));
        }

        if (!spec.thumbnailFirst)
            writeIFD1();
        // The link is written last for both thumbnail positions, because the field belongs to
        // IFD0, which is not placed yet when IFD1 goes first.
        if (ifd1 != 0)
            w.Put(out, NextField(out, ifd0, spec.bigEndian), w.U32(static_cast<std::uint32_t>(ifd1)));
        out.resize(out.size() + spec.trailingPadding, 0);
        return out;
    }

    Bytes EXIFBlock(const EXIFSpec& spec)
    {
        // Offsets in the TIFF structure count from its own header, so this prefix does not shift
        // them.
        Bytes block = {'E', 'x', 'i', 'f', 0, 0};
        const Bytes tiff = EXIFTIFF(spec);
        block.insert(block.end(), tiff.begin(), tiff.end());
        return block;
    }

    Bytes EXIFItemData(const EXIFSpec& spec)
    {
        // This field is big-endian whatever order the TIFF structure uses. Its 6 counts from
        // behind the field, over "Exif\0\0" to the TIFF header.
        Bytes data = {0, 0, 0, 6};
        const Bytes block = EXIFBlock(spec);
        data.insert(data.end(), block.begin(), block.end());
        return data;
    }
}
