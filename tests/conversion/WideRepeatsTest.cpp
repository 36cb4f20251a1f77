// Items that an overlay or a grid names more than once: the wide stage decodes each distinct
// item once and composes the same pixels as from a copy of it at each place; and the layers
// of an overlay, each counted as often as it is named, are bounded together before any of
// them is decoded.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "Tessalume/File.hpp"
#include "conversion/WideComposition.hpp"
#include "support/HEICWriter.hpp"
#include "support/PlannedComposition.hpp"
#include "support/TestFiles.hpp"
#include "support/WideFixtures.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using namespace TessalumeTest;

namespace
{
    struct Composed
    {
        HEIC::WideComposition::Image image;
        std::size_t decoded = 0;  // pictures the decoder was started for
    };

    Composed Compose(const std::string& path, HEIC::PixelLayout pixels, const HEIC::LimitSettings& limits = HEIC::LimitSettings())
    {
        HEIC::FileOptions options;
        options.wideMode = true;
        options.limits = limits;
        const HEIC::File file(HEIC::Path(path), options);
        HEIC::WideComposition::Settings settings;
        settings.pixels = pixels;
        settings.withAlpha = HEIC::HasAlpha(pixels);
        settings.threads = 3;
        settings.limits = limits;
        std::vector<std::string> lines;
        Composed composed;
        composed.image = TessalumeTest::ComposeItem(file, file.GetPrimaryItemID(), settings, HEIC::LogSink(lines));
        composed.decoded = static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("Initializing the H265 codec", 0) == 0;
        }));
        return composed;
    }

    std::vector<std::uint32_t>& Dimg(HEICWriter& writer)
    {
        for (ReferenceSpec& reference : writer.references)
            if (reference.type == "dimg")
                return reference.toItemIDs;
        throw std::logic_error("no dimg reference");
    }

    void SetISPE(HEICWriter& writer, std::uint32_t itemID, std::uint32_t width, std::uint32_t height)
    {
        for (const AssociationSpec& association : writer.associations)
            if (association.itemID == itemID)
                for (const auto& property : association.properties)
                {
                    Bytes& box = writer.properties.at(property.first - 1);
                    if (std::string(box.begin() + 4, box.begin() + 8) == "ispe")
                    {
                        box = ISPEBox(width, height);
                        return;
                    }
                }
        throw std::logic_error("SetISPE: the item has no ispe");
    }
}

TEST(WideRepeats, AnOverlayLayerNamedOftenIsDecodedOnceAndPlacedAtEachOffset)
{
    // Layer A (with alpha, blended over what lies below) at three offsets, B once between:
    // once as four items of the same pictures, once as A's item named three times.
    ScratchDirectory scratch;
    OverlayOptions options;
    options.fillRGBA = {0x1000, 0x8000, 0xF000, 0xFFFF};
    const OverlayLayerSpec a{32, 32, 1, {0, 0}, true};
    OverlayLayerSpec b{48, 32, 2, {40, 24}, false};
    options.layers = {a, b, a, a};
    options.layers[2].offset = {50, 10};
    options.layers[3].offset = {-10, 40};
    ImageFile copies = MakeOverlayFile(options);
    copies.writer.Write(scratch / "copies.heic");
    HEICWriter named = copies.writer;
    Dimg(named)[2] = Dimg(named)[3] = copies.layerIDs[0];
    named.Write(scratch / "named.heic");

    for (const HEIC::PixelLayout pixels : {HEIC::PixelLayout::RGB8, HEIC::PixelLayout::RGBA16})
    {
        const Composed fromCopies = Compose(scratch / "copies.heic", pixels);
        const Composed fromNamed = Compose(scratch / "named.heic", pixels);
        EXPECT_TRUE(fromNamed.image.data == fromCopies.image.data);
        EXPECT_EQ(fromCopies.decoded, 7u);  // four layers, three alpha images
        EXPECT_EQ(fromNamed.decoded, 3u);   // A, its alpha, B
    }
    Converter converter;
    converter.SetWideMode(true);
    converter.Convert(HEIC::Path(scratch / "copies.heic"), HEIC::Path(scratch / "copies.png"), Converter::OutputFormat::PNG, 90, false);
    converter.Convert(HEIC::Path(scratch / "named.heic"), HEIC::Path(scratch / "named.png"), Converter::OutputFormat::PNG, 90, false);
    EXPECT_EQ(ReadFile(scratch / "named.png"), ReadFile(scratch / "copies.png"));
}

TEST(WideRepeats, AGridTileNamedInEveryCellIsDecodedOnce)
{
    // A 3x2 grid of one 32x32 picture of 10-bit 4:4:4, cut to 80x56 at its right and bottom
    // edges: six items of the same bytes, or one item named six times.
    ScratchDirectory scratch;
    PhoneLayoutOptions options;
    options.width = 80;
    options.height = 56;
    options.tileWidth = options.tileHeight = 32;
    options.thumbnail = options.exif = false;
    options.format = PixelFormat::YUV444P10LE;
    PhoneLayout copies = MakePhoneLayout(options);
    ASSERT_EQ(copies.tileIDs.size(), 6u);
    copies.writer.Write(scratch / "copies.heic");
    HEICWriter named = copies.writer;
    std::fill(Dimg(named).begin(), Dimg(named).end(), copies.tileIDs.front());
    named.Write(scratch / "named.heic");

    for (const HEIC::PixelLayout pixels : {HEIC::PixelLayout::RGB8, HEIC::PixelLayout::RGB16})
    {
        const Composed fromCopies = Compose(scratch / "copies.heic", pixels);
        const Composed fromNamed = Compose(scratch / "named.heic", pixels);
        EXPECT_EQ(fromNamed.image.size, (HEIC::ImageSize{80, 56}));
        EXPECT_TRUE(fromNamed.image.data == fromCopies.image.data);
        EXPECT_EQ(fromCopies.decoded, 6u);
        EXPECT_EQ(fromNamed.decoded, 1u);
    }
}

TEST(WideRepeats, TheLayersOfAnOverlayAreBoundedTogetherBeforeAnyIsDecoded)
{
    // Sizes as declared: the refusals come before any layer is decoded, so the layers' ispe
    // may claim more than their pictures hold.
    ScratchDirectory scratch;
    struct Case
    {
        const char* name;
        std::uint32_t canvasWidth, canvasHeight;
        std::uint32_t layerWidth, layerHeight;
        std::size_t namings;        // of the first layer's item
        std::uint64_t allowance, factor;
        std::string refusal;
    };
    const std::uint64_t allowance = HEIC::Limits::OverlayLayerAreaAllowance;
    const Case cases[] = {
        // 8192x4096 layers on a canvas of their size: 4 times it, with the allowance, fit.
        {"four canvases' worth", 8192, 4096, 8192, 4096, 4, allowance, 4, ""},
        {"five canvases' worth", 8192, 4096, 8192, 4096, 5, allowance, 4,
         "Overlay layers of 167772160 pixels exceed the limit of 150994944 pixels"},
        {"a lower factor", 8192, 4096, 8192, 4096, 2, allowance, 1, "Overlay layers of 67108864 pixels exceed the limit of 50331648 pixels"},
        // A small canvas takes the allowance's 16 megapixels, each naming counted.
        {"the allowance", 96, 64, 4096, 2048, 2, allowance, 4, ""},
        {"one item named beyond the allowance", 96, 64, 4096, 2048, 3, allowance, 4,
         "Overlay layers of 25165824 pixels exceed the limit of 16801792 pixels"},
        {"no allowance", 96, 64, 64, 64, 7, 0, 4, "Overlay layers of 28672 pixels exceed the limit of 24576 pixels"},
        {"sums that saturate", 96, 64, 0xFFFFFFFFu, 0xFFFFFFFFu, 3, UINT64_MAX, UINT64_MAX, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OverlayOptions options;
        options.canvasWidth = c.canvasWidth;
        options.canvasHeight = c.canvasHeight;
        options.layers = std::vector<OverlayLayerSpec>(c.namings, OverlayLayerSpec{32, 32, 1, {0, 0}, false});
        options.layers.back() = OverlayLayerSpec{32, 16, 2, {8, 8}, false};  // one item of another size, named once
        ImageFile file = MakeOverlayFile(options);
        std::fill(Dimg(file.writer).begin(), Dimg(file.writer).end() - 1, file.layerIDs.front());
        SetISPE(file.writer, file.layerIDs.front(), c.layerWidth, c.layerHeight);
        SetISPE(file.writer, file.layerIDs.back(), c.layerWidth, c.layerHeight);
        const std::string path = scratch / "overlay.heic";
        file.writer.Write(path);

        HEIC::LimitSettings limits;
        limits.maxImageArea = UINT64_MAX;  // the layers' own sizes are not in question
        limits.overlayLayerAreaAllowance = c.allowance;
        limits.overlayLayerAreaFactor = c.factor;
        HEIC::FileOptions fileOptions;
        fileOptions.wideMode = true;
        fileOptions.limits = limits;
        EXPECT_EQ(HEIC::File(HEIC::Path(path), fileOptions).GetConversionRefusal(file.imageID), c.refusal);
        if (c.refusal.empty())
            continue;
        try
        {
            Compose(path, HEIC::PixelLayout::RGB8, limits);
            ADD_FAILURE() << "composed";
        }
        catch (const HEIC::Error& error)
        {
            EXPECT_EQ(error.what(), c.refusal);
            EXPECT_EQ(error.Code(), HEIC::ErrorCode::LimitExceeded);
        }
    }
}
