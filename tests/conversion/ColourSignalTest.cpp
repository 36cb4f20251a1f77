// The range and matrix of an image: from its nclx colour information, else from its
// streams' VUI, else limited-range BT.601; through PNG, through JPEG's YCbCr (interleaved or
// kept as 4:2:0 planes), for grids, thumbnails and several threads.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "support/ImageDecoding.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using HEIC::Path;
using namespace TessalumeTest;

namespace
{
    constexpr Converter::OutputFormat JPEG = Converter::OutputFormat::JPEG;
    constexpr Converter::OutputFormat PNG = Converter::OutputFormat::PNG;

    struct Signal
    {
        bool fullRange;
        int matrix;
    };

    // Textbook YCbCr to RGB, written out here on its own: normalised luma and colour
    // differences from the codes, then R' = Y' + 2(1 - Kr) Pr, B' = Y' + 2(1 - Kb) Pb and G'
    // from the luma equation.
    RGBImage Textbook(const YUV420Picture& picture, Signal signal)
    {
        double kr = 0.299, kb = 0.114;
        if (signal.matrix == 1)
            kr = 0.2126, kb = 0.0722;
        else if (signal.matrix == 9)
            kr = 0.2627, kb = 0.0593;
        const double yOffset = signal.fullRange ? 0 : 16, ySpan = signal.fullRange ? 255 : 219, cSpan = signal.fullRange ? 255 : 224;
        RGBImage image{picture.width, picture.height, Bytes(std::size_t(picture.width) * picture.height * 3)};
        const unsigned chromaWidth = (picture.width + 1) / 2;
        for (unsigned y = 0; y < picture.height; ++y)
            for (unsigned x = 0; x < picture.width; ++x)
            {
                const double luma = (picture.y[std::size_t(y) * picture.width + x] - yOffset) / ySpan;
                const double pb = (picture.cb[std::size_t(y / 2) * chromaWidth + x / 2] - 128.0) / cSpan;
                const double pr = (picture.cr[std::size_t(y / 2) * chromaWidth + x / 2] - 128.0) / cSpan;
                const double r = luma + 2 * (1 - kr) * pr;
                const double b = luma + 2 * (1 - kb) * pb;
                const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
                std::uint8_t* pixel = &image.pixels[(std::size_t(y) * picture.width + x) * 3];
                pixel[0] = ClampToByte(255 * r);
                pixel[1] = ClampToByte(255 * g);
                pixel[2] = ClampToByte(255 * b);
            }
        return image;
    }

    // What a correct conversion gives: the textbook formula, or for full-range BT.601 the
    // converter's classic three-decimal one, byte for byte.
    RGBImage Expected(const YUV420Picture& picture, Signal signal)
    {
        const bool classic = signal.fullRange && signal.matrix != 1 && signal.matrix != 9;
        return classic ? ToRGB(picture) : Textbook(picture, signal);
    }

    EncodeOptions WithVUI(Signal signal)
    {
        EncodeOptions options = Lossless();
        options.fullRange = signal.fullRange;
        options.matrix = signal.matrix;
        return options;
    }

    struct Case
    {
        const char* what;
        Signal vui;
        std::optional<Signal> nclx;  // on the primary item
        bool grid;
    };

    Signal Effective(const Case& c) { return c.nclx ? *c.nclx : c.vui; }

    const Case cases[] = {
        {"VUI full range, no matrix", {true, 2}, std::nullopt, false},
        {"VUI limited range, no matrix", {false, 2}, std::nullopt, false},
        {"VUI limited range BT.601 (5)", {false, 5}, std::nullopt, false},
        {"VUI limited range BT.601 (6)", {false, 6}, std::nullopt, false},
        {"VUI limited range BT.709", {false, 1}, std::nullopt, false},
        {"VUI full range BT.709", {true, 1}, std::nullopt, false},
        {"VUI limited range BT.2020", {false, 9}, std::nullopt, false},
        {"VUI full range BT.2020", {true, 9}, std::nullopt, false},
        {"nclx full range BT.601 over a limited BT.709 VUI", {false, 1}, Signal{true, 6}, false},
        {"nclx limited range BT.709 over a full-range VUI", {true, 2}, Signal{false, 1}, false},
        {"nclx unspecified matrix, full range", {false, 9}, Signal{true, 2}, false},
        {"grid, VUI limited range", {false, 2}, std::nullopt, true},
        {"grid, VUI full range BT.709", {true, 1}, std::nullopt, true},
        {"grid, nclx limited range BT.2020", {true, 2}, Signal{false, 9}, true},
    };

    // Flat 16x16 patches of twelve colours, saturated ones, greys and luma beyond nominal black
    // and white among them, so that a JPEG of quality 100 keeps each patch's inside within a
    // level or two.
    YUV420Picture PatchPattern(unsigned width, unsigned height)
    {
        static const std::uint8_t colours[12][3] = {
            {16, 128, 128}, {235, 128, 128}, {126, 128, 128}, {63, 102, 240}, {173, 42, 26},  {32, 240, 118},
            {200, 60, 200}, {90, 200, 60},  {150, 150, 90}, {40, 180, 170}, {250, 100, 140}, {5, 140, 110},
        };
        YUV420Picture picture;
        picture.width = width;
        picture.height = height;
        const unsigned cw = (width + 1) / 2, ch = (height + 1) / 2;
        const auto colour = [&](unsigned x, unsigned y) { return colours[((y / 16) * (width / 16) + x / 16) % 12]; };
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                picture.y.push_back(colour(x, y)[0]);
        for (unsigned y = 0; y < ch; ++y)
            for (unsigned x = 0; x < cw; ++x)
            {
                picture.cb.push_back(colour(2 * x, 2 * y)[1]);
                picture.cr.push_back(colour(2 * x, 2 * y)[2]);
            }
        return picture;
    }

    // The largest difference inside the patches, two pixels away from their edges.
    int PatchDifference(const Bytes& a, const Bytes& b, unsigned width, unsigned height)
    {
        int worst = 0;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
            {
                if (x % 16 < 2 || x % 16 > 13 || y % 16 < 2 || y % 16 > 13)
                    continue;
                for (unsigned c = 0; c < 3; ++c)
                {
                    const std::size_t i = 3 * (std::size_t(y) * width + x) + c;
                    worst = std::max(worst, std::abs(a[i] - b[i]));
                }
            }
        return worst;
    }

    struct Built
    {
        HEICWriter writer;
        RGBImage expected;
    };

    // A 64x48 image, or a 100x70 grid of 32x32 tiles; with an ICC profile, so that JPEG takes
    // the YCbCr path.
    Built Build(const Case& c, bool iccProfile, bool smooth = false)
    {
        Built built;
        HEICWriter& writer = built.writer;
        std::uint32_t primary = 0;
        if (!c.grid)
        {
            const YUV420Picture picture = smooth ? PatchPattern(64, 48) : MakeTestPattern(64, 48, 3);
            primary = writer.AddHEVCItem(EncodeHEVC(picture, WithVUI(c.vui)));
            built.expected = Expected(picture, Effective(c));
        }
        else
        {
            const unsigned width = 100, height = 70, tile = 32, columns = 4, rows = 3;
            const YUV420Picture pattern = smooth ? PatchPattern(columns * tile, rows * tile) : MakeTestPattern(columns * tile, rows * tile, 4);
            std::vector<EncodedPicture> tiles;
            for (unsigned row = 0; row < rows; ++row)
                for (unsigned column = 0; column < columns; ++column)
                    tiles.push_back(EncodeHEVC(CropPicture(pattern, column * tile, row * tile, tile, tile), WithVUI(c.vui)));
            const std::uint16_t hvcc = writer.AddProperty(HVCCBox(tiles.front()));
            const std::uint16_t ispe = writer.AddProperty(ISPEBox(tile, tile));
            primary = writer.AddItem("grid", GridRecord(rows, columns, width, height), Storage::ItemDataBox);
            writer.Associate(primary, writer.AddProperty(ISPEBox(width, height)));
            std::vector<std::uint32_t> ids;
            for (const EncodedPicture& coded : tiles)
            {
                const std::uint32_t id = writer.AddItem("hvc1", coded.ItemData());
                writer.Item(id).hidden = true;
                writer.Associate(id, hvcc, true);
                writer.Associate(id, ispe);
                ids.push_back(id);
            }
            writer.AddReference("dimg", primary, ids);
            built.expected = Crop(Expected(pattern, Effective(c)), width, height);
        }
        if (iccProfile)
            writer.Associate(primary, writer.AddProperty(ColrICCBox(MakeICCProfile(300))));
        if (c.nclx)
            writer.Associate(primary, writer.AddProperty(ColrNCLXBox(1, 13, static_cast<std::uint16_t>(c.nclx->matrix), c.nclx->fullRange)));
        writer.primaryItemID = primary;
        return built;
    }

    // Equal but for a rare sample one level off, where the textbook's rounding and the
    // converter's meet at a half.
    void ExpectMatch(const Bytes& actual, const RGBImage& expected, bool exact)
    {
        ASSERT_EQ(actual.size(), expected.pixels.size());
        if (exact)
        {
            EXPECT_EQ(actual, expected.pixels);
            return;
        }
        std::size_t off = 0;
        for (std::size_t i = 0; i < actual.size(); ++i)
            if (actual[i] != expected.pixels[i])
            {
                ++off;
                ASSERT_LE(std::abs(actual[i] - expected.pixels[i]), 1) << "sample " << i;
            }
        EXPECT_LE(off, actual.size() / 1000 + 1);
    }

    Bytes Convert(const Built& built, ScratchDirectory& scratch, Converter::OutputFormat format, unsigned threads, bool keepEXIF = false)
    {
        built.writer.Write(scratch / "photo.heic");
        Converter converter;
        converter.SetDecodingThreads(threads);
        const std::string output = scratch / (format == PNG ? "photo.png" : "photo.jpg");
        converter.Convert(Path(scratch / "photo.heic"), Path(output), format, 100, keepEXIF);
        return ReadFileBytes(output);
    }
}

TEST(ColourSignal, PNGFollowsTheItemsSignalOnOneAndFourThreads)
{
    for (const Case& c : cases)
        for (unsigned threads : {1u, 4u})
        {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            ScratchDirectory scratch;
            const Built built = Build(c, false);
            const DecodedPNG png = DecodePNG(Convert(built, scratch, PNG, threads));
            const Signal signal = Effective(c);
            ExpectMatch(png.pixels, built.expected, signal.fullRange && signal.matrix != 1 && signal.matrix != 9);
        }
}

// JPEG's own YCbCr is full-range BT.601: samples of any other signal are mapped to it, so the
// decoded JPEG shows the PNG's colours, whether the samples went through interleaved pixels
// (EXIF kept) or stayed 4:2:0 planes (turned upright, one or more threads).
TEST(ColourSignal, JPEGOfYCbCrShowsThePNGsColoursOnOneAndFourThreads)
{
    for (const Case& c : cases)
        for (const bool keepEXIF : {false, true})
            for (unsigned threads : {1u, 4u})
            {
                SCOPED_TRACE(std::string(c.what) + (keepEXIF ? ", EXIF kept" : "") + ", threads " + std::to_string(threads));
                ScratchDirectory scratch;
                const Built built = Build(c, true, true);
                const DecodedJPEG jpeg = DecodeJPEG(Convert(built, scratch, JPEG, threads, keepEXIF));
                ASSERT_EQ(jpeg.pixels.size(), built.expected.pixels.size());
                // Inside flat patches JPEG of quality 100 loses at most a level or two, its own
                // decoder's rounding. Samples left unmapped would be 8 to 20 levels off.
                EXPECT_LE(PatchDifference(jpeg.pixels, built.expected.pixels, built.expected.width, built.expected.height), 2);
            }
}

// Samples that need no mapping keep today's JPEG bytes: a full-range BT.601 image with an ICC
// profile gives the same file through planes as through interleaved pixels, and its decoded
// YCbCr samples are the stored ones.
TEST(ColourSignal, FullRangeBT601JPEGKeepsItsSamples)
{
    const Case c{"full range", {true, 6}, std::nullopt, false};
    ScratchDirectory scratch;
    const Built built = Build(c, true);
    const Bytes planes = Convert(built, scratch, JPEG, 1, false);
    const Bytes interleaved = Convert(built, scratch, JPEG, 1, true);
    EXPECT_EQ(DecodeJPEG(planes, JPEGOutput::YCbCr).pixels, DecodeJPEG(interleaved, JPEGOutput::YCbCr).pixels);
}

// A thumbnail converts by its own item's signal, not by the primary image's.
TEST(ColourSignal, ThumbnailsTakeTheirOwnSignal)
{
    struct ThumbnailCase
    {
        const char* what;
        Signal vui;
        std::optional<Signal> nclx;
    };
    const ThumbnailCase thumbnails[] = {
        {"limited range BT.709 VUI", {false, 1}, std::nullopt},
        {"full range VUI", {true, 2}, std::nullopt},
        {"nclx limited range over a full-range VUI", {true, 2}, Signal{false, 6}},
    };
    for (const ThumbnailCase& t : thumbnails)
    {
        SCOPED_TRACE(t.what);
        // The primary image says the opposite of what the thumbnail says.
        const Case primary{"primary", {!t.vui.fullRange, 9}, Signal{!(t.nclx ? *t.nclx : t.vui).fullRange, 9}, false};
        Built built = Build(primary, false);
        const YUV420Picture picture = MakeTestPattern(32, 24, 8);
        const std::uint32_t id = built.writer.AddHEVCItem(EncodeHEVC(picture, WithVUI(t.vui)));
        if (t.nclx)
            built.writer.Associate(id, built.writer.AddProperty(ColrNCLXBox(1, 13, static_cast<std::uint16_t>(t.nclx->matrix), t.nclx->fullRange)));
        built.writer.AddReference("thmb", id, {built.writer.primaryItemID});
        ScratchDirectory scratch;
        built.writer.Write(scratch / "photo.heic");
        Converter().ExtractThumbnail(Path(scratch / "photo.heic"), Path(scratch / "thumb.png"), PNG, 90);
        const Signal signal = t.nclx ? *t.nclx : t.vui;
        ExpectMatch(DecodePNG(ReadFileBytes(scratch / "thumb.png")).pixels, Expected(picture, signal),
                    signal.fullRange && signal.matrix != 1 && signal.matrix != 9);
    }
}
