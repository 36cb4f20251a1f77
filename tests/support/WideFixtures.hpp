// Fixtures of the kinds of file that the strict rules refuse and the wide mode reads: deeper
// samples, monochrome, 4:2:2 and 4:4:4, alpha auxiliary images, overlays, clean apertures,
// mirrors, NAL length sizes 1 and 2, no iref, other brands, and an AV1 item. Each builder
// gives a HEICWriter that tests may alter further before building.
//
//     TessalumeTest::ImageFileOptions options;
//     options.format = TessalumeTest::PixelFormat::YUV420P10LE;
//     options.transforms = {TessalumeTest::CLAPBox(63, 1, 47, 1), TessalumeTest::IMIRBox(1)};
//     options.alpha = true;
//     TessalumeTest::ImageFile file = TessalumeTest::MakeImageFile(options);
//     file.writer.Write(path);                 // file.imageID, file.alphaID
#ifndef TESSALUME_TEST_WIDEFIXTURES_HPP
#define TESSALUME_TEST_WIDEFIXTURES_HPP

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/HEICWriter.hpp"
#include "support/HEVCEncoder.hpp"

namespace TessalumeTest
{
    struct ImageFileOptions
    {
        unsigned width = 64;
        unsigned height = 48;
        PixelFormat format = PixelFormat::YUV420P;
        std::uint32_t seed = 1;
        EncodeOptions encode;
        std::string majorBrand = "heic";
        std::vector<std::string> compatibleBrands = {"mif1", "heic"};
        unsigned lengthSize = 4;       // hvcC NAL length size: 1, 2 or 4
        bool iref = true;              // false: no iref box (then there is no alpha reference either)
        bool pixi = true;              // a pixi of the format's depth, one or three channels
        // Transform properties (CLAPBox, IROTBox, IMIRBox), associated in this order after
        // hvcC, ispe and pixi, the way HEIF orders them.
        std::vector<Bytes> transforms;
        // An alpha auxiliary image of the same size: a monochrome picture (alphaFormat) with
        // its own hvcC and ispe, an auxC of alphaURN, and an "auxl" reference to the image.
        bool alpha = false;
        std::string alphaURN = AlphaURNHEVC;
        PixelFormat alphaFormat = PixelFormat::Gray;
        // The alpha image's transform properties (HEIF repeats the image's on it).
        bool alphaSharesTransforms = true;
    };

    // What a builder made and where its items are.
    struct ImageFile
    {
        HEICWriter writer;
        std::uint32_t imageID = 0;   // the primary item
        std::uint32_t alphaID = 0;   // 0 without alpha
        std::vector<std::uint32_t> layerIDs;  // overlays: the layer items, in reference order
        EncodedPicture picture;      // single images: the coded picture
        EncodedPicture alphaPicture;
    };

    // One hvc1 primary image (ID 1), alpha (ID 2) when asked for.
    ImageFile MakeImageFile(const ImageFileOptions& options = ImageFileOptions());

    // Adds a hidden alpha image for any item (an hvc1 image, a grid, an overlay's layer): an
    // hvc1 item of the coded picture (monochrome, as alpha planes are) with its own hvcC,
    // ispe and pixi (of `format`'s depth), an essential auxC of `urn`, and an "auxl"
    // reference to `masterID`. Returns its ID.
    std::uint32_t AddAlphaImage(HEICWriter& writer, std::uint32_t masterID, const EncodedPicture& picture,
                                const std::string& urn = AlphaURNHEVC, PixelFormat format = PixelFormat::Gray,
                                unsigned lengthSize = 4);

    struct OverlayLayerSpec
    {
        unsigned width = 32;
        unsigned height = 32;
        std::uint32_t seed = 1;
        OverlayOffset offset;
        bool alpha = false;          // the layer gets an alpha auxiliary image (auxl to the layer)
    };

    struct OverlayOptions
    {
        std::array<std::uint16_t, 4> fillRGBA = {0xFFFF, 0x8000, 0x0000, 0xFFFF};
        std::uint32_t canvasWidth = 96;
        std::uint32_t canvasHeight = 64;
        bool wideFields = false;     // flag 1: 32-bit size and offsets
        std::vector<OverlayLayerSpec> layers = {OverlayLayerSpec{32, 32, 1, {0, 0}, false},
                                                OverlayLayerSpec{48, 32, 2, {40, 24}, false}};
        std::string majorBrand = "heic";
        std::vector<std::string> compatibleBrands = {"mif1", "heic"};
        PixelFormat format = PixelFormat::YUV420P;
        std::vector<Bytes> transforms;  // on the iovl item, after its ispe
    };

    // An iovl primary item (ID 1) with its record in idat, an ispe of the canvas size and a
    // "dimg" reference to its hvc1 layers (IDs 2 ...), each hidden with hvcC and ispe; layer
    // alpha images follow the layers.
    ImageFile MakeOverlayFile(const OverlayOptions& options = OverlayOptions());

    // An av01 primary item (ID 1) with av1C and ispe, brands "avif" / "mif1", "miaf", "avif".
    // Its data is not decodable AV1: the file exists to be refused.
    ImageFile MakeAV1File(unsigned width = 64, unsigned height = 48);
}

#endif
