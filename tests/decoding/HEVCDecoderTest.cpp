/*
 * Decodes small HEVC tiles made by the test encoder and compares the result with the samples that
 * went in. TileStream lays the coded units out as one byte stream, a Tile pairs it with a declared
 * size, and Planes gives the bytes that a lossless decode must return. For failures, ErrorOf
 * yields the exception's text, or an empty string when nothing was thrown, and CaptureLog yields
 * the logged lines. Output tiles often start with stale content, because a failed decode has to
 * leave them cleared. Seeds are fixed, so patterns and damage repeat from run to run.
 */
#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.hpp"
#include "Tessalume/HEVCDecoder.hpp"
#include "decoding/LibAVCodec.hpp"
#include "support/HEVCEncoder.hpp"

using DecodingTest::CaptureLog;
using DecodingTest::ErrorOf;
using DecodingTest::RandomBytes;
using HEIC::HEVCDecoder;
using HEIC::ImageSize;
using HEIC::Tile;
using TessalumeTest::Bytes;
using TessalumeTest::EncodedPicture;
using TessalumeTest::EncodeOptions;
using TessalumeTest::PixelFormat;

namespace
{
    // A tile stream laid out as tile extraction lays it out: parameter sets and the first unit
    // after 4-byte start codes, every other unit after a 3-byte one.
    Bytes TileStream(const EncodedPicture& coded)
    {
        Bytes stream;
        auto append = [&stream](const Bytes& unit) {
            const unsigned type = TessalumeTest::NALUnitType(unit);
            // Types 32, 33 and 34 are the video, sequence and picture parameter sets. The extra
            // zero lengthens the 3-byte start code to four bytes. The check for an empty stream
            // covers a picture without parameter sets, whose first unit is a slice.
            if (stream.empty() || type == 32 || type == 33 || type == 34)
                stream.push_back(0);
            stream.insert(stream.end(), {0, 0, 1});
            stream.insert(stream.end(), unit.begin(), unit.end());
        };
        // The order matters: the sequence set refers to the video set, the picture set to the
        // sequence set, and slices to the picture set, so each must come before its user.
        for (const auto* units : {&coded.vps, &coded.sps, &coded.pps, &coded.pictureUnits})
            for (const Bytes& unit : *units)
                append(unit);
        return stream;
    }

    // Y, Cb and Cr follow one another without padding, the layout of the decoder's output, so
    // whole vectors can be compared.
    Bytes Planes(const TessalumeTest::YUV420Picture& picture)
    {
        Bytes planes = picture.y;
        planes.insert(planes.end(), picture.cb.begin(), picture.cb.end());
        planes.insert(planes.end(), picture.cr.begin(), picture.cr.end());
        return planes;
    }

    // Lossless coding lets a test demand equal bytes where lossy coding allows closeness at best.
    EncodeOptions Lossless()
    {
        EncodeOptions options;
        options.lossless = true;
        return options;
    }

    // The declared size equals the coded one here. Tests that need a mismatch keep the stream and
    // put another size beside it.
    Tile EncodedTile(unsigned width, unsigned height, PixelFormat format = PixelFormat::YUV420P, std::uint32_t seed = 1,
                     const EncodeOptions& options = EncodeOptions())
    {
        const EncodedPicture coded = TessalumeTest::EncodeTestPattern(width, height, format, seed, options);
        return Tile{{width, height}, TileStream(coded)};
    }

    // What a failure must look like: one of the decoder's messages with the library's text.
    bool IsLibraryMessage(const std::string& message)
    {
        // Matches "Error sending an AV packet: End of file (-541478725)" but not "Invalid data
        // size", so a test can tell a failure inside the library from a refusal of the decoded
        // size.
        static const std::regex form("(Error sending an AV packet|Error receiving an AV frame): .+ \\(-?[0-9]+\\)");
        return std::regex_match(message, form);
    }

    // Threads of this process, or -1 where /proc is not there.
    int ThreadCount()
    {
        DIR* tasks = opendir("/proc/self/task");
        if (tasks == nullptr)
            return -1;
        int count = 0;
        // The directory has one numeric entry per thread; the check on the first character leaves
        // out "." and "..".
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
        return count;
    }

}

TEST(HEVCDecoderTest, LosslessTilesDecodeToTheEncodedSamples)
{
    // The sizes that are not square would expose swapped width and height.
    const ImageSize sizes[] = {{64, 64}, {128, 96}, {48, 160}, {512, 512}};
    std::uint32_t seed = 5;
    for (const ImageSize& size : sizes)
    {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const auto picture = TessalumeTest::MakeTestPattern(unsigned(size.width), unsigned(size.height), seed++);
        const Tile in{size, TileStream(TessalumeTest::EncodeHEVC(picture, Lossless()))};
        // Starts with a wrong size and stray bytes, which the decode must replace and not append
        // to.
        Tile out{{1, 1}, {1, 2, 3}};
        HEVCDecoder().Decode(in, out);
        EXPECT_EQ(out.first, size);
        EXPECT_EQ(out.second, Planes(picture));
    }
}

TEST(HEVCDecoderTest, LossyTilesDecodeCloseToTheEncodedSamples)
{
    const auto picture = TessalumeTest::MakeTestPattern(128, 128, 9);
    const Tile in{{128, 128}, TileStream(TessalumeTest::EncodeHEVC(picture))};
    Tile out;
    HEVCDecoder().Decode(in, out);
    const Bytes expected = Planes(picture);
    // The loop below indexes both vectors by the expected length, so unequal sizes must stop the
    // test first.
    ASSERT_EQ(out.second.size(), expected.size());
    std::uint64_t totalError = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        totalError += static_cast<std::uint64_t>(std::abs(int(out.second[i]) - int(expected[i])));
    // This is the mean absolute error per byte. The picture has 128 * 128 * 3 / 2 = 24576 bytes,
    // so the errors may add up to less than 73728.
    EXPECT_LT(double(totalError) / double(expected.size()), 3.0);
}

TEST(HEVCDecoderTest, EncoderStreamAsWrittenDecodesToo)
{
    const auto picture = TessalumeTest::MakeTestPattern(64, 32, 4);
    // Takes the encoder's own byte stream, without the start-code layout that TileStream applies.
    const Tile in{{64, 32}, TessalumeTest::EncodeHEVC(picture, Lossless()).annexB};
    Tile out;
    HEVCDecoder().Decode(in, out);
    EXPECT_EQ(out.second, Planes(picture));
}

TEST(HEVCDecoderTaskTest, FiveHundredTwelveSquareTileLogsAndSizes)
{
    const Tile in = EncodedTile(512, 512, PixelFormat::YUV420P, 3);
    Tile out;
    const std::vector<std::string> lines = CaptureLog([&] { HEVCDecoder().Decode(in, out); });
    // The whole list is compared, so an additional line or another order fails too.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Initializing the H265 codec - Packet size is " + std::to_string(in.second.size()) + " bytes",
                         "Decoded size is 393216 bytes",
                     }));
    EXPECT_EQ(out.first, (ImageSize{512, 512}));
    EXPECT_EQ(out.second.size(), 393216u);  // 262144 Y + 65536 Cb + 65536 Cr
}

TEST(HEVCDecoderTaskTest, DecodesWithoutThreadsOfItsOwn)
{
    if (ThreadCount() < 0)
        GTEST_SKIP() << "no /proc/self/task";
    // Encoded before the task exists, so threads that the encoder may use cannot start between the
    // two counts.
    const Tile in = EncodedTile(512, 512, PixelFormat::YUV420P, 4);
    // Counted from inside the log callback: before the codec context exists, and while it is
    // open with the picture decoded.
    std::vector<int> threads;
    // The count is taken in the task's log callback, so the decode has to run inside a task.
    HEIC::Task task([&] {
        Tile out;
        HEVCDecoder().Decode(in, out);
    });
    task.SetLogMessageCallback([&threads](const std::string&) { threads.push_back(ThreadCount()); });
    task.Run();
    // The callback fills the vector while the task runs; it may be read only after the task has
    // finished.
    task.WaitUntilFinished();
    // One count comes from the line logged at the start and one from the decoded size line. The
    // size is asserted because both elements are read next.
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[1], threads[0]);
}

TEST(HEVCDecoderTaskTest, PicturesThatAreNotTwelveBitsAPixelFail)
{
    struct Case
    {
        const char* name;
        Tile tile;
        int decodedSize;  // what the log line reports
    };
    // A declared 64x64 tile calls for 6144 bytes. Ten-bit samples take two bytes each and give
    // 12288, monochrome gives 4096, 4:2:2 gives 8192 and 4:4:4 gives 12288. In the last row 2^32 *
    // 2^32 wraps to 0 in 64-bit arithmetic, and the tile must still be refused.
    const Case cases[] = {
        {"10-bit", EncodedTile(64, 64, PixelFormat::YUV420P10LE), 64 * 64 * 3},
        {"monochrome", EncodedTile(64, 64, PixelFormat::Gray), 64 * 64},
        {"4:2:2", EncodedTile(64, 64, PixelFormat::YUV422P), 64 * 64 * 2},
        {"4:4:4", EncodedTile(64, 64, PixelFormat::YUV444P), 64 * 64 * 3},
        // 4:2:0 HEVC cannot code an odd width (the cropping window moves in steps of two
        // luma samples), so a 511x512 tile holds a 512x512 picture.
        {"512x512 declared 511x512", Tile{{511, 512}, EncodedTile(512, 512).second}, 393216},
        {"64x64 declared 64x62", Tile{{64, 62}, EncodedTile(64, 64).second}, 6144},
        {"64x64 declared 0x0", Tile{{0, 0}, EncodedTile(64, 64).second}, 6144},
        {"64x64 declared 2^32 x 2^32", Tile{{1ull << 32, 1ull << 32}, EncodedTile(64, 64).second}, 6144},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tile out{{1, 1}, {1}};
        std::string error;
        // ErrorOf sits inside CaptureLog, so the exception has become text by the time the
        // captured lines are returned.
        const std::vector<std::string> lines =
            CaptureLog([&] { error = ErrorOf([&] { HEVCDecoder().Decode(c.tile, out); }); });
        EXPECT_EQ(error, "Invalid data size");
        // Two lines show that the picture was decoded and its size logged before the refusal.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "Decoded size is " + std::to_string(c.decodedSize) + " bytes");
        EXPECT_EQ(out.first, ImageSize());
        EXPECT_TRUE(out.second.empty());
    }
}

TEST(HEVCDecoderTest, SameAreaOtherShapeTakesTheDeclaredSize)
{
    const auto picture = TessalumeTest::MakeTestPattern(64, 64, 2);
    // 32 * 128 and 64 * 64 are both 4096 pixels, so the byte count of 6144 fits. The size check
    // goes by area, and the samples come back unchanged under the declared shape.
    const Tile in{{32, 128}, TileStream(TessalumeTest::EncodeHEVC(picture, Lossless()))};
    Tile out;
    HEVCDecoder().Decode(in, out);
    EXPECT_EQ(out.first, (ImageSize{32, 128}));
    EXPECT_EQ(out.second, Planes(picture));
}

TEST(HEVCDecoderTest, ListFormStopsAtTheFailingTile)
{
    const auto first = TessalumeTest::MakeTestPattern(64, 64, 1);
    // The 10-bit tile in the middle fails by its size, while the tiles on both sides of it are
    // good.
    const std::vector<Tile> in = {
        {{64, 64}, TileStream(TessalumeTest::EncodeHEVC(first, Lossless()))},
        EncodedTile(64, 64, PixelFormat::YUV420P10LE),
        EncodedTile(64, 64),
    };
    // Starts longer than the input. After the failure two entries remain: the finished picture and
    // the cleared entry of the failing tile. The third tile leaves no entry.
    std::vector<Tile> out(4);
    EXPECT_EQ(ErrorOf([&] { HEVCDecoder().Decode(in, out); }), "Invalid data size");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, (ImageSize{64, 64}));
    EXPECT_EQ(out[0].second, Planes(first));
    EXPECT_EQ(out[1].first, ImageSize());
    EXPECT_TRUE(out[1].second.empty());

    // All good: one picture per tile, in order; in place works too.
    std::vector<Tile> good = {in[0], in[2], in[0]};
    HEVCDecoder().Decode(good, out);
    ASSERT_EQ(out.size(), 3u);
    // Both come from the same input tile, so one decode must not affect a later one in the list.
    EXPECT_EQ(out[0], out[2]);
    EXPECT_EQ(out[1].second.size(), 6144u);
    HEVCDecoder decoder;
    // Input and output are the same vector, so each stream has to be consumed before its picture
    // takes its place.
    decoder.Decode(good, good);
    EXPECT_EQ(good, out);

    Tile same = in[0];
    // The single-tile form must also allow its output to be its input.
    decoder.Decode(same, same);
    EXPECT_EQ(same, out[0]);
}

TEST(HEVCDecoderTaskTest, EmptyListLogsNothing)
{
    // The two old entries must be gone although there is nothing to decode.
    std::vector<Tile> out(2);
    const std::vector<std::string> lines = CaptureLog([&] { HEVCDecoder().Decode(std::vector<Tile>(), out); });
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(lines.empty());
}

TEST(HEVCDecoderTest, UndecodableDataFailsWithALibraryMessage)
{
    const Tile good = EncodedTile(64, 64);
    const EncodedPicture coded = TessalumeTest::EncodeTestPattern(64, 64);
    EncodedPicture parameterSetsOnly = coded;
    // With no slices there is no picture to receive, although the parameter sets themselves are
    // intact.
    parameterSetsOnly.pictureUnits.clear();
    EncodedPicture sliceOnly = coded;
    // The slices remain intact but refer to parameter sets that the decoder has never been given.
    sliceOnly.vps.clear();
    sliceOnly.sps.clear();
    sliceOnly.pps.clear();

    struct Case
    {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one zero byte", {0}},
        {"random", RandomBytes(4096, 1)},
        {"start code then random", [] {
             // The start code ensures that the random bytes after it are taken as a unit, which
             // plain random data does not guarantee.
             Bytes b = {0, 0, 0, 1};
             Bytes r = RandomBytes(2000, 2);
             b.insert(b.end(), r.begin(), r.end());
             return b;
         }()},
        {"parameter sets only", TileStream(parameterSetsOnly)},
        {"slice without parameter sets", TileStream(sliceOnly)},
        {"start codes only", {0, 0, 0, 1, 0, 0, 1, 0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tile out{{1, 1}, {1}};
        const std::string error = ErrorOf([&] { HEVCDecoder().Decode(Tile{{64, 64}, c.data}, out); });
        EXPECT_TRUE(IsLibraryMessage(error)) << error;
        EXPECT_EQ(out.first, ImageSize());
        EXPECT_TRUE(out.second.empty());
    }
    EXPECT_FALSE(good.second.empty());
}

TEST(HEVCDecoderTest, DamagedStreamsNeverHangOrCrash)
{
    // Truncations and bit flips of a real tile: each either decodes to a picture of the
    // declared size or fails with one of the decoder's messages.
    const Tile good = EncodedTile(64, 64, PixelFormat::YUV420P, 8);
    std::vector<Bytes> damaged;
    // The cuts range from losing three quarters of the stream to losing its last byte.
    for (std::size_t keep : {good.second.size() / 4, good.second.size() / 2, good.second.size() - 10, good.second.size() - 1})
        damaged.emplace_back(good.second.begin(), good.second.begin() + std::ptrdiff_t(keep));
    std::mt19937 random(17);
    for (int i = 0; i < 40; ++i)
    {
        Bytes flipped = good.second;
        // The shift makes a mask with one bit set, so each step flips a single bit. Steps may hit
        // the same bit again, which undoes a flip.
        for (int flips = 0; flips < 3; ++flips)
            flipped[random() % flipped.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        damaged.push_back(flipped);
    }
    for (const Bytes& data : damaged)
    {
        Tile out;
        const std::string error = ErrorOf([&] { HEVCDecoder().Decode(Tile{{64, 64}, data}, out); });
        // Damage may still leave a decodable stream. The samples are then unknown, so just the
        // size is checked: 64 * 64 * 3 / 2 = 6144.
        if (error.empty())
            EXPECT_EQ(out.second.size(), 6144u);
        else
            EXPECT_TRUE(IsLibraryMessage(error) || error == "Invalid data size") << error;
    }
}

TEST(HEVCDecoderTest, LibraryStaysSilent)
{
    // libavcodec logs to standard error by default, so the capture has to start before the first
    // decode.
    testing::internal::CaptureStderr();
    Tile out;
    // The three decodes take different paths: data that cannot be decoded, a picture refused for
    // its size, and a success. The error texts are dropped because silence is what counts here.
    ErrorOf([&] { HEVCDecoder().Decode(Tile{{64, 64}, RandomBytes(3000, 5)}, out); });
    ErrorOf([&] { HEVCDecoder().Decode(EncodedTile(64, 64, PixelFormat::YUV444P), out); });
    HEVCDecoder().Decode(EncodedTile(64, 64), out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(HEVCDecoderTest, ErrorMessagesCarryTheLibraryText)
{
    using HEIC::LibAVCodec::ErrorMessage;
    // The message is the prefix, the library's text and the number in brackets. The numbers and
    // texts of the system errors below, such as -11 for EAGAIN, are those of Linux.
    EXPECT_EQ(ErrorMessage("Error sending an AV packet", AVERROR_EOF), "Error sending an AV packet: End of file (-541478725)");
    EXPECT_EQ(ErrorMessage("Error sending an AV packet", AVERROR(EINVAL)), "Error sending an AV packet: Invalid argument (-22)");
    EXPECT_EQ(ErrorMessage("Error receiving an AV frame", AVERROR(EAGAIN)),
              "Error receiving an AV frame: Resource temporarily unavailable (-11)");
    EXPECT_EQ(ErrorMessage("Cannot open the H265 codec", AVERROR_INVALIDDATA),
              "Cannot open the H265 codec: Invalid data found when processing input (-1094995529)");
    // Codes without a known text, a positive one included, still yield a complete message that
    // carries the number.
    EXPECT_EQ(ErrorMessage("Error receiving an AV frame", -123456789), "Error receiving an AV frame: Unknown error (-123456789)");
    EXPECT_EQ(ErrorMessage("Error receiving an AV frame", 5), "Error receiving an AV frame: Unknown error (5)");
}

TEST(HEVCDecoderTest, CopiesAreIndependentDecoders)
{
    const Tile in = EncodedTile(64, 64);
    HEVCDecoder original;
    // The copy is made before the original has decoded anything, and both copies must work without
    // it being used.
    HEVCDecoder copy(original);
    HEVCDecoder assigned;
    assigned = original;
    Tile a, b;
    copy.Decode(in, a);
    assigned.Decode(in, b);
    EXPECT_EQ(a, b);
}

TEST(HEVCDecoderParallelTest, ConcurrentDecodesGiveTheSamePicture)
{
    const auto picture = TessalumeTest::MakeTestPattern(128, 64, 6);
    const Tile in{{128, 64}, TileStream(TessalumeTest::EncodeHEVC(picture, Lossless()))};
    const Bytes expected = Planes(picture);
    // Each thread adds to its own element and the vector is never resized, so no lock is needed.
    std::vector<int> matches(6, 0);
    std::vector<std::thread> threads;
    // The thread number is captured by value, as the loop variable changes while the threads run.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            HEVCDecoder decoder;
            for (int i = 0; i < 5; ++i)
            {
                Tile out;
                decoder.Decode(in, out);
                matches[t] += out.second == expected;
            }
        });
    // The counts may be read once all threads have been joined. Checking them here also keeps the
    // assertions on the main thread.
    for (std::thread& thread : threads)
        thread.join();
    for (int count : matches)
        EXPECT_EQ(count, 5);
}

TEST(HEVCDecoderTest, PictureFarLargerThanDeclaredFailsBeforeItIsAllocated)
{
    // The parameter sets say 1024x1024 while the file declares 128x128: sixty-four times the
    // area is refused by the decoder itself, with one of its messages.
    Tile in = EncodedTile(1024, 1024);
    // 1024 * 1024 is 64 times 128 * 128. The message form shows where the refusal happens: a
    // picture that had been decoded in full would fail with "Invalid data size".
    in.first = ImageSize{128, 128};
    Tile out;
    const std::string error = ErrorOf([&] { HEVCDecoder().Decode(in, out); });
    EXPECT_TRUE(IsLibraryMessage(error)) << error;
    EXPECT_EQ(out.first, ImageSize());
    EXPECT_TRUE(out.second.empty());

    // Twice the area is still decoded, and then judged by its size.
    Tile twice = EncodedTile(256, 128);
    // The picture has 256 * 128 = 32768 pixels against 16384 declared, so it decodes to 49152
    // bytes where 24576 are called for.
    twice.first = ImageSize{128, 128};
    EXPECT_EQ(ErrorOf([&] { HEVCDecoder().Decode(twice, out); }), "Invalid data size");
}
