// Independent EXIF reader for tests: what a viewer finds in an EXIF block, read without the
// library's code. Strict: every directory and value must lie inside the structure, or it
// throws std::runtime_error saying what was wrong, so a block whose offsets were not moved
// with its data does not pass.
#ifndef TESSALUME_TEST_EXIFREADER_HPP
#define TESSALUME_TEST_EXIFREADER_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TessalumeTest
{
    struct EXIFFacts
    {
        bool bigEndian = false;
        std::optional<std::uint16_t> orientation;           // IFD0
        std::optional<std::uint16_t> thumbnailOrientation;  // IFD1
        std::string make, model, dateTime, dateTimeOriginal, lensModel;
        std::optional<double> latitude, longitude;          // degrees, south and west negative
        bool hasIFD1 = false;
        std::vector<std::uint8_t> thumbnail;                // IFD1's JPEG thumbnail
        std::vector<std::uint8_t> makerNote;
    };

    // `data` is the TIFF structure, or "Exif\0\0" followed by it.
    EXIFFacts ReadEXIFFacts(const std::vector<std::uint8_t>& data);
}

#endif
