// Test-side reader of Ultra HDR JPEG files, written apart from the library: the MPF index
// finds the second image, the XMP packets are read as text, and the HDR picture is rebuilt
// from the SDR pixels and the map as a viewer at full headroom would. Throws
// std::runtime_error, saying why, for a file that does not read so.
#ifndef TESSALUME_TEST_ULTRAHDRREADER_HPP
#define TESSALUME_TEST_ULTRAHDRREADER_HPP

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TessalumeTest
{
    struct UltraHDRParts
    {
        std::vector<std::uint8_t> primary;  // as long as the MPF index says
        std::vector<std::uint8_t> map;
        std::string primaryXMP;
        std::string mapXMP;
        std::vector<std::uint8_t> primaryISO;  // the ISO 21496-1 segments' payloads after their name
        std::vector<std::uint8_t> mapISO;
        std::uint32_t imageCount = 0;          // NumberOfImages of the MPF index
    };

    UltraHDRParts ReadUltraHDR(const std::vector<std::uint8_t>& file);

    // The hdrgm values of a map's XMP, three channels (a scalar repeated).
    struct HDRGainMapValues
    {
        std::array<double, 3> gainMapMin{}, gainMapMax{}, gamma{}, offsetSDR{}, offsetHDR{};
        double capacityMin = 0;
        double capacityMax = 0;
        std::string baseRenditionIsHDR;
    };

    HDRGainMapValues ReadHDRGainMapXMP(const std::string& xmp);

    // The attribute's value in the XMP text (prefix:name="..."); empty when it has none.
    std::string XMPAttribute(const std::string& xmp, const std::string& qualifiedName);

    // sRGB's transfer: a sample of 0..1 to linear light and back.
    double SRGBToLinear(double value);

    // Linear RGB of the HDR picture at full headroom: each SDR pixel (8-bit sRGB) brightened
    // by the map (8-bit, 1 or 3 samples a pixel, of any smaller size, scaled up bilinearly).
    std::vector<double> RebuildHDR(const std::vector<std::uint8_t>& sdr, std::uint64_t width, std::uint64_t height, const std::vector<std::uint8_t>& map,
                                   std::uint64_t mapWidth, std::uint64_t mapHeight, unsigned mapChannels, const HDRGainMapValues& values);

    // The map's value at (x, y) of a picture of width x height, bilinear, from 0 to 1.
    double MapSample(const std::vector<std::uint8_t>& map, std::uint64_t mapWidth, std::uint64_t mapHeight, unsigned channels, unsigned channel,
                     std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height);
}

#endif
