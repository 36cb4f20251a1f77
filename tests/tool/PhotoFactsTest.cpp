// The facts that info shows from an EXIF block, read from TIFF structures built here in both
// byte orders, and nothing but what can be read from damaged ones.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PhotoFacts.hpp"

using Tool::PhotoFacts;
using Tool::ReadPhotoFacts;

namespace
{
    // A TIFF structure of IFD0 (Make, Model, Orientation, pointers), an Exif IFD and a GPS IFD,
    // with every value that does not fit in its entry placed after the directories.
    class TIFFBuilder
    {
    public:
        // One directory entry before it is laid out. Build writes these fields as they are and
        // checks none of them against the others.
        struct Field
        {
            std::uint16_t tag, type;
            // Values of the type, not bytes: three rationals have a count of 3 and 24 bytes of
            // value.
            std::uint32_t count;
            std::vector<std::uint8_t> value;  // in the structure's byte order
        };

        explicit TIFFBuilder(bool bigEndian) : big(bigEndian) {}

        // The closing NUL is part of the count, as TIFF has it for text: "Apple" counts 6 and goes
        // after the directories, while "S" counts 2 and stays inside its entry.
        Field Text(std::uint16_t tag, const std::string& text) const
        {
            std::vector<std::uint8_t> value(text.begin(), text.end());
            value.push_back(0);
            return {tag, 2, static_cast<std::uint32_t>(value.size()), value};
        }
        Field Short(std::uint16_t tag, std::uint16_t number) const { return {tag, 3, 1, Bytes16(number)}; }
        Field Long(std::uint16_t tag, std::uint32_t number) const { return {tag, 4, 1, Bytes32(number)}; }
        // Each fraction becomes its numerator and then its denominator, four bytes each, so a
        // value always exceeds four bytes when there is at least one fraction.
        Field Rationals(std::uint16_t tag, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values) const
        {
            std::vector<std::uint8_t> value;
            for (const auto& fraction : values)
                for (const std::uint32_t part : {fraction.first, fraction.second})
                    for (const std::uint8_t byte : Bytes32(part))
                        value.push_back(byte);
            return {tag, 5, static_cast<std::uint32_t>(values.size()), value};
        }

        // IFD0 at 8, then the Exif IFD and the GPS IFD, pointed to from IFD0 when not empty.
        std::vector<std::uint8_t> Build(std::vector<Field> first, const std::vector<Field>& exif, const std::vector<Field>& gps) const
        {
            // The size of a directory: two bytes for the number of entries, twelve for each entry
            // and four for the offset of the next directory.
            const auto extent = [](std::size_t count) { return 2 + 12 * count + 4; };
            // The pointer entries are counted before they are added, because they lengthen IFD0
            // and so move all that follows. With three fields and both pointers it has 5 entries
            // and takes 66 bytes, which puts the Exif IFD at 8 + 66 = 74.
            const std::size_t firstCount = first.size() + (exif.empty() ? 0 : 1) + (gps.empty() ? 0 : 1);
            const std::uint32_t exifAt = static_cast<std::uint32_t>(8 + extent(firstCount));
            // Without Exif fields the GPS IFD directly follows IFD0. With four of them it starts
            // at 74 + 54 = 128.
            const std::uint32_t gpsAt = static_cast<std::uint32_t>(exifAt + (exif.empty() ? 0 : extent(exif.size())));
            // The pointers go last, and nothing here sorts: TIFF wants entries in ascending order
            // of tag, so the caller must give its fields in that order, with tags below these two
            // in IFD0.
            if (!exif.empty())
                first.push_back(Long(0x8769, exifAt));
            if (!gps.empty())
                first.push_back(Long(0x8825, gpsAt));
            std::vector<std::uint8_t> out = big ? std::vector<std::uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8} : std::vector<std::uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0};
            // The first byte after the last directory, where the larger values begin. The
            // directories have to be written in exactly the sizes reckoned above, or the stored
            // offsets miss their values.
            std::uint32_t valuesAt = static_cast<std::uint32_t>(gpsAt + (gps.empty() ? 0 : extent(gps.size())));
            std::vector<std::uint8_t> values;
            // The order must match the offsets computed above: IFD0, Exif, GPS.
            const std::vector<Field>* const directories[] = {&first, &exif, &gps};
            for (const std::vector<Field>* directory : directories)
            {
                if (directory->empty())
                    continue;
                Append(out, Bytes16(static_cast<std::uint16_t>(directory->size())));
                for (const Field& field : *directory)
                {
                    Append(out, Bytes16(field.tag));
                    Append(out, Bytes16(field.type));
                    Append(out, Bytes32(field.count));
                    std::vector<std::uint8_t> inline_(field.value);
                    // A value of up to four bytes stands in the entry itself, at its left, with
                    // zeros after it in both byte orders: a big-endian SHORT of 6 is 00 06 00 00.
                    if (inline_.size() <= 4)
                        inline_.resize(4, 0);
                    else
                    {
                        // The offset is taken before the value is appended, while the size of
                        // `values` still is the place where this value will start.
                        inline_ = Bytes32(valuesAt + static_cast<std::uint32_t>(values.size()));
                        Append(values, field.value);
                    }
                    Append(out, inline_);
                }
                // No directory follows in the chain. The Exif and GPS directories are reached by
                // their pointers, not through this offset.
                Append(out, Bytes32(0));
            }
            Append(out, values);
            return out;
        }

    private:
        std::vector<std::uint8_t> Bytes16(std::uint16_t v) const
        {
            return big ? std::vector<std::uint8_t>{std::uint8_t(v >> 8), std::uint8_t(v)} : std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8)};
        }
        std::vector<std::uint8_t> Bytes32(std::uint32_t v) const
        {
            // The bytes are put in big-endian order first and reversed for the other, so both
            // orders come from one list.
            std::vector<std::uint8_t> bytes = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
            return big ? bytes : std::vector<std::uint8_t>(bytes.rbegin(), bytes.rend());
        }
        static void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }
        bool big;
    };

    // As a HEIF Exif item holds it: the offset to the TIFF header, "Exif\0\0", the structure.
    std::vector<std::uint8_t> AsItem(const std::vector<std::uint8_t>& tiff)
    {
        // The offset counts from the end of its own four bytes, so 6 skips just the identifier and
        // its two zeros.
        std::vector<std::uint8_t> item = {0, 0, 0, 6, 'E', 'x', 'i', 'f', 0, 0};
        item.insert(item.end(), tiff.begin(), tiff.end());
        return item;
    }
}

// The same values are written in both byte orders, and each structure is read twice, as a HEIF
// item and bare, so four readings must give the same facts.
TEST(PhotoFacts, DateCameraLensPositionAndOrientationInEitherByteOrder)
{
    for (const bool big : {false, true})
    {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const TIFFBuilder b(big);
        // The seconds 3000/100 come to 30. The altitude 125/10 comes to 12.5, and the reference
        // byte 1 in tag 5 gives it its minus sign.
        const std::vector<std::uint8_t> tiff =
            b.Build({b.Text(0x010F, "Apple"), b.Text(0x0110, "iPhone 15 Pro"), b.Short(0x0112, 6)},
                    {b.Text(0x9003, "2024:06:01 12:34:56"), b.Text(0x9011, "+02:00"), b.Text(0xA433, "Apple"), b.Text(0xA434, "iPhone 15 Pro back camera 6.765mm f/1.78")},
                    {b.Text(1, "S"), b.Rationals(2, {{33, 1}, {52, 1}, {3000, 100}}), b.Text(3, "E"), b.Rationals(4, {{151, 1}, {12, 1}, {36, 1}}),
                     {5, 1, 1, {1, 0, 0, 0}}, b.Rationals(6, {{125, 10}})});
        for (const std::vector<std::uint8_t>& data : {AsItem(tiff), tiff})
        {
            const PhotoFacts facts = ReadPhotoFacts(data);
            EXPECT_EQ(facts.taken, "2024:06:01 12:34:56 +02:00");
            EXPECT_EQ(facts.camera, "Apple iPhone 15 Pro");
            EXPECT_EQ(facts.lens, "Apple iPhone 15 Pro back camera 6.765mm f/1.78");  // the maker said once
            // An assertion, not an expectation, since the lines below dereference the position.
            ASSERT_TRUE(facts.position.has_value());
            // South counts as negative, so 33 degrees 52 minutes 30 seconds is -33.875. East stays
            // positive: 151.21.
            EXPECT_NEAR(facts.position->latitude, -(33 + 52 / 60.0 + 30 / 3600.0), 1e-9);
            EXPECT_NEAR(facts.position->longitude, 151 + 12 / 60.0 + 36 / 3600.0, 1e-9);
            ASSERT_TRUE(facts.position->altitude.has_value());
            EXPECT_DOUBLE_EQ(*facts.position->altitude, -12.5);  // below sea level
            EXPECT_EQ(facts.orientation, 6u);
            EXPECT_EQ(Tool::OrientationText(*facts.orientation), "to be turned 90\xC2\xB0 clockwise");
        }
    }
}

// Bad values leave out their own fact and not the others. The loop over the cut blocks drops the
// results: it fails only if a call throws or crashes, and a read past the end shows best under a
// memory checker, since each cut block has a buffer of its own.
TEST(PhotoFacts, WhatCannotBeReadIsAbsent)
{
    const TIFFBuilder b(false);
    const std::vector<std::uint8_t> whole = b.Build({b.Text(0x010F, "Canon"), b.Text(0x0110, "Canon EOS R5"), b.Short(0x0112, 9)}, {},
                                                    {b.Rationals(2, {{10, 1}, {0, 0}, {0, 1}}), b.Rationals(4, {{20, 1}, {0, 1}, {0, 1}})});
    const PhotoFacts facts = ReadPhotoFacts(whole);
    EXPECT_EQ(facts.camera, "Canon EOS R5");  // the model repeats the maker
    EXPECT_FALSE(facts.orientation.has_value());  // 9 is no orientation
    EXPECT_FALSE(facts.position.has_value());     // a minute of 0/0
    EXPECT_TRUE(facts.taken.empty());
    // Cut anywhere, or with its directory pointing past the end, a block gives what still lies
    // inside it and never reads beyond.
    for (std::size_t size = 0; size < whole.size(); ++size)
        ReadPhotoFacts(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    std::vector<std::uint8_t> pastTheEnd = whole;
    // Byte 4 is the low byte of the little-endian offset to IFD0. It turns 8 into 240, while the
    // whole block is 159 bytes long.
    pastTheEnd[4] = 0xF0;
    EXPECT_TRUE(ReadPhotoFacts(pastTheEnd).Empty());
    // These four bytes hold no byte order mark, and taken as an offset they point far past the
    // end.
    EXPECT_TRUE(ReadPhotoFacts({'n', 'o', 'n', 'e'}).Empty());
}
