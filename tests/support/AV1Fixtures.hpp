// AV1-coded HEIF (AVIF) fixtures, from the test-side AV1 encoder: av01 items with their av1C,
// alone, as grid tiles, with an alpha plane, a thumbnail, an Exif block and transforms. Each
// builder gives a HEICWriter that tests may alter further before building.
//
//     TessalumeTest::AV1ImageOptions options;
//     options.format = TessalumeTest::PixelFormat::YUV420P10LE;
//     options.alpha = true;
//     TessalumeTest::AV1ImageFile file = TessalumeTest::MakeAV1ImageFile(options);
//     file.writer.Write(path);           // file.imageID, file.alphaID, file.tileIDs
#ifndef TESSALUME_TEST_AV1FIXTURES_HPP
#define TESSALUME_TEST_AV1FIXTURES_HPP

#include <cstdint>
#include <vector>

#include "support/AV1Encoder.hpp"
#include "support/HEICWriter.hpp"

namespace TessalumeTest
{
    // The av1C of an encoded picture: its profile and sample format, and its sequence header
    // as the configuration OBUs unless `configOBUs` is false.
    Bytes AV1CBox(const EncodedAV1& picture, bool configOBUs = true);
    Bytes A1OPBox(std::uint8_t operatingPoint);
    Bytes LSELBox(std::uint16_t layerID);

    // An av01 item of the picture's OBUs with a new av1C (essential), ispe and pixi. Returns
    // its ID (id 0: the next free one).
    std::uint32_t AddAV1Item(HEICWriter& writer, const EncodedAV1& picture, std::uint32_t id = 0);

    struct AV1ImageOptions
    {
        unsigned width = 64;
        unsigned height = 48;
        PixelFormat format = PixelFormat::YUV420P;
        std::uint32_t seed = 1;
        AV1EncodeOptions encode;
        // A grid of this many columns and rows of tiles of tileWidth x tileHeight (cut from
        // one pattern of the whole grid), whose output is width x height; 0 for one image.
        unsigned columns = 0;
        unsigned rows = 0;
        unsigned tileWidth = 32;
        unsigned tileHeight = 32;
        // Transform properties on the image (and its alpha), in this order.
        std::vector<Bytes> transforms;
        bool alpha = false;           // a monochrome av01 alpha image of the same size
        PixelFormat alphaFormat = PixelFormat::Gray;
        bool thumbnail = false;       // an av01 thumbnail of thumbnailWidth x thumbnailHeight
        unsigned thumbnailWidth = 32;
        unsigned thumbnailHeight = 24;
        bool exif = false;            // an Exif item describing the image
    };

    struct AV1ImageFile
    {
        HEICWriter writer;             // brands "avif" / "mif1", "miaf", "avif"
        std::uint32_t imageID = 0;     // the primary item: an av01 image or a grid (ID 1)
        std::uint32_t alphaID = 0;     // 0 without one
        std::uint32_t thumbnailID = 0; // 0 without one
        std::uint32_t exifID = 0;      // 0 without one
        std::vector<std::uint32_t> tileIDs;  // a grid's, in row order
        RawPicture pattern;            // what was encoded: the image's, or the whole grid's
        EncodedAV1 picture;            // a single image's coded picture, or the first tile's
    };

    AV1ImageFile MakeAV1ImageFile(const AV1ImageOptions& options = AV1ImageOptions());

    // A 64x64 grid of four av01 tiles with an alpha plane, a thumbnail and an Exif block:
    // every kind of reference, both ways, and tiles that only the codec-neutral query gives.
    AV1ImageOptions AV1GridWithEveryReference();
}

#endif
