// Monochrome pictures held as grey samples in the wide stage: the PNG written from them, whose
// rows are widened as they are read, holds the RGB samples that composing in RGB gives (fill
// colours, turns, mirrors, layers outside the canvas and overlapping ones); a source that
// turns out not to be grey is composed in RGB instead, with the lines of that composition,
// where the memory bound leaves room for it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "Tessalume/File.hpp"
#include "Tessalume/Limits.hpp"
#include "conversion/WideComposition.hpp"
#include "support/HEICWriter.hpp"
#include "support/HEVCEncoder.hpp"
#include "support/ImageDecoding.hpp"
#include "support/PlannedComposition.hpp"
#include "support/TestFiles.hpp"
#include "support/WideFixtures.hpp"
#include "ScratchDirectory.hpp"

using namespace TessalumeTest;

namespace
{
    struct Composed
    {
        HEIC::WideComposition::Image image;
        std::vector<std::string> lines;
    };

    Composed Compose(const std::string& path, HEIC::PixelLayout pixels, bool grey)
    {
        HEIC::FileOptions options;
        options.wideMode = true;
        const HEIC::File file(HEIC::Path(path), options);
        HEIC::WideComposition::Settings settings;
        settings.pixels = pixels;
        settings.threads = 3;
        settings.greyCanvas = grey;
        Composed composed;
        composed.image = TessalumeTest::ComposeItem(file, file.GetPrimaryItemID(), settings, HEIC::LogSink(composed.lines));
        return composed;
    }

    // The samples as a PNG stores them: big-endian for 16 bits.
    std::vector<std::uint8_t> AsStored(const HEIC::WideComposition::Image& image)
    {
        std::vector<std::uint8_t> bytes = image.data;
        if (HEIC::IsSixteenBit(image.pixels))
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                std::swap(bytes[i], bytes[i + 1]);
        return bytes;
    }

    // Converted as the tool does by default (the wide mode, PNG deflated in bands).
    HEIC::Converter ToolLike()
    {
        HEIC::Converter converter;
        converter.SetWideMode(true);
        converter.SetPNGCompressionLevel(6);
        converter.SetDecodingThreads(3);
        return converter;
    }

    struct Case
    {
        const char* name;
        PixelFormat format;
        std::array<std::uint16_t, 4> fill;
        std::vector<Bytes> transforms;
    };
}

TEST(GreyCanvas, AMonochromeOverlayWritesTheSamplesOfItsRGBComposition)
{
    ScratchDirectory scratch;
    const std::array<std::uint16_t, 4> colour = {0x4000, 0x8000, 0xC000, 0xFFFF};
    const std::array<std::uint16_t, 4> grey = {0x3000, 0x3000, 0x3000, 0xFFFF};
    const Case cases[] = {
        {"8-bit on a colour fill", PixelFormat::Gray, colour, {}},
        {"12-bit on a colour fill", PixelFormat::Gray12LE, colour, {}},
        {"12-bit on a grey fill", PixelFormat::Gray12LE, grey, {}},
        {"12-bit turned", PixelFormat::Gray12LE, colour, {IROTBox(1)}},
        {"8-bit mirrored and turned", PixelFormat::Gray, colour, {IMIRBox(1), IROTBox(3)}},
        {"10-bit turned half", PixelFormat::Gray10LE, grey, {IROTBox(2)}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        OverlayOptions options;
        options.format = test.format;
        options.fillRGBA = test.fill;
        options.transforms = test.transforms;
        // One layer at the corner, one overlapping it, one hanging over the left and bottom edges.
        options.layers = {OverlayLayerSpec{32, 32, 1, {0, 0}, false}, OverlayLayerSpec{48, 32, 2, {20, 16}, false},
                          OverlayLayerSpec{32, 16, 3, {-10, 56}, false}};
        const std::string path = scratch / "overlay.heic";
        MakeOverlayFile(options).writer.Write(path);
        const bool deep = test.format != PixelFormat::Gray;
        const HEIC::PixelLayout pixels = deep ? HEIC::PixelLayout::RGB16 : HEIC::PixelLayout::RGB8;

        const Composed inColour = Compose(path, pixels, false);
        const Composed inGrey = Compose(path, pixels, true);
        EXPECT_EQ(inGrey.image.pixels, deep ? HEIC::PixelLayout::Grey16 : HEIC::PixelLayout::Grey8);
        EXPECT_EQ(inGrey.image.data.size() * 3, inColour.image.data.size());
        EXPECT_EQ(inGrey.lines, inColour.lines);

        const std::string output = scratch / "overlay.png";
        ToolLike().Convert(HEIC::Path(path), HEIC::Path(output), HEIC::Converter::OutputFormat::PNG, 90, false);
        const DecodedPNG png = DecodePNGAsStored(ReadFile(output));
        EXPECT_EQ(png.colorType, 2);
        EXPECT_EQ(png.bitDepth, deep ? 16 : 8);
        EXPECT_EQ(png.width, inColour.image.size.width);
        EXPECT_TRUE(png.pixels == AsStored(inColour.image));
    }
}

TEST(GreyCanvas, AMonochromeGridWritesTheSamplesOfItsRGBComposition)
{
    ScratchDirectory scratch;
    for (const PixelFormat format : {PixelFormat::Gray, PixelFormat::Gray12LE})
    {
        PhoneLayoutOptions options;
        options.width = 80;
        options.height = 56;
        options.tileWidth = options.tileHeight = 32;
        options.thumbnail = options.exif = false;
        options.format = format;
        options.rotation = std::uint8_t(1);
        const std::string path = scratch / "grid.heic";
        MakePhoneLayout(options).writer.Write(path);
        const HEIC::PixelLayout pixels = format == PixelFormat::Gray ? HEIC::PixelLayout::RGB8 : HEIC::PixelLayout::RGB16;
        const Composed inColour = Compose(path, pixels, false);
        const std::string output = scratch / "grid.png";
        ToolLike().Convert(HEIC::Path(path), HEIC::Path(output), HEIC::Converter::OutputFormat::PNG, 90, false);
        EXPECT_TRUE(DecodePNGAsStored(ReadFile(output)).pixels == AsStored(inColour.image));
    }
}

TEST(GreyCanvas, ASourceInColourIsComposedInRGBWithTheLinesOfThatComposition)
{
    // A grey canvas asked for an overlay whose layers are 4:2:0, and for one whose second layer
    // has alpha: each comes out as the RGB composition, its lines logged once.
    ScratchDirectory scratch;
    for (const bool alpha : {false, true})
    {
        OverlayOptions options;
        options.format = alpha ? PixelFormat::Gray : PixelFormat::YUV420P;
        options.layers[1].alpha = alpha;
        const std::string path = scratch / "overlay.heic";
        MakeOverlayFile(options).writer.Write(path);
        const Composed inColour = Compose(path, HEIC::PixelLayout::RGB8, false);
        const Composed asked = Compose(path, HEIC::PixelLayout::RGB8, true);
        EXPECT_EQ(asked.image.pixels, HEIC::PixelLayout::RGB8);
        EXPECT_TRUE(asked.image.data == inColour.image.data);
        EXPECT_FALSE(asked.image.fill.has_value());
        EXPECT_EQ(asked.lines, inColour.lines);
    }
}

TEST(GreyCanvas, ASourceInColourIsComposedAgainOnlyWhereItsRGBEstimateFitsTheMemoryBound)
{
    // The item's configuration declares monochrome samples, so the plan holds it grey and
    // estimates grey; its stream is 4:2:0 in colour, so the composition meets a tile that is not
    // grey and must make the item again in RGB, which takes more than the grey estimate.
    ScratchDirectory scratch;
    const EncodedPicture coded = EncodeTestPattern(64, 48);
    HVCCRecord record = MakeHVCCRecord(coded);
    record.sequence.chromaFormatIDC = 0;
    HEICWriter writer;
    writer.primaryItemID = writer.AddItem("hvc1", coded.ItemData());
    writer.Associate(writer.primaryItemID, writer.AddProperty(HVCCBox(record)), true);
    writer.Associate(writer.primaryItemID, writer.AddProperty(ISPEBox(64, 48)));
    const std::string path = scratch / "declared-grey.heic";
    writer.Write(path);
    const std::string output = scratch / "declared-grey.png";

    const std::uint64_t greyEstimate = ToolLike().EstimateMemory(HEIC::Path(path), HEIC::Converter::OutputFormat::PNG);
    struct Bound
    {
        const char* name;
        std::uint64_t limit;
        bool converts;
    };
    const Bound bounds[] = {
        {"none", HEIC::Limits::MaxConversionMemory, true},
        {"the RGB estimate's", greyEstimate + 2 * 64 * 48, true},
        {"the grey estimate's", greyEstimate, false},
    };
    const Composed inColour = Compose(path, HEIC::PixelLayout::RGB8, false);
    for (const Bound& bound : bounds)
    {
        SCOPED_TRACE(bound.name);
        HEIC::Converter converter = ToolLike();
        HEIC::LimitSettings limits = converter.GetLimits();
        limits.maxConversionMemory = bound.limit;
        converter.SetLimits(limits);
        std::remove(output.c_str());
        if (bound.converts)
        {
            converter.Convert(HEIC::Path(path), HEIC::Path(output), HEIC::Converter::OutputFormat::PNG, 90, false);
            EXPECT_TRUE(DecodePNGAsStored(ReadFile(output)).pixels == AsStored(inColour.image));
            continue;
        }
        try
        {
            converter.Convert(HEIC::Path(path), HEIC::Path(output), HEIC::Converter::OutputFormat::PNG, 90, false);
            ADD_FAILURE() << "converted beyond the bound";
        }
        catch (const HEIC::Error& error)
        {
            EXPECT_EQ(error.Code(), HEIC::ErrorCode::LimitExceeded);
            EXPECT_EQ(std::string(error.what()), "Estimated memory of " + std::to_string(greyEstimate + 2 * 64 * 48) + " bytes exceeds the limit of " +
                                                     std::to_string(bound.limit) + " bytes");
        }
    }
}
