// The wide mode's decoding: every planar format of the HEVC decoder handed out in place, with
// its format, cut to the declared size, and the stream's colour signal.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.hpp"
#include "decoding/PixelFormats.hpp"
#include "decoding/HEVCDecoding.hpp"
#include "support/HEVCEncoder.hpp"

// The FFmpeg headers carry no C++ linkage guard of their own, so C++ code includes them in such a
// block.
extern "C"
{
#include <libavutil/pixfmt.h>
}

using DecodingTest::CaptureLog;
using DecodingTest::ErrorOf;
using HEIC::ChromaFormat;
using HEIC::ImageSize;
using HEIC::PictureFormat;
using HEIC::SampleRange;
using HEIC::LogSink;
using HEIC::Tile;
using HEIC::HEVCDecoding::DecodedPicture;
using TessalumeTest::Bytes;
using TessalumeTest::EncodeOptions;
using TessalumeTest::PixelFormat;

namespace
{
    // Pairs the encoder's name for a sample layout with the chroma format and depth that the
    // decoder must report for it.
    struct FormatCase
    {
        PixelFormat encoded;
        ChromaFormat chroma;
        unsigned bitDepth;
    };

    // Four chroma layouts at 8, 10 and 12 bits each; a new supported format belongs here to be
    // covered by the round trip.
    const FormatCase formatCases[] = {
        {PixelFormat::Gray, ChromaFormat::Monochrome, 8},      {PixelFormat::Gray10LE, ChromaFormat::Monochrome, 10},
        {PixelFormat::Gray12LE, ChromaFormat::Monochrome, 12}, {PixelFormat::YUV420P, ChromaFormat::YUV420, 8},
        {PixelFormat::YUV420P10LE, ChromaFormat::YUV420, 10},  {PixelFormat::YUV420P12LE, ChromaFormat::YUV420, 12},
        {PixelFormat::YUV422P, ChromaFormat::YUV422, 8},       {PixelFormat::YUV422P10LE, ChromaFormat::YUV422, 10},
        {PixelFormat::YUV422P12LE, ChromaFormat::YUV422, 12},  {PixelFormat::YUV444P, ChromaFormat::YUV444, 8},
        {PixelFormat::YUV444P10LE, ChromaFormat::YUV444, 10},  {PixelFormat::YUV444P12LE, ChromaFormat::YUV444, 12},
    };

    // Without loss the decoded samples equal the encoder's input, which is what lets the tests
    // compare bytes instead of allowing an error.
    EncodeOptions Lossless(bool fullRange = true)
    {
        EncodeOptions options;
        options.lossless = true;
        options.fullRange = fullRange;
        return options;
    }

    // The view's samples of one plane, rows packed, as the encoder was given them.
    Bytes PlaneBytes(const HEIC::PictureView& view, unsigned index)
    {
        // Counts only the samples. The decoder's rows may be longer than this, so each is located
        // by Row and the padding is left out.
        const std::size_t rowBytes = view.PlaneWidth(index) * view.format.BytesPerSample();
        Bytes bytes;
        for (std::uint64_t y = 0; y < view.PlaneHeight(index); ++y)
        {
            const std::uint8_t* row = view.plane[index].Row(y);
            bytes.insert(bytes.end(), row, row + rowBytes);
        }
        return bytes;
    }

    // A copy of what the callback was shown, so that the checks can run after the decoder has
    // returned and need not rely on its view any longer.
    struct Result
    {
        PictureFormat format;
        ImageSize size;
        HEIC::ColourSignal signal;
        std::vector<Bytes> planes;
    };

    Result Decode(const Tile& tile)
    {
        Result result;
        // Tells an empty result from a callback that never ran. When DecodePicture throws, the
        // exception leaves this function before the check, so ErrorOf can read its message.
        bool called = false;
        HEIC::HEVCDecoding::DecodePicture(tile, LogSink(), [&](const DecodedPicture& picture) {
            called = true;
            result.format = picture.view.format;
            result.size = picture.view.size;
            result.signal = picture.streamSignal;
            for (unsigned i = 0; i < picture.view.format.PlaneCount(); ++i)
                result.planes.push_back(PlaneBytes(picture.view, i));
        });
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
        // return one.
        EXPECT_TRUE(called);
        return result;
    }
}

TEST(PictureDecodingTest, EveryFormatDecodesInPlaceToTheEncodedSamples)
{
    // Neither side of 30 x 100 is a multiple of 8, so the stream is coded larger and cropped; 64 x
    // 48 needs no cropping. Both must give back the exact input.
    for (const FormatCase& entry : formatCases)
        for (const ImageSize size : {ImageSize{64, 48}, ImageSize{30, 100}})
        {
            SCOPED_TRACE(std::to_string(entry.bitDepth) + " bits, chroma " + std::to_string(int(entry.chroma)) + ", " +
                         std::to_string(size.width) + "x" + std::to_string(size.height));
            const auto raw = TessalumeTest::MakeTestPattern(unsigned(size.width), unsigned(size.height), entry.encoded, 11);
            const auto coded = TessalumeTest::EncodeHEVC(raw, Lossless());
            const Result result = Decode(Tile{size, coded.annexB});
            EXPECT_EQ(result.format.chroma, entry.chroma);
            EXPECT_EQ(result.format.bitDepth, entry.bitDepth);
            EXPECT_EQ(result.size, size);
            // Stops here on a wrong plane count, because the loop below indexes the result by the
            // input's planes.
            ASSERT_EQ(result.planes.size(), raw.planes.size());
            for (std::size_t i = 0; i < raw.planes.size(); ++i)
                EXPECT_EQ(result.planes[i], raw.planes[i]) << "plane " << i;
        }
}

TEST(PictureDecodingTest, LogsAsTheStrictDecoderDoes)
{
    const auto coded = TessalumeTest::EncodeTestPattern(64, 64, PixelFormat::YUV420P10LE, 2);
    const Tile tile{{64, 64}, coded.annexB};
    // The picture itself is ignored; only the lines that reach the Task while decoding matter.
    const auto lines = CaptureLog([&] { HEIC::HEVCDecoding::DecodePicture(tile, LogSink(), [](const DecodedPicture&) {}); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Initializing the H265 codec - Packet size is " + std::to_string(tile.second.size()) + " bytes");
    // 4:2:0 has one and a half samples a pixel, so at two bytes each a pixel takes 3 bytes and the
    // picture 12288.
    EXPECT_EQ(lines[1], "Decoded size is " + std::to_string(64 * 64 * 3) + " bytes");  // two bytes a sample
}

TEST(PictureDecodingTest, LargerPicturesAreCutToTheDeclaredSizeAndSmallerOnesFail)
{
    const auto raw = TessalumeTest::MakeTestPattern(64, 64, PixelFormat::YUV444P, 3);
    const auto coded = TessalumeTest::EncodeHEVC(raw, Lossless());

    // Odd sides smaller than the coded 64 x 64. The declared size decides what is handed out, not
    // the stream's.
    const Result cut = Decode(Tile{{29, 61}, coded.annexB});
    EXPECT_EQ(cut.size, (ImageSize{29, 61}));
    ASSERT_EQ(cut.planes.size(), 3u);
    // The cut keeps the top left corner: row y starts at 29y in the result and at 64y in the
    // input. With 4:4:4 the chroma plane is as wide as the picture, so plane 1 shows that chroma
    // is cut as well.
    for (std::uint64_t y = 0; y < 61; ++y)
        EXPECT_EQ(0, std::memcmp(cut.planes[1].data() + y * 29, raw.planes[1].data() + y * 64, 29)) << "row " << y;

    // One side too large is enough to fail, by as little as a single row.
    for (const ImageSize larger : {ImageSize{66, 64}, ImageSize{64, 65}})
        EXPECT_EQ(ErrorOf([&] { Decode(Tile{larger, coded.annexB}); }), "Invalid data size");
}

TEST(PictureDecodingTest, StrictDecodingStillRefusesWhatTheWideModeTakes)
{
    // One format each for missing chroma, greater depth, and both fuller chroma and greater depth.
    // The declared size equals the coded one, so the refusal comes from the format.
    for (const PixelFormat format : {PixelFormat::Gray, PixelFormat::YUV420P10LE, PixelFormat::YUV444P12LE})
    {
        const auto coded = TessalumeTest::EncodeTestPattern(64, 64, format, 4);
        Tile out;
        EXPECT_EQ(ErrorOf([&] { HEIC::HEVCDecoding::Decode(Tile{{64, 64}, coded.annexB}, out, LogSink()); }), "Invalid data size");
    }
}

TEST(PictureDecodingTest, StreamSignalFollowsTheVUI)
{
    for (const bool fullRange : {true, false})
    {
        const auto coded = TessalumeTest::EncodeHEVC(TessalumeTest::MakeTestPattern(32, 32, PixelFormat::YUV420P, 1), Lossless(fullRange));
        const Result result = Decode(Tile{{32, 32}, coded.annexB});
        EXPECT_EQ(result.signal.range, fullRange ? SampleRange::Full : SampleRange::Limited);
        EXPECT_EQ(result.signal.matrix, 2);  // the encoder writes no matrix: unspecified
    }
    // A matrix that is written to the stream must come back as the same number, without being
    // mapped to another.
    for (const int matrix : {1, 5, 6, 9})
    {
        EncodeOptions options = Lossless(false);
        options.matrix = matrix;
        const auto coded = TessalumeTest::EncodeHEVC(TessalumeTest::MakeTestPattern(32, 32, PixelFormat::YUV420P, 1), options);
        const Result result = Decode(Tile{{32, 32}, coded.annexB});
        EXPECT_EQ(result.signal.range, SampleRange::Limited);
        EXPECT_EQ(result.signal.matrix, matrix);
    }
}

TEST(PictureDecodingTest, LibraryFailuresKeepTheirMessages)
{
    const Tile garbage{{64, 64}, DecodingTest::RandomBytes(300, 5)};
    // Which of the two steps rejects the random bytes is up to libavcodec, so either message will
    // do. Searching backwards from position 0 matches only at the start, as what follows the
    // prefix is the library's own text.
    const std::string message = ErrorOf([&] { Decode(garbage); });
    EXPECT_TRUE(message.rfind("Error sending an AV packet", 0) == 0 || message.rfind("Error receiving an AV frame", 0) == 0) << message;
}

TEST(PixelFormatsTest, TakesThePlanarYUVFormatsAndNothingElse)
{
    PictureFormat format;
    ASSERT_TRUE(HEIC::PixelFormats::FromLibAVCodec(AV_PIX_FMT_GRAY12, format));
    EXPECT_EQ(format, (PictureFormat{ChromaFormat::Monochrome, 12}));
    // The J formats are FFmpeg's full-range twins of the plain ones. They map to the same chroma
    // and depth, as a PictureFormat says nothing of range.
    ASSERT_TRUE(HEIC::PixelFormats::FromLibAVCodec(AV_PIX_FMT_YUVJ422P, format));
    EXPECT_EQ(format, (PictureFormat{ChromaFormat::YUV422, 8}));
    // In turn: planar but RGB, interleaved RGB, too deep, chroma interleaved in one plane, and no
    // format at all.
    for (const AVPixelFormat other : {AV_PIX_FMT_GBRP, AV_PIX_FMT_RGB24, AV_PIX_FMT_YUV420P16, AV_PIX_FMT_NV12, AV_PIX_FMT_NONE})
        EXPECT_FALSE(HEIC::PixelFormats::FromLibAVCodec(other, format)) << HEIC::PixelFormats::Name(other);
    EXPECT_EQ(HEIC::PixelFormats::Name(AV_PIX_FMT_GBRP), "gbrp");
}
