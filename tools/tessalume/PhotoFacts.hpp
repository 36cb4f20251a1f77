// What people look up in a photo's EXIF block: when it was taken, with which camera and lens,
// where, and how it is to be turned. Read with the library's bounded TIFF reader; a value
// that is missing or cannot be read is simply absent.
#ifndef TESSALUME_TOOL_PHOTOFACTS_HPP
#define TESSALUME_TOOL_PHOTOFACTS_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tool
{
    struct GPSPosition
    {
        double latitude = 0;   // degrees, north positive
        double longitude = 0;  // degrees, east positive
        std::optional<double> altitude;  // metres above sea level
    };

    struct PhotoFacts
    {
        std::string taken;   // DateTimeOriginal (with OffsetTimeOriginal), as written
        std::string camera;  // Make and Model
        std::string lens;    // LensMake and LensModel
        std::optional<GPSPosition> position;
        std::optional<unsigned int> orientation;  // 1 to 8

        bool Empty() const { return taken.empty() && camera.empty() && lens.empty() && !position && !orientation; }
    };

    // From the data of a HEIF Exif item (its 4-byte offset to the TIFF header first) or an
    // EXIF block ("Exif\0\0" and the TIFF structure, or the structure alone).
    PhotoFacts ReadPhotoFacts(const std::vector<std::uint8_t>& exifItemData);

    // "upright as stored", "to be turned 90° clockwise" ...: how the stored picture is to be
    // turned to be seen.
    std::string OrientationText(unsigned int orientation);
}

#endif
