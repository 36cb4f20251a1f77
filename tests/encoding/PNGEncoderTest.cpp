/*
 * Tests PNGEncoder, which turns packed 8-bit three-channel pixels into a PNG file in memory, by
 * the file's bytes and chunks, by the pixels a decoder reads back, by its refusals and by its log
 * lines. The Encode helper runs a fresh encoder and returns the file, NoisyPixels supplies content
 * for it, and ReferenceDefaultPNG drives libpng directly to make a file to compare with. The
 * failure and logging tests run the encoder inside RunInTask and read the error message and the
 * logged lines from its result. The tests share no changing state, so their order does not matter.
 */
#include <csetjmp>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "Tessalume/PNGEncoder.hpp"
#include "imaging/ImagingTestHelpers.hpp"
#include "support/ImageDecoding.hpp"

using HEIC::ImageSize;
using HEIC::PNGEncoder;
using ImagingTest::RunInTask;

namespace
{
    constexpr std::uint64_t MaxUInt64 = std::numeric_limits<std::uint64_t>::max();

    std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& pixels, ImageSize size)
    {
        std::vector<std::uint8_t> out;
        PNGEncoder().Encode(pixels, size, out);
        return out;
    }

    // Noisy content, so that the file holds real deflate work and several IDAT chunks.
    std::vector<std::uint8_t> NoisyPixels(ImageSize size)
    {
        std::vector<std::uint8_t> pixels = ImagingTest::SmoothPixels(size);
        std::uint32_t state = 12345;
        for (auto& byte : pixels)
        {
            // The generator starts from a fixed state, so the same size gives the same pixels in
            // each run. Bits 16 to 18 add 0 to 7 to a byte, and the sum wraps at 256: 253 plus 5
            // is stored as 2.
            state = state * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(byte + ((state >> 16) & 7));
        }
        return pixels;
    }

    std::uint32_t BigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at)
    {
        // The casts come before the shifts because a byte is promoted to a signed int, where a top
        // byte of 128 or more shifted by 24 would reach the sign bit. The caller makes sure that
        // four bytes exist from the offset on.
        return (static_cast<std::uint32_t>(bytes[at]) << 24) | (static_cast<std::uint32_t>(bytes[at + 1]) << 16) |
               (static_cast<std::uint32_t>(bytes[at + 2]) << 8) | bytes[at + 3];
    }

    // What libpng writes with every setting left at its default, for comparison.
    std::vector<std::uint8_t> ReferenceDefaultPNG(const std::vector<std::uint8_t>& pixels, ImageSize size)
    {
        // libpng takes a plain function pointer, so the callback is a static member and finds its
        // vector through the I/O pointer given to png_set_write_fn.
        struct Sink
        {
            static void Write(png_structp png, png_bytep data, png_size_t length)
            {
                auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
                out->insert(out->end(), data, data + length);
            }
        };
        std::vector<std::uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // With no error handler given, a libpng error jumps back here with a nonzero value and
        // skips the rest of the block. The structs are destroyed after the block, so both ways out
        // free them, and a half-written file then fails the comparison in the test.
        if (setjmp(png_jmpbuf(png)) == 0)
        {
            png_set_write_fn(png, &out, Sink::Write, nullptr);
            png_set_IHDR(png, info, static_cast<png_uint_32>(size.width), static_cast<png_uint_32>(size.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            for (std::uint64_t y = 0; y < size.height; ++y)
            {
                png_write_row(png, pixels.data() + 3 * y * size.width);
            }
            png_write_end(png, nullptr);
        }
        png_destroy_write_struct(&png, &info);
        return out;
    }
}

TEST(PNGEncoder, OneRedPixel)
{
    const auto file = Encode({255, 0, 0}, {1, 1});
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 for the length, 4 for the
    // type, 13 of data and 4 for the CRC. Stopping here on a shorter file keeps the fixed offsets
    // below inside the vector.
    ASSERT_GT(file.size(), 33u);
    EXPECT_EQ(0, std::memcmp(file.data(), signature, 8));
    // IHDR: length 13, type, width, height, depth 8, colour type 2, methods 0 0 0.
    EXPECT_EQ(BigEndian32(file, 8), 13u);
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "IHDR");
    EXPECT_EQ(BigEndian32(file, 16), 1u);
    EXPECT_EQ(BigEndian32(file, 20), 1u);
    EXPECT_EQ((std::vector<std::uint8_t>(file.begin() + 24, file.begin() + 29)), (std::vector<std::uint8_t>{8, 2, 0, 0, 0}));

    const auto decoded = TessalumeTest::DecodePNG(file);
    EXPECT_EQ(decoded.width, 1u);
    EXPECT_EQ(decoded.height, 1u);
    EXPECT_EQ(decoded.bitDepth, 8);
    EXPECT_EQ(decoded.colorType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(decoded.interlace, PNG_INTERLACE_NONE);
    EXPECT_EQ(decoded.pixels, (std::vector<std::uint8_t>{255, 0, 0}));
}

TEST(PNGEncoder, PixelsSurviveExactlyInImageOnlyFiles)
{
    const ImageSize sizes[] = {{1, 1}, {2, 2}, {17, 3}, {1, 33}, {33, 1}, {300, 200}, {513, 257}};
    for (const ImageSize& size : sizes)
    {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const std::vector<std::uint8_t> pixels = NoisyPixels(size);
        const auto file = Encode(pixels, size);
        const auto chunks = TessalumeTest::ListPNGChunks(file);
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks.front().type, "IHDR");
        EXPECT_EQ(chunks.back().type, "IEND");
        EXPECT_TRUE(chunks.back().data.empty());
        // The first and last chunks were checked above, so the loop covers what lies between them.
        // Writing the bound as i + 1 avoids subtracting from an unsigned size.
        for (std::size_t i = 1; i + 1 < chunks.size(); ++i)
        {
            EXPECT_EQ(chunks[i].type, "IDAT") << i;  // no iCCP, eXIf, tEXt, gAMA, sRGB or other chunk
        }
        for (const auto& chunk : chunks)
        {
            EXPECT_TRUE(chunk.crcValid) << chunk.type;
        }
        const auto decoded = TessalumeTest::DecodePNG(file);
        EXPECT_EQ(decoded.width, size.width);
        EXPECT_EQ(decoded.height, size.height);
        EXPECT_TRUE(decoded.pixels == pixels);
    }
}

TEST(PNGEncoder, OutputIsWhatLibpngDefaultsProduce)
{
    const ImageSize sizes[] = {{1, 1}, {64, 64}, {257, 130}};
    for (const ImageSize& size : sizes)
    {
        const std::vector<std::uint8_t> pixels = NoisyPixels(size);
        EXPECT_TRUE(Encode(pixels, size) == ReferenceDefaultPNG(pixels, size)) << size.width << "x" << size.height;
    }
}

TEST(PNGEncoder, YCbCrBytesAreStoredAsTheyAre)
{
    // Two pixels whose values would change under a conversion to RGB; getting the same six bytes
    // back shows that the encoder stores samples without looking at their colour model.
    const std::vector<std::uint8_t> bytes{16, 128, 128, 235, 90, 240};
    EXPECT_EQ(TessalumeTest::DecodePNG(Encode(bytes, {2, 1})).pixels, bytes);
}

TEST(PNGEncoderTaskLog, RefusesDataThatDoesNotMatchTheSize)
{
    struct Case
    {
        ImageSize size;
        std::size_t bytes;
    };
    // The first four are plain mismatches: 2x2 needs 12 bytes, and a zero side needs none. The
    // large sizes overflow 64 bits: 2^63 x 2 and 2^32 x 2^32 both wrap to 0, which would match the
    // empty data if the product were compared unchecked, and the width in between times 3 wraps to
    // 2.
    const Case cases[] = {
        {{2, 2}, 11}, {{2, 2}, 13}, {{0, 0}, 3}, {{3, 0}, 9},
        {{1ull << 63, 2}, 0},
        {{(MaxUInt64 / 3) + 1, 3}, 1},
        {{1ull << 32, 1ull << 32}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + " with " + std::to_string(c.bytes));
        // The output starts with bytes in it, so finding it empty shows that a refusal clears it.
        // No log line is expected either: this check comes before the line that announces the
        // file.
        std::vector<std::uint8_t> out{7, 7};
        const auto run = RunInTask([&] { PNGEncoder().Encode(std::vector<std::uint8_t>(c.bytes), c.size, out); });
        EXPECT_EQ(run.ErrorMessage(), "Invalid image dimensions or data size");
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(run.lines.empty());
    }
}

TEST(PNGEncoderTaskLog, LibraryErrorsBecomeOneMessageAndPrintNothing)
{
    // The data in these cases has exactly 3 * width * height bytes, which is 0 with a zero side
    // and 3000003 for the long ones. The encoder's own size check therefore passes, the announcing
    // line is logged, and the failure comes after it.
    const ImageSize cases[] = {
        {0, 0}, {0, 5}, {5, 0},
        {1000001, 1},            // above libpng's default width limit
        {1, 1000001},            // above its default height limit
        {1ull << 31, 0},         // beyond PNG's 31-bit sizes
        {(1ull << 32) + 1, 0},   // would be cut to 1 in libpng's 32-bit fields
    };
    for (const ImageSize& size : cases)
    {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> out{7};
        // libpng's default handlers print errors and warnings to stderr. The capture must start
        // before the encoder runs and is read right after it, so that text from the library is
        // seen here.
        testing::internal::CaptureStderr();
        const auto run = RunInTask([&] { PNGEncoder().Encode(std::vector<std::uint8_t>(static_cast<std::size_t>(3 * size.width * size.height), 1), size, out); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(run.ErrorMessage(), "Unknown PNG error");
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(run.lines, std::vector<std::string>{"Creating a " + name + " PNG file"});
    }
}

TEST(PNGEncoderTaskLog, LogsSizeAndByteCount)
{
    const ImageSize sizes[] = {{3, 2}, {3024, 4032}};
    for (const ImageSize& size : sizes)
    {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> out;
        const auto run = RunInTask([&] { PNGEncoder().Encode(std::vector<std::uint8_t>(static_cast<std::size_t>(3 * size.width * size.height), 60), size, out); });
        ASSERT_EQ(run.ErrorMessage(), "");
        EXPECT_EQ(run.lines, (std::vector<std::string>{"Creating a " + name + " PNG file", "PNG data is " + std::to_string(out.size()) + " bytes"}));
    }
}

TEST(PNGEncoder, OutputIsReplacedAndCopiesAreIndependent)
{
    // The old content is far longer than a one-pixel file, so bytes left over or appended to would
    // show in the comparison. The encoder used was default-made and then assigned from a copy,
    // which covers both ways of copying.
    std::vector<std::uint8_t> out(1000, 0xAB);
    const PNGEncoder encoder;
    PNGEncoder copy(encoder);
    PNGEncoder assigned;
    assigned = copy;
    assigned.Encode({1, 2, 3}, {1, 1}, out);
    EXPECT_TRUE(out == Encode({1, 2, 3}, {1, 1}));
}

TEST(PNGEncoderConcurrent, EncodesOnSeveralThreadsAtOnce)
{
    const ImageSize size{128, 96};
    const std::vector<std::uint8_t> pixels = NoisyPixels(size);
    const auto expected = Encode(pixels, size);
    const PNGEncoder encoder;
    // The vector gets its full size before a thread starts, so the references the threads hold
    // stay valid. Each thread writes to its own element, while the encoder and the pixels are
    // shared and only read.
    std::vector<std::vector<std::uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
    {
        threads.emplace_back([&encoder, &pixels, &result, size] {
            for (int i = 0; i < 3; ++i)
            {
                encoder.Encode(pixels, size, result);
            }
        });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    for (const auto& result : results)
    {
        EXPECT_TRUE(result == expected);
    }
}
