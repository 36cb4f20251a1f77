// The codec seam: which codecs have a decoder, and the HEVC decoder through it giving what its
// own functions give (the same bytes, lines, colour signal and failures).
#include <string>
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
    EXPECT_EQ(HEIC::TileDecoders::For(Codec::HEVC), &HEIC::HEVCDecoding::Decoder());
}

TEST(TileDecoderTest, HEVCThroughTheSeamDecodesAsHEVCDecodingDoes)
{
    const HEIC::TileDecoder& decoder = *HEIC::TileDecoders::For(Codec::HEVC);
    struct Case
    {
        const char* name;
        PixelFormat format;
        HEIC::ImageSize size;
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
        const auto coded = TessalumeTest::EncodeTestPattern(64, c.size.height == 48 ? 48 : 64, c.format, 5);
        const Tile tile{c.size, coded.annexB};

        std::vector<std::string> expectedLines, lines;
        Tile expected, out;
        HEIC::ColourSignal expectedSignal, signal;
        std::vector<std::uint8_t> expectedInPlace, inPlace;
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
        HEIC::HEVCDecoding::DecodePicture(tile, LogSink(), [&](const HEIC::DecodedPicture& picture) { expectedFormat = picture.view.format; });
        decoder.DecodePicture(tile, LogSink(), [&](const HEIC::DecodedPicture& picture) { format = picture.view.format; });
        EXPECT_EQ(format.chroma, expectedFormat.chroma);
        EXPECT_EQ(format.bitDepth, expectedFormat.bitDepth);
    }
}
