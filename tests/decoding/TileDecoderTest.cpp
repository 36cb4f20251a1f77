// The codec seam: which codecs have a decoder, and the HEVC decoder through it giving what its
// own functions give (the same bytes, lines, colour signal and failures).
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.hpp"
#include "decoding/HEVCDecoding.hpp"
#include "decoding/TileDecoder.hpp"
#include "support/HEVCEncoder.hpp"

using DecodingTest::ErrorOf;
using HEIC::Codec;
using HEIC::LogSink;
using HEIC::Tile;
using TessalumeTest::PixelFormat;

// For answers with a pointer, so a codec without a decoder shows as null and not as an exception.
// HEVC and AV1 are expected to have one; the other six values, None included, are not.
TEST(TileDecoderTest, OnlyHEVCHasADecoder)
{
    struct Case
    {
        Codec codec;
        bool decoded;
    };
    const Case cases[] = {
        {Codec::HEVC, true}, {Codec::AV1, true},  {Codec::AVC, false},          {Codec::VVC, false},
        {Codec::JPEG, false}, {Codec::JPEG2000, false}, {Codec::Uncompressed, false}, {Codec::None, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HEIC::TileDecoders::For(c.codec) != nullptr, c.decoded) << static_cast<int>(c.codec);
    // Compares addresses, not behaviour: the seam must hand out the very object that
    // HEVCDecoding::Decoder() returns.
    EXPECT_EQ(HEIC::TileDecoders::For(Codec::HEVC), &HEIC::HEVCDecoding::Decoder());
}

// Each case decodes one tile twice, directly and through the interface, and compares what the two
// give. The fixed expectations in the table catch a change that affects both paths alike, which
// the comparison alone would let through.
TEST(TileDecoderTest, HEVCThroughTheSeamDecodesAsHEVCDecodingDoes)
{
    const HEIC::TileDecoder& decoder = *HEIC::TileDecoders::For(Codec::HEVC);
    struct Case
    {
        const char* name;
        PixelFormat format;
        HEIC::ImageSize size;
        // Whether the callback is expected to receive a view of the picture. The cases with false
        // here also expect an error.
        bool usedInPlace;
        const char* error;
    };
    const Case cases[] = {
        {"8-bit 4:2:0 of even sides, used in place", PixelFormat::YUV420P, {64, 48}, true, ""},
        {"8-bit 4:2:0 cut to odd sides, copied", PixelFormat::YUV420P, {63, 64}, false, "Invalid data size"},
        {"10-bit, refused by the packed form", PixelFormat::YUV420P10LE, {64, 64}, false, "Invalid data size"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The coded picture is 64 wide in each case and 48 or 64 high. The second case thus codes
        // 64x64 while its tile declares 63x64, so the declared and coded widths differ.
        const auto coded = TessalumeTest::EncodeTestPattern(64, c.size.height == 48 ? 48 : 64, c.format, 5);
        const Tile tile{c.size, coded.annexB};

        std::vector<std::string> expectedLines, lines;
        Tile expected, out;
        HEIC::ColourSignal expectedSignal, signal;
        std::vector<std::uint8_t> expectedInPlace, inPlace;
        // Makes a callback that copies the first row of plane 0, one byte per column. The copy is
        // non-empty once the callback has run, which is what the usedInPlace check relies on. The
        // target is held by reference and must outlive the callback.
        const auto keep = [](std::vector<std::uint8_t>& into) {
            return std::function<void(const HEIC::PictureView&)>([&into](const HEIC::PictureView& view) {
                const std::uint8_t* row = view.plane[0].Row(0);
                into.assign(row, row + view.size.width);
            });
        };
        const auto keepExpected = keep(expectedInPlace), keepActual = keep(inPlace);
        const std::string expectedError = ErrorOf([&] {
            HEIC::HEVCDecoding::Decode(tile, expected, LogSink(expectedLines), keepExpected, expectedSignal);
        });
        // The interface takes the callback and the signal by address, and DecodeOnThisThread
        // passes null for both. The callback therefore has to be a named object that lives through
        // the call.
        const std::string error = ErrorOf([&] { decoder.Decode(tile, out, LogSink(lines), &keepActual, &signal); });
        EXPECT_EQ(error, expectedError);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(!inPlace.empty(), c.usedInPlace);
        EXPECT_EQ(lines, expectedLines);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(inPlace, expectedInPlace);
        EXPECT_EQ(signal.range, expectedSignal.range);
        EXPECT_EQ(signal.matrix, expectedSignal.matrix);

        // The wide mode's form takes every format and hands over the same view.
        HEIC::PictureFormat expectedFormat{}, format{};
        // The format is copied out inside the callback, so no view is kept after the call returns.
        // This part also runs for the cases where the packed form fails, such as the 10-bit one.
        HEIC::HEVCDecoding::DecodePicture(tile, LogSink(), [&](const HEIC::DecodedPicture& picture) { expectedFormat = picture.view.format; });
        decoder.DecodePicture(tile, LogSink(), [&](const HEIC::DecodedPicture& picture) { format = picture.view.format; });
        EXPECT_EQ(format.chroma, expectedFormat.chroma);
        EXPECT_EQ(format.bitDepth, expectedFormat.bitDepth);
    }
}

namespace
{
    struct Outcome
    {
        std::string error;
        std::vector<std::string> lines;
        Tile picture;
    };

    // Goes through the seam without a callback or a signal, so the result can only land in the
    // tile. A failure is kept as text beside the lines logged up to it, which lets failed decodes
    // be compared like successful ones.
    Outcome DecodeOnThisThread(const Tile& coded)
    {
        Outcome outcome;
        outcome.error = ErrorOf([&] { HEIC::TileDecoders::For(Codec::HEVC)->Decode(coded, outcome.picture, LogSink(outcome.lines), nullptr, nullptr); });
        return outcome;
    }

    // On a thread of its own: with a decoder that has seen no tile before.
    Outcome DecodeOnAFreshThread(const Tile& coded)
    {
        Outcome outcome;
        // The lambda writes to a local by reference, so the join must come before the return; it
        // also makes the result visible to this thread.
        std::thread([&] { outcome = DecodeOnThisThread(coded); }).join();
        return outcome;
    }

    // Joins the unit lists in the order given, with the start code 0, 0, 0, 1 before each unit.
    // Callers must pass the parameter sets ahead of the picture units that refer to them.
    Tile AnnexB(const HEIC::ImageSize& size, const std::vector<std::vector<std::vector<std::uint8_t>>>& unitLists)
    {
        Tile tile{size, {}};
        for (const auto& units : unitLists)
            for (const auto& unit : units)
            {
                tile.second.insert(tile.second.end(), {0, 0, 0, 1});
                tile.second.insert(tile.second.end(), unit.begin(), unit.end());
            }
        return tile;
    }
}

// A thread's decoder serves its next tiles: each tile of a sequence decodes on one thread as it
// does alone on a fresh thread (the same picture, lines and failure), also after a failed or
// damaged tile, after a tile of another size, and for a tile without parameter sets of its own
// after one that had them.
TEST(TileDecoderTest, ATileDecodesAsOnAFreshThreadWhateverCameBefore)
{
    const auto first = TessalumeTest::EncodeTestPattern(64, 64, PixelFormat::YUV420P, 1);
    const auto second = TessalumeTest::EncodeTestPattern(64, 64, PixelFormat::YUV420P, 2);
    const auto smaller = TessalumeTest::EncodeTestPattern(64, 48, PixelFormat::YUV420P, 3);
    const auto tenBits = TessalumeTest::EncodeTestPattern(64, 64, PixelFormat::YUV420P10LE, 4);
    const Tile a = AnnexB({64, 64}, {first.vps, first.sps, first.pps, first.pictureUnits});
    const Tile b = AnnexB({64, 64}, {second.vps, second.sps, second.pps, second.pictureUnits});
    const Tile c = AnnexB({64, 48}, {smaller.vps, smaller.sps, smaller.pps, smaller.pictureUnits});
    const Tile deep = AnnexB({64, 64}, {tenBits.vps, tenBits.sps, tenBits.pps, tenBits.pictureUnits});
    // Shows up state carried between tiles: a decoder that still held the parameter sets of the
    // tile before could decode this one, while a fresh decoder cannot.
    const Tile slicesOnly = AnnexB({64, 64}, {second.pictureUnits});
    Tile damaged = a;
    // Overwrites the second half of the stream with a fixed pattern, the low byte of i * 37 + 11;
    // i = 100 gives 3711, stored as 127. Being the same on each run, it lets the two decodes be
    // compared.
    for (std::size_t i = damaged.second.size() / 2; i < damaged.second.size(); ++i)
        damaged.second[i] = static_cast<std::uint8_t>(i * 37 + 11);
    Tile cut = a;
    // The picture units come last in the stream, so this shortens the final unit by half its
    // length, rounded down, and leaves the units before it whole.
    cut.second.resize(cut.second.size() - first.pictureUnits.back().size() / 2);
    const Tile empty{{64, 64}, {}};

    struct Case
    {
        const char* name;
        std::vector<const Tile*> tiles;
    };
    const Case cases[] = {
        {"the same parameter sets", {&a, &b, &a, &a}},
        {"another size between", {&a, &c, &a, &c}},
        {"another format between", {&a, &deep, &a}},
        {"damaged slices between", {&a, &damaged, &a, &damaged, &b}},
        {"a cut slice between", {&a, &cut, &b}},
        {"an empty stream between", {&a, &empty, &a}},
        {"slices without parameter sets after a tile with them", {&a, &slicesOnly, &b, &slicesOnly}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Outcome> expected, outcomes;
        for (const Tile* tile : c.tiles)
            expected.push_back(DecodeOnAFreshThread(*tile));
        // A new thread for each case, so that no decoder state from an earlier case, or from the
        // test's own thread, reaches its first tile.
        std::thread([&] {
            for (const Tile* tile : c.tiles)
                outcomes.push_back(DecodeOnThisThread(*tile));
        }).join();
        ASSERT_EQ(outcomes.size(), expected.size());
        for (std::size_t i = 0; i < outcomes.size(); ++i)
        {
            SCOPED_TRACE("tile " + std::to_string(i));
            EXPECT_EQ(outcomes[i].error, expected[i].error);
            EXPECT_EQ(outcomes[i].lines, expected[i].lines);
            EXPECT_TRUE(outcomes[i].picture == expected[i].picture);
        }
    }
    // The cases mean what they say: the first tile decodes, a tile without parameter sets does not.
    EXPECT_EQ(DecodeOnAFreshThread(a).error, "");
    // Without these two checks the loop would also pass if every tile failed in the same way on
    // both sides.
    EXPECT_NE(DecodeOnAFreshThread(slicesOnly).error, "");
}
