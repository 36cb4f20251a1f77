// The wide mode's conversions of fixtures from the writer: every sample layout and depth, the
// 16-bit PNG's scaling, alpha, overlays, clap, irot and imir in their order; the strict rules
// still refusing them; and the bounds of the wide stage.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/File.hpp"
#include "conversion/WideComposition.hpp"
#include "imaging/ItemTransforms.hpp"
#include "imaging/Orientation.hpp"
#include "decoding/ColourMatrix.hpp"
#include "support/HEICWriter.hpp"
#include "support/ImageDecoding.hpp"
#include "support/PlannedComposition.hpp"
#include "support/TestFiles.hpp"
#include "support/WideFixtures.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using HEIC::Path;
using namespace TessalumeTest;

namespace
{
    // A PNG's samples as stored: 8-bit ones, or 16-bit ones read big-endian.
    struct Samples
    {
        // DecodePNGAsStored leaves the samples unconverted, so At returns codes at the file's own
        // depth: up to 255, or up to 65535.
        DecodedPNG png;
        // Must agree with the PNG's colour type, because At steps through interleaved pixels by
        // this count. ReadPNG sets it; code that fills png by hand has to set it too.
        unsigned channels = 3;
        // Nothing checks the coordinates, so callers assert the picture's width and height before
        // they loop over it.
        unsigned At(std::uint64_t x, std::uint64_t y, unsigned channel) const
        {
            // Counts samples, not bytes; rows follow each other without padding. In a
            // 64-pixel-wide RGB picture, (2, 1) channel 1 is sample (64 + 2) * 3 + 1 = 199, which
            // at 16 bits lies in bytes 398 and 399.
            const std::uint64_t index = (y * png.width + x) * channels + channel;
            if (png.bitDepth == 16)
                return unsigned(png.pixels[2 * index]) << 8 | png.pixels[2 * index + 1];
            return png.pixels[index];
        }
    };

    Samples ReadPNG(const std::string& path)
    {
        Samples samples;
        samples.png = DecodePNGAsStored(ReadFile(path));
        // Colour type 6 is RGBA in the PNG format. Other types are read as three channels, which
        // fits type 2, RGB.
        samples.channels = samples.png.colorType == 6 ? 4 : 3;
        return samples;
    }

    // Takes x and y in the plane's own coordinates, so a caller reading chroma scales them first.
    // Two-byte samples are little-endian here, the reverse of the PNG's order in Samples::At.
    unsigned RawAt(const RawPicture& raw, std::size_t plane, std::uint64_t x, std::uint64_t y)
    {
        unsigned planeWidth = 0, planeHeight = 0;
        PlaneSize(raw.format, raw.width, raw.height, plane, planeWidth, planeHeight);
        const std::size_t index = y * planeWidth + x;
        if (BytesPerSample(raw.format) == 2)
            return raw.planes[plane][2 * index] | unsigned(raw.planes[plane][2 * index + 1]) << 8;
        return raw.planes[plane][index];
    }

    // What a picture of these samples converts to at (x, y): full range, BT.601 (the encoder
    // writes no matrix), nearest-sample chroma.
    unsigned Expected(const RawPicture& raw, std::uint64_t x, std::uint64_t y, unsigned channel, unsigned outputMax)
    {
        const unsigned depth = BitDepth(raw.format);
        // The map goes from codes of the source depth straight to outputMax, so a 16-bit
        // expectation is never rounded to 8 bits on the way.
        const HEIC::ColourMatrix::Affine map = HEIC::ColourMatrix::ToRGB({HEIC::SampleRange::Full, 2}, depth, outputMax);
        // The middle of the code range, 128 at 8 bits and 512 at 10, stands for no colour
        // difference. Feeding it in as both chroma values makes a monochrome picture go through
        // the same formula as a colour one.
        const double neutral = 1u << (depth - 1);
        const bool monochrome = PlaneCount(raw.format) == 1;
        unsigned chromaWidth = 0, chromaHeight = 0;
        if (!monochrome)
            PlaneSize(raw.format, raw.width, raw.height, 1, chromaWidth, chromaHeight);
        // Multiplying before the integer division keeps the position exact until it is rounded
        // down: with 64 luma and 32 chroma columns, x = 5 gives 5 * 32 / 64 = 2. Where the chroma
        // plane has the full width, x comes back unchanged.
        const std::uint64_t cx = monochrome ? 0 : x * chromaWidth / raw.width;
        const std::uint64_t cy = monochrome ? 0 : y * chromaHeight / raw.height;
        const double cb = monochrome ? neutral : RawAt(raw, 1, cx, cy);
        const double cr = monochrome ? neutral : RawAt(raw, 2, cx, cy);
        return HEIC::ColourMatrix::ToCode(HEIC::ColourMatrix::Evaluate(map, channel, RawAt(raw, 0, x, y), cb, cr), outputMax);
    }

    // Writes the fixture, converts it and returns the output's path. Input and output are both
    // named after the name argument, so a second call with the same name and scratch directory
    // overwrites the first call's files; pass another name where both must remain.
    std::string Convert(const ScratchDirectory& scratch, const HEICWriter& writer, Converter::OutputFormat format, bool wide = true,
                        const std::string& name = "out")
    {
        const std::string input = scratch / (name + ".heic");
        writer.Write(input);
        const std::string output = scratch / (name + (format == Converter::OutputFormat::PNG ? ".png" : ".jpg"));
        Converter converter;
        converter.SetWideMode(wide);
        converter.Convert(Path(input), Path(output), format, 90, false);
        return output;
    }

    // Returns an empty string when nothing is thrown, so comparing with a message also fails if
    // the call succeeds. Exceptions not derived from std::runtime_error pass through and fail the
    // test by themselves.
    std::string ErrorOf(const std::function<void()>& function)
    {
        try
        {
            function();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "";
    }
}

// Compares each PNG sample by sample with Expected, then the JPEG only by its mean error, then
// checks the strict refusal. 8-bit 4:2:0 is not in the list, since
// PlainPhotosComeOutAsUnderTheStrictRules covers it.
TEST(WideConversionTest, EverySampleLayoutAndDepthConvertsExactly)
{
    const PixelFormat formats[] = {PixelFormat::Gray,        PixelFormat::Gray10LE,    PixelFormat::Gray12LE,    PixelFormat::YUV420P10LE,
                                   PixelFormat::YUV420P12LE, PixelFormat::YUV422P,     PixelFormat::YUV422P10LE, PixelFormat::YUV422P12LE,
                                   PixelFormat::YUV444P,     PixelFormat::YUV444P10LE, PixelFormat::YUV444P12LE};
    for (const PixelFormat format : formats)
    {
        SCOPED_TRACE(std::to_string(BitDepth(format)) + " bits, " + std::to_string(PlaneCount(format)) + " planes, format " +
                     std::to_string(int(format)));
        ScratchDirectory scratch;
        ImageFileOptions options;
        options.format = format;
        // Lossless coding is what allows an exact comparison: the decoded planes have to equal the
        // generated pattern before any colour conversion.
        options.encode = Lossless();
        options.seed = 3;
        const ImageFile file = MakeImageFile(options);
        // Rebuilds the encoded picture from the same size, format and seed. If one of these
        // differed from the options given to MakeImageFile, the expectations would describe
        // another picture.
        const RawPicture raw = MakeTestPattern(options.width, options.height, format, options.seed);

        const Samples png = ReadPNG(Convert(scratch, file.writer, Converter::OutputFormat::PNG));
        // Any depth above 8 bits gives a 16-bit PNG, so 10 and 12 bits share one output range.
        // Monochrome sources are expected as RGB as well, hence colour type 2 for all formats.
        const bool deep = BitDepth(format) > 8;
        ASSERT_EQ(png.png.width, options.width);
        ASSERT_EQ(png.png.height, options.height);
        EXPECT_EQ(png.png.bitDepth, deep ? 16 : 8);
        EXPECT_EQ(png.png.colorType, 2);
        const unsigned outputMax = deep ? 65535 : 255;
        // Mismatches are counted and checked once, so a broken conversion gives one failure with a
        // total instead of one for each of thousands of samples.
        unsigned wrong = 0;
        for (std::uint64_t y = 0; y < options.height; ++y)
            for (std::uint64_t x = 0; x < options.width; ++x)
                for (unsigned c = 0; c < 3; ++c)
                    wrong += png.At(x, y, c) != Expected(raw, x, y, c, outputMax);
        EXPECT_EQ(wrong, 0u);

        // A JPEG is 8-bit RGB, near the PNG's colours reduced to 8 bits (its chroma halved on
        // sharp shapes).
        const DecodedJPEG jpeg = DecodeJPEG(ReadFile(Convert(scratch, file.writer, Converter::OutputFormat::JPEG)));
        ASSERT_EQ(jpeg.width, options.width);
        ASSERT_EQ(jpeg.height, options.height);
        // Sums the absolute differences over all samples. Divided by the sample count, this is the
        // mean error in 8-bit steps, which tolerates large errors at a few edges but not a shift
        // of the whole picture.
        double total = 0;
        for (std::uint64_t y = 0; y < options.height; ++y)
            for (std::uint64_t x = 0; x < options.width; ++x)
                for (unsigned c = 0; c < 3; ++c)
                    total += std::abs(double(jpeg.pixels[(y * options.width + x) * 3 + c]) - double(Expected(raw, x, y, c, 255)));
        EXPECT_LT(total / (options.width * options.height * 3), 8.0);

        // The strict rules keep refusing it.
        EXPECT_EQ(ErrorOf([&] { Convert(scratch, file.writer, Converter::OutputFormat::PNG, false, "strict"); }), "Invalid data size");
    }
}

TEST(WideConversionTest, SixteenBitPNGSpansTheWholeRange)
{
    // A 10-bit monochrome picture of every code: each comes out as round(v * 65535 / 1023).
    ScratchDirectory scratch;
    // Built by hand rather than from the test pattern, so that every code is certain to occur.
    RawPicture raw;
    raw.format = PixelFormat::Gray10LE;
    // 64 * 16 = 1024 pixels, exactly the number of 10-bit codes; code i sits at column i % 64 of
    // row i / 64.
    raw.width = 64;
    raw.height = 16;
    raw.planes.assign(1, Bytes(64 * 16 * 2));
    for (unsigned i = 0; i < 1024; ++i)
    {
        // Low byte first, as RawAt reads it too: code 700 (0x2BC) is stored as 0xBC, 0x02.
        raw.planes[0][2 * i] = static_cast<std::uint8_t>(i & 0xFF);
        raw.planes[0][2 * i + 1] = static_cast<std::uint8_t>(i >> 8);
    }
    HEICWriter writer;
    // The item's ID has to be made the primary one, as this writer is filled directly and not
    // through MakeImageFile.
    writer.primaryItemID = writer.AddHEVCItem(EncodeHEVC(raw, Lossless()));
    const Samples png = ReadPNG(Convert(scratch, writer, Converter::OutputFormat::PNG));
    ASSERT_EQ(png.png.bitDepth, 16);
    unsigned wrong = 0;
    // Adding 511, half of 1023 rounded down, makes the integer division round to nearest; an odd
    // divisor leaves no ties. Code 512 gives (33553920 + 511) / 1023 = 32800. The largest product,
    // 1023 * 65535, still fits in 32 bits.
    for (unsigned i = 0; i < 1024; ++i)
        for (unsigned c = 0; c < 3; ++c)
            wrong += png.At(i % 64, i / 64, c) != (i * 65535u + 511u) / 1023u;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(png.At(0, 0, 0), 0u);
    // The top code must reach full white. Merely shifting 10 bits up by 6 would stop at 1023 * 64
    // = 65472.
    EXPECT_EQ(png.At(63, 15, 0), 65535u);
}

// Runs both alpha depths with both auxiliary type URNs, as either URN has to mark the second image
// as alpha. The colour picture stays at 8 bits throughout, so 10-bit alpha has to be reduced to
// fit the PNG.
TEST(WideConversionTest, AlphaGivesAnRGBAPNGAndNoneInAJPEG)
{
    for (const PixelFormat alphaFormat : {PixelFormat::Gray, PixelFormat::Gray10LE})
        for (const char* urn : {AlphaURNHEVC, AlphaURNMPEGB})
        {
            SCOPED_TRACE(std::string(urn) + ", " + std::to_string(BitDepth(alphaFormat)) + "-bit alpha");
            ScratchDirectory scratch;
            ImageFileOptions options;
            options.encode = Lossless();
            options.alpha = true;
            options.alphaFormat = alphaFormat;
            options.alphaURN = urn;
            const ImageFile file = MakeImageFile(options);
            const Samples png = ReadPNG(Convert(scratch, file.writer, Converter::OutputFormat::PNG));
            ASSERT_EQ(png.png.colorType, 6);
            EXPECT_EQ(png.png.bitDepth, 8);  // the colour's depth decides
            // The alpha image's samples, as the fixture encoded them losslessly, full range.
            const RawPicture alpha = MakeTestPattern(options.width, options.height, alphaFormat, options.seed + 100);
            // The highest alpha code, 255 or 1023, which must come out as fully opaque.
            const unsigned alphaMax = (1u << BitDepth(alphaFormat)) - 1;
            unsigned wrong = 0, translucent = 0;
            for (std::uint64_t y = 0; y < options.height; ++y)
                for (std::uint64_t x = 0; x < options.width; ++x)
                {
                    const unsigned code = RawAt(alpha, 0, x, y);
                    // Scales to 8 bits with rounding to nearest: the 10-bit code 512 gives (130560
                    // + 511) / 1023 = 128. For 8-bit alpha the formula returns the code itself.
                    wrong += png.At(x, y, 3) != (code * 255u + alphaMax / 2) / alphaMax;
                    // Makes sure that the pattern holds values below 255; otherwise an output that
                    // was opaque everywhere could pass unnoticed.
                    translucent += png.At(x, y, 3) != 255;
                }
            EXPECT_EQ(wrong, 0u);
            EXPECT_GT(translucent, 0u);

            // Three bytes a pixel show that the alpha plane adds no channel to the JPEG. Its
            // colours are not compared here.
            const DecodedJPEG jpeg = DecodeJPEG(ReadFile(Convert(scratch, file.writer, Converter::OutputFormat::JPEG)));
            EXPECT_EQ(jpeg.pixels.size(), std::size_t(options.width) * options.height * 3);
        }
}

TEST(WideConversionTest, OverlaysAreComposedOnTheirFillAndCutAtTheEdges)
{
    ScratchDirectory scratch;
    OverlayOptions options;
    // On the 96x64 canvas the first layer keeps columns and rows 0 to 23, and the second keeps its
    // top left 24x24 pixels at (72, 40). The third, with alpha, covers columns 30 to 61 and rows
    // 20 to 35. The three do not overlap, so each can be checked alone.
    options.layers = {OverlayLayerSpec{32, 32, 1, {-8, -8}, false}, OverlayLayerSpec{48, 32, 2, {72, 40}, false},
                      OverlayLayerSpec{32, 16, 3, {30, 20}, true}};
    const ImageFile file = MakeOverlayFile(options);
    const Samples png = ReadPNG(Convert(scratch, file.writer, Converter::OutputFormat::PNG));
    ASSERT_EQ(png.png.width, 96u);
    ASSERT_EQ(png.png.height, 64u);
    EXPECT_EQ(png.png.colorType, 2);  // an opaque fill: every pixel opaque
    // Where no layer lies, the fill colour, 0xFFFF 0x8000 0x0000 in 8 bits.
    for (const auto& at : {std::pair<unsigned, unsigned>{50, 2}, {2, 40}, {95, 10}, {60, 63}})
    {
        EXPECT_EQ(png.At(at.first, at.second, 0), 255u);
        // 0x8000 is 32768, and 32768 * 255 / 65535 is just above 127.5, so it rounds up to 128.
        EXPECT_EQ(png.At(at.first, at.second, 1), 128u);
        EXPECT_EQ(png.At(at.first, at.second, 2), 0u);
    }

    // Each layer shows as it converts alone, cut at the canvas's edges; the last one is
    // blended over what lies below by its alpha.
    std::vector<Samples> layers;
    for (std::size_t i = 0; i < options.layers.size(); ++i)
    {
        // Repeats the layer's size and seed without its alpha. The reference is thus a picture
        // that was itself encoded and decoded, not the raw pattern.
        ImageFileOptions single;
        single.width = options.layers[i].width;
        single.height = options.layers[i].height;
        single.seed = options.layers[i].seed;
        layers.push_back(ReadPNG(Convert(scratch, MakeImageFile(single).writer, Converter::OutputFormat::PNG, true, "layer" + std::to_string(i))));
    }
    unsigned wrong = 0;
    for (std::uint64_t y = 0; y < 24; ++y)  // the first layer's part inside the canvas, left of the third
        for (std::uint64_t x = 0; x < 24; ++x)
            for (unsigned c = 0; c < 3; ++c)
                wrong += png.At(x, y, c) != layers[0].At(x + 8, y + 8, c);
    // The second layer's visible corner: canvas pixel (72, 40) is the layer's (0, 0), and its
    // columns from 24 on and rows from 24 on fall outside.
    for (std::uint64_t y = 40; y < 64; ++y)
        for (std::uint64_t x = 72; x < 96; ++x)
            for (unsigned c = 0; c < 3; ++c)
                wrong += png.At(x, y, c) != layers[1].At(x - 72, y - 40, c);
    EXPECT_EQ(wrong, 0u);
    // Counts where the red sample differs from the third layer shown alone. One difference is
    // enough: this proves that alpha has an effect, not the exact result of the blend.
    unsigned blended = 0;
    for (std::uint64_t y = 20; y < 36; ++y)
        for (std::uint64_t x = 30; x < 62; ++x)
            blended += png.At(x, y, 0) != layers[2].At(x - 30, y - 20, 0);
    EXPECT_GT(blended, 0u);

    // The strict rules find no HEVC data in an overlay.
    EXPECT_EQ(ErrorOf([&] { Convert(scratch, file.writer, Converter::OutputFormat::PNG, false, "strict"); }), "No HEVC data");
}

// Each case gives a function from a result pixel back to its stored pixel, written out by hand, so
// the geometry is checked independently of the library's own transform code.
TEST(WideConversionTest, TransformsApplyInThePropertiesOrder)
{
    ScratchDirectory scratch;
    ImageFileOptions plain;
    plain.encode = Lossless();
    // The reference for all cases: the same picture converted without transforms. Its own name
    // keeps its files apart from those of the cases.
    const Samples stored = ReadPNG(Convert(scratch, MakeImageFile(plain).writer, Converter::OutputFormat::PNG, true, "plain"));
    const std::uint64_t width = plain.width, height = plain.height;  // 64 x 48

    struct Case
    {
        std::string name;
        std::vector<Bytes> transforms;
        // The size after all transforms; a quarter turn exchanges width and height.
        HEIC::ImageSize size;
        // Where the result's pixel (x, y) comes from in the stored picture.
        std::function<std::pair<std::uint64_t, std::uint64_t>(std::uint64_t, std::uint64_t)> from;
    };
    // For the anti-transpose, the result's (0, 0) comes from the stored (63, 47), the opposite
    // corner; for the transpose it stays at (0, 0). In the last case it comes from (16, 35), the
    // bottom left of the crop, as a turn of three quarters anticlockwise is one clockwise.
    const Case cases[] = {
        {"imir 0", {IMIRBox(0)}, {width, height}, [&](std::uint64_t x, std::uint64_t y) { return std::make_pair(x, height - 1 - y); }},
        {"imir 1", {IMIRBox(1)}, {width, height}, [&](std::uint64_t x, std::uint64_t y) { return std::make_pair(width - 1 - x, y); }},
        // A quarter turn anticlockwise, then left and right exchanged: the anti-transpose.
        {"irot 1, imir 1", {IROTBox(1), IMIRBox(1)}, {height, width},
         [&](std::uint64_t x, std::uint64_t y) { return std::make_pair(width - 1 - y, height - 1 - x); }},
        // The other order: the transpose.
        {"imir 1, irot 1", {IMIRBox(1), IROTBox(1)}, {height, width}, [](std::uint64_t x, std::uint64_t y) { return std::make_pair(y, x); }},
        // 32x24 centred: from (16, 12).
        {"clap", {CLAPBox(32, 1, 24, 1)}, {32, 24}, [](std::uint64_t x, std::uint64_t y) { return std::make_pair(x + 16, y + 12); }},
        // Cut, then turned: the crop is of the stored picture.
        {"clap, irot 3", {CLAPBox(32, 1, 24, 1), IROTBox(3)}, {24, 32}, [](std::uint64_t x, std::uint64_t y) { return std::make_pair(16 + y, 12 + 23 - x); }},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        // Copying plain keeps its size, seed and lossless coding, so that any difference from the
        // reference can only come from the transforms.
        ImageFileOptions options = plain;
        options.transforms = entry.transforms;
        const Samples png = ReadPNG(Convert(scratch, MakeImageFile(options).writer, Converter::OutputFormat::PNG));
        // The sizes must be right before the loop, since it reads the PNG at positions taken from
        // the expected size.
        ASSERT_EQ(png.png.width, entry.size.width);
        ASSERT_EQ(png.png.height, entry.size.height);
        unsigned wrong = 0;
        for (std::uint64_t y = 0; y < entry.size.height; ++y)
            for (std::uint64_t x = 0; x < entry.size.width; ++x)
            {
                const auto source = entry.from(x, y);
                for (unsigned c = 0; c < 3; ++c)
                    wrong += png.At(x, y, c) != stored.At(source.first, source.second, c);
            }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(WideConversionTest, AnOverlaysTransformsApplyAsItsLayersArePlaced)
{
    // Layers cut at the canvas's edges, one blended by its alpha, on a fill that is not opaque;
    // the overlay turned, mirrored and cut. The result is the untransformed composition moved
    // pixel for pixel as the transforms say.
    ScratchDirectory scratch;
    OverlayOptions options;
    // The fill's alpha of 0x8000 is about one half, so with RGBA8 the composition's alpha has to
    // be moved along with its colours.
    options.fillRGBA = {0x2000, 0x9000, 0xE000, 0x8000};
    options.layers = {OverlayLayerSpec{32, 32, 1, {-8, -8}, false}, OverlayLayerSpec{48, 32, 2, {72, 40}, true},
                      OverlayLayerSpec{32, 16, 3, {30, 20}, true}};
    // The clap with offsets 7 and -5 cuts 60x40 out of 96x64 starting at (18 + 7, 12 - 5) = (25,
    // 7). In the last case the turn comes first, so the 33x50 cut is taken from a canvas of 64x96.
    const std::vector<std::vector<Bytes>> cases = {
        {IROTBox(1)}, {IROTBox(2)}, {IROTBox(3)}, {IMIRBox(0)}, {IMIRBox(1)}, {IROTBox(1), IMIRBox(0)}, {IMIRBox(1), IROTBox(3)},
        {CLAPBox(60, 1, 40, 1, 7, 1, -5, 1)}, {CLAPBox(60, 1, 40, 1, 7, 1, -5, 1), IROTBox(3), IMIRBox(1)}, {IROTBox(1), CLAPBox(33, 1, 50, 1)},
    };
    HEIC::FileOptions fileOptions;
    fileOptions.wideMode = true;
    // One layout with alpha and one without, at 4 and 6 bytes a pixel, so that moving pixels is
    // tried with different pixel sizes.
    for (const HEIC::PixelLayout pixels : {HEIC::PixelLayout::RGBA8, HEIC::PixelLayout::RGB16})
        for (std::size_t index = 0; index < std::size(cases); ++index)
        {
            SCOPED_TRACE(testing::Message() << "case " << index << ", " << HEIC::BytesPerPixel(pixels) << " bytes a pixel");
            options.transforms = cases[index];
            const std::string path = scratch / "overlay.heic";
            MakeOverlayFile(options).writer.Write(path);
            const HEIC::File file(Path(path), fileOptions);
            HEIC::WideComposition::Settings settings;
            settings.pixels = pixels;
            // Has to follow the layout: only RGBA8 has a channel to hold the alpha.
            settings.withAlpha = HEIC::HasAlpha(pixels);
            const HEIC::WideComposition::Image transformed = TessalumeTest::ComposeItem(file, 1, settings, HEIC::LogSink());
            // Changed only after the first composition. The second differs from it in this setting
            // alone and gives the canvas as stored, before any turn, mirroring or cut.
            settings.applyTransforms = false;
            const HEIC::WideComposition::Image stored = TessalumeTest::ComposeItem(file, 1, settings, HEIC::LogSink());

            // Planned from the size of the untransformed canvas, since the properties describe
            // steps starting from it. The plan gives the final size, the part that stays visible
            // and the orientation.
            const HEIC::ItemTransforms::Plan plan = HEIC::ItemTransforms::PlanFor(stored.size, file.GetItemTransforms(1));
            const unsigned bytes = HEIC::BytesPerPixel(pixels);
            std::vector<std::uint8_t> expected(plan.size.width * plan.size.height * bytes);
            // Moves the whole stored canvas in one piece. Both strides are in bytes, width times
            // bytes per pixel, as neither buffer has padding between its rows.
            HEIC::OrientedPlacement::Place(stored.data.data(), static_cast<std::ptrdiff_t>(stored.size.width * bytes), stored.size.width,
                                           stored.size.height, 0, 0, plan.visible, plan.orientation, bytes, expected.data(),
                                           static_cast<std::ptrdiff_t>(plan.size.width * bytes));
            EXPECT_EQ(transformed.size, plan.size);
            EXPECT_TRUE(transformed.data == expected);
        }
}

TEST(WideConversionTest, ALayerOfTilesWithTransformsOfItsOwnIsPlacedTileByTile)
{
    // A layer that is a grid of 32x32 tiles cut to 100x70, with transforms of its own, cut at
    // the canvas's edge, in an overlay with transforms: placed tile by tile when the overlay
    // names it once, and from a picture of it when it names it twice (at the same offset, which
    // for an opaque layer gives the same pixels).
    ScratchDirectory scratch;
    // None, a turn, a mirroring followed by a cut, and a cut followed by a turn: tile placement
    // has to respect the order within the layer before the overlay's own transforms come on top.
    const std::vector<std::vector<Bytes>> layerTransforms = {
        {}, {IROTBox(1)}, {IMIRBox(0), CLAPBox(61, 1, 41, 1, 3, 1, -2, 1)}, {CLAPBox(61, 1, 41, 1, 3, 1, -2, 1), IROTBox(3)}};
    const std::vector<std::vector<Bytes>> overlayTransforms = {{}, {IROTBox(1), IMIRBox(1)}};
    HEIC::FileOptions fileOptions;
    fileOptions.wideMode = true;
    for (std::size_t l = 0; l < layerTransforms.size(); ++l)
        for (std::size_t o = 0; o < overlayTransforms.size(); ++o)
        {
            SCOPED_TRACE(testing::Message() << "layer transforms " << l << ", overlay transforms " << o);
            // Filled in loop order: [0] and [1] are RGB8 and RGB16 with the layer named once, [2]
            // and [3] the same layouts with it named twice.
            std::vector<Bytes> composed;
            for (const std::size_t namings : {1u, 2u})
            {
                // Made anew for each pass, because the overlay's items and properties are added to
                // this fixture's own writer. 100x70 needs 4 by 3 tiles, of which the last column
                // shows 4 pixels and the last row 6.
                ImageFixture grid = GridImage(100, 70, 32, 32, 7);
                HEICWriter& writer = grid.writer;
                for (const Bytes& box : layerTransforms[l])
                    writer.Associate(grid.primaryID, writer.AddProperty(box), true);
                // The x offset of -7 cuts the layer's first seven columns. Turned by a quarter,
                // the layer is 100 rows high and, starting at row 9, also runs past the bottom of
                // the 90-row canvas.
                const std::vector<OverlayOffset> offsets(namings, OverlayOffset{-7, 9});
                const std::uint32_t overlay =
                    writer.AddItem("iovl", OverlayRecord({0x1000, 0x2000, 0x3000, 0xFFFF}, 120, 90, offsets), Storage::ItemDataBox);
                writer.Associate(overlay, writer.AddProperty(ISPEBox(120, 90)));
                for (const Bytes& box : overlayTransforms[o])
                    writer.Associate(overlay, writer.AddProperty(box), true);
                // Each reference pairs with the offset at the same position in the overlay's
                // record, so there must be as many references as offsets; both use namings.
                writer.AddReference("dimg", overlay, std::vector<std::uint32_t>(namings, grid.primaryID));
                writer.primaryItemID = overlay;
                const std::string path = scratch / "overlay.heic";
                writer.Write(path);
                const HEIC::File file(Path(path), fileOptions);
                for (const HEIC::PixelLayout pixels : {HEIC::PixelLayout::RGB8, HEIC::PixelLayout::RGB16})
                {
                    HEIC::WideComposition::Settings settings;
                    settings.pixels = pixels;
                    // More than one thread, so that tiles may finish in differing order without
                    // changing the result.
                    settings.threads = 3;
                    composed.push_back(TessalumeTest::ComposeItem(file, overlay, settings, HEIC::LogSink()).data);
                }
            }
            // Indices two apart have the same pixel layout, so only the way the layer was placed
            // differs between the two sides.
            EXPECT_TRUE(composed[2] == composed[0]);
            EXPECT_TRUE(composed[3] == composed[1]);
        }
}

// Compares the complete output files and not just decoded pixels, so a difference in anything else
// that is written to them fails as well.
TEST(WideConversionTest, PlainPhotosComeOutAsUnderTheStrictRules)
{
    // 8-bit 4:2:0 with a rotation takes the strict pipeline in the wide mode too: the same bytes.
    ScratchDirectory scratch;
    ImageFileOptions options;
    options.transforms = {IROTBox(1)};
    const ImageFile file = MakeImageFile(options);
    for (const Converter::OutputFormat format : {Converter::OutputFormat::JPEG, Converter::OutputFormat::PNG})
        EXPECT_EQ(ReadFile(Convert(scratch, file.writer, format, true, "wide")), ReadFile(Convert(scratch, file.writer, format, false, "strict")));
}

// Sets the area limit one pixel below the needed size, then exactly to it: the first has to be
// refused with its message, the second accepted, which fixes the limit as inclusive.
TEST(WideConversionTest, EverySizeOfTheStageGoesThroughTheLimits)
{
    ScratchDirectory scratch;
    const std::string overlayPath = scratch / "overlay.heic";
    MakeOverlayFile().writer.Write(overlayPath);
    ImageFileOptions alphaOptions;
    alphaOptions.alpha = true;
    const std::string alphaPath = scratch / "alpha.heic";
    MakeImageFile(alphaOptions).writer.Write(alphaPath);

    HEIC::FileOptions fileOptions;
    fileOptions.wideMode = true;
    HEIC::WideComposition::Settings settings;
    settings.pixels = HEIC::PixelLayout::RGBA8;
    settings.withAlpha = true;
    // The overlay's canvas (96x64) is refused before the layers are decoded.
    settings.limits.maxImageArea = 96 * 64 - 1;
    const HEIC::File overlay(Path(overlayPath), fileOptions);
    EXPECT_EQ(ErrorOf([&] { TessalumeTest::ComposeItem(overlay, overlay.GetPrimaryItemID(), settings, HEIC::LogSink()); }),
              "Image size 96x64 exceeds the limit of 6143 pixels");
    // The same open file is composed again after the refusal, with only the limit changed.
    settings.limits.maxImageArea = 96 * 64;
    EXPECT_NO_THROW(TessalumeTest::ComposeItem(overlay, overlay.GetPrimaryItemID(), settings, HEIC::LogSink()));

    // The image and its alpha plane (64x48 each).
    const HEIC::File alpha(Path(alphaPath), fileOptions);
    settings.limits.maxImageArea = 64 * 48 - 1;
    EXPECT_EQ(ErrorOf([&] { TessalumeTest::ComposeItem(alpha, alpha.GetPrimaryItemID(), settings, HEIC::LogSink()); }),
              "Image size 64x48 exceeds the limit of 3071 pixels");
    // The limit holds for each image by itself: colour and alpha have 3072 pixels each, 6144
    // together, and still pass a limit of 3072.
    settings.limits.maxImageArea = 64 * 48;
    const auto image = TessalumeTest::ComposeItem(alpha, alpha.GetPrimaryItemID(), settings, HEIC::LogSink());
    // RGBA8 without row padding: 64 * 48 * 4 = 12288 bytes.
    EXPECT_EQ(image.data.size(), 64u * 48 * 4);
}

TEST(WideConversionTest, GridsWithAlphaComposeTheSameOnAnyNumberOfThreads)
{
    // A grid cut at its right and bottom edges, with an alpha plane of its own: the wide stage.
    ScratchDirectory scratch;
    ImageFixture grid = GridImage(100, 70, 32, 32, 5);
    // The alpha is a single 100x70 picture while the colour comes in 32x32 tiles, so the two are
    // decoded in different pieces and have to meet at the right pixels.
    const RawPicture alpha = MakeTestPattern(100, 70, PixelFormat::Gray, 6);
    AddAlphaImage(grid.writer, grid.primaryID, EncodeHEVC(alpha, Lossless()));
    const std::string input = scratch / "grid.heic";
    grid.writer.Write(input);

    std::vector<Bytes> outputs;
    // One thread gives the reference that the runs with two and five have to match byte for byte.
    for (const unsigned threads : {1u, 2u, 5u})
    {
        Converter converter;
        converter.SetWideMode(true);
        converter.SetDecodingThreads(threads);
        const std::string output = scratch / ("grid" + std::to_string(threads) + ".png");
        converter.Convert(Path(input), Path(output), Converter::OutputFormat::PNG, 90, false);
        outputs.push_back(ReadFile(output));
    }
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);

    // Filled by hand rather than by ReadPNG, as the file's bytes are already in memory; channels
    // therefore has to be set here as well.
    Samples png;
    png.png = DecodePNGAsStored(outputs[0]);
    png.channels = 4;
    ASSERT_EQ(png.png.colorType, 6);
    ASSERT_EQ(png.png.width, 100u);
    ASSERT_EQ(png.png.height, 70u);
    unsigned wrong = 0;
    for (std::uint64_t y = 0; y < 70; ++y)
        for (std::uint64_t x = 0; x < 100; ++x)
        {
            // The fixture's stored pixels are packed RGB at the grid's cut size, 100 to a row. The
            // alpha needs no scaling, as 8-bit codes go into an 8-bit PNG unchanged.
            for (unsigned c = 0; c < 3; ++c)
                wrong += png.At(x, y, c) != grid.stored.pixels[(y * 100 + x) * 3 + c];
            wrong += png.At(x, y, 3) != RawAt(alpha, 0, x, y);
        }
    EXPECT_EQ(wrong, 0u);
}
