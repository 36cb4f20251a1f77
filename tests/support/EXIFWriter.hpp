// Test-side EXIF writer: TIFF structures as cameras and phones write them, with the tags that
// people keep (make, model, date taken, GPS, orientation), an optional maker note and an
// optional IFD1 with a JPEG thumbnail, in either byte order. Not part of the library.
//
//     TessalumeTest::EXIFSpec spec;                 // big-endian, Orientation 6, GPS
//     spec.makerNoteSize = 30000;
//     spec.thumbnailSize = 40000;                   // IFD1 with its own Orientation
//     Bytes item = TessalumeTest::EXIFItemData(spec);  // offset field 6, "Exif\0\0", TIFF
#ifndef TESSALUME_TEST_EXIFWRITER_HPP
#define TESSALUME_TEST_EXIFWRITER_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TessalumeTest
{
    using Bytes = std::vector<std::uint8_t>;

    struct EXIFSpec
    {
        bool bigEndian = true;
        std::optional<std::uint16_t> orientation = std::uint16_t(6);
        std::string make = "Tessalume";
        std::string model = "Fixture Camera";
        std::string dateTimeOriginal = "2024:05:06 07:08:09";
        // GPS IFD: 48 deg 51' 29.60" N, 2 deg 17' 40.20" E.
        bool gps = true;
        // A maker note (tag 0x927C in the Exif IFD) of this many bytes; 0 for none. Its
        // bytes begin with "Fixture maker\0" and then count up.
        std::size_t makerNoteSize = 0;
        // Or these bytes as the maker note, when not empty.
        Bytes makerNote;
        // IFD1 with a JPEG thumbnail of this many bytes (FF D8 ... FF D9); 0 for no IFD1.
        std::size_t thumbnailSize = 0;
        std::optional<std::uint16_t> thumbnailOrientation = std::uint16_t(6);
        // Where IFD1 and its thumbnail lie: after everything else (as usual), or right after
        // the header, before IFD0, so that dropping them moves every other offset.
        bool thumbnailFirst = false;
        // Bytes after the structure that nothing points to.
        std::size_t trailingPadding = 0;
    };

    // The TIFF structure alone (as PNG's eXIf chunk holds it).
    Bytes EXIFTIFF(const EXIFSpec& spec = EXIFSpec());
    // "Exif\0\0" and the TIFF structure (as a JPEG APP1 segment holds it).
    Bytes EXIFBlock(const EXIFSpec& spec = EXIFSpec());
    // The data of a HEIF Exif item: the 4-byte offset 6, then EXIFBlock.
    Bytes EXIFItemData(const EXIFSpec& spec = EXIFSpec());

    // 48 deg 51' 29.60" and 2 deg 17' 40.20" in degrees.
    constexpr double FixtureLatitude = 48.0 + 51.0 / 60 + 29.6 / 3600;
    constexpr double FixtureLongitude = 2.0 + 17.0 / 60 + 40.2 / 3600;
}

#endif
