// Fixtures of photos with an HDR gain map, laid out as phones write them: a picture with a
// monochrome map at a fraction of its size, the map an hvc1 item or a grid of tiles, with a
// maker's auxC and an "auxl" reference, its headroom in the map's XMP or in the maker note
// of the picture's EXIF block, or a tmap item deriving [picture, map] with its metadata.
// The pictures are coded losslessly, so a test knows every decoded sample.
//
//     TessalumeTest::GainMapFileOptions options;     // 128x96, a 64x48 map, maker note
//     options.pictureRotation = 1;                   // the map keeps no irot
//     TessalumeTest::GainMapFile file = TessalumeTest::MakeGainMapFile(options);
//     file.writer.Write(path);
#ifndef TESSALUME_TEST_GAINMAPFIXTURES_HPP
#define TESSALUME_TEST_GAINMAPFIXTURES_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/HEICWriter.hpp"
#include "support/HEVCEncoder.hpp"

namespace TessalumeTest
{
    extern const char* const AppleGainMapURN;    // "urn:com:apple:photo:2020:aux:hdrgainmap"
    extern const char* const SamsungGainMapURN;  // "urn:com:samsung:photo:2024:aux:hdrgainmap"

    enum class GainMapHeadroom
    {
        MakerNote,  // tags 33 and 48 of the maker note in the picture's EXIF block
        MapXMP,     // HDRGainMap:HDRGainMapHeadroom in an XMP item that describes the map
        ToneMap     // a tmap item with a version 0 payload (ToneMapPayload)
    };

    // One channel's ISO 21496-1 values, as a tmap payload holds them (log2 units).
    struct ToneMapChannel
    {
        double gainMapMin = 0;
        double gainMapMax = 2;
        double gamma = 1;
        double baseOffset = 1.0 / 64;
        double alternateOffset = 1.0 / 64;
    };

    struct ToneMapValues
    {
        std::uint8_t version = 0;
        double baseHeadroom = 0;
        double alternateHeadroom = 2;
        std::vector<ToneMapChannel> channels = {ToneMapChannel()};  // 1, or 3 (multichannel)
        std::uint32_t denominator = 10000;
    };

    // The payload of a tmap item: version, versions 0, flags, headrooms, the channels.
    Bytes ToneMapPayload(const ToneMapValues& values);

    // The maker note that gives a headroom by tags 33 and 48 (signed rationals), "Apple iOS".
    Bytes HeadroomMakerNote(double tag33, std::optional<double> tag48);

    struct GainMapFileOptions
    {
        unsigned width = 128;
        unsigned height = 96;
        unsigned mapWidth = 64;
        unsigned mapHeight = 48;
        std::uint32_t seed = 3;
        std::optional<std::uint8_t> pictureRotation;  // irot of the picture
        std::vector<Bytes> mapTransforms;             // the map's own (which the picture's overrule)
        bool mapGrid = false;                          // the map a 2x2 grid of hvc1 tiles
        // The map grid's rows and columns: beyond 2, the grid names its four tiles again
        // (the tiles past the map's size lie outside it).
        unsigned mapGridSide = 2;
        bool pictureGrid = false;                      // the picture a 2x2 grid (items 1 to 4, grid 5)
        PixelFormat mapFormat = PixelFormat::Gray;     // or YUV420P, neutral chroma
        GainMapHeadroom headroom = GainMapHeadroom::MakerNote;
        std::string urn = AppleGainMapURN;
        double tag33 = 1.0;                // MakerNote: stops 3 - 70 tag48 or 2.303 - 0.303 tag48
        std::optional<double> tag48 = 0.5;
        double xmpHeadroom = 4.0;          // MapXMP
        ToneMapValues toneMap;             // ToneMap
        // tmap's dimg references; empty: [picture, map].
        std::vector<std::uint32_t> toneMapInputs;
    };

    struct GainMapFile
    {
        HEICWriter writer;
        std::uint32_t pictureID = 0;  // the primary item
        std::uint32_t mapID = 0;      // the map (a grid when mapGrid)
        std::uint32_t toneMapID = 0;  // 0 without tmap
        std::vector<std::uint32_t> mapTileIDs;
        std::vector<std::uint32_t> pictureTileIDs;  // with pictureGrid
        RawPicture picture;  // 4:2:0 samples as coded (lossless)
        RawPicture map;      // the map's samples (its first plane) as coded
        double headroom = 0; // the linear headroom that the maker's values give; 0 for tmap
    };

    GainMapFile MakeGainMapFile(const GainMapFileOptions& options = GainMapFileOptions());
}

#endif
