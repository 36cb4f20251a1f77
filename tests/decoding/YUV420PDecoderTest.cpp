/*
 * Checks the conversion of planar 4:2:0 bytes (all luma, then Cb, then Cr) into interleaved
 * three-byte pixels, either RGB or YCbCr. Expected values come from hand-worked tables and from a
 * slow per-pixel reference that repeats the formula and the plane addressing. Most tests go
 * through small wrappers that return the output as a value, while the failure tests pass a
 * pre-filled output to see that it is cleared. The rest covers the tile and list forms, the log
 * lines, copying, and one decoder shared by several threads.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.hpp"
#include "Tessalume/YUV420PDecoder.hpp"

using DecodingTest::CaptureLog;
using DecodingTest::ErrorOf;
using DecodingTest::RandomBytes;
using HEIC::ImageSize;
using HEIC::Tile;
using HEIC::YUV420PDecoder;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // The conversion as written: per pixel, double precision, the plane addressing of the
    // decoder's output layout.
    std::uint8_t ToByte(double value)
    {
        // The limits are tested before the cast, because converting a double that does not fit a
        // byte is undefined behaviour. In between, std::round takes halves away from zero, so
        // exactly 10.5 would give 11.
        if (value > 255.0)
            return 255;
        if (value < 0.0)
            return 0;
        return static_cast<std::uint8_t>(std::round(value));
    }

    // The order of the operations is part of the expected result, since double rounding depends on
    // it. For (0, 2, 174) green is 43.344 - 32.844, which lands just under 10.5 and so becomes 10;
    // regrouping the terms could tip it to 11.
    void ReferenceRGB(int y, int cb, int cr, std::uint8_t* out)
    {
        out[0] = ToByte((cr - 128) * 1.402 + y);
        out[1] = ToByte(y - (cb - 128) * 0.344 - (cr - 128) * 0.714);
        out[2] = ToByte((cb - 128) * 1.772 + y);
    }

    // The output is twice the input, because 1.5 bytes a pixel become 3; what the pixels do not
    // fill stays zero. Reads are bounds-checked by at(), but writes are not, so callers must make
    // sure that 3 * w * h is at most 2 * data.size().
    Bytes Reference(const Bytes& data, std::uint64_t w, std::uint64_t h, bool rgb)
    {
        Bytes out(2 * data.size(), 0);
        std::uint8_t* next = out.data();
        for (std::uint64_t y = 0; y < h; ++y)
            for (std::uint64_t x = 0; x < w; ++x, next += 3)
            {
                const int luma = data.at(y * w + x);
                // The chroma stride is w / 2 rounded down, so with an odd width the last column
                // reads the first sample of the next chroma row. In a 3x3 picture, pixels (2, 0)
                // and (0, 2) both read byte 9 + 1 = 10.
                const int cb = data.at(w * h + (y / 2) * (w / 2) + x / 2);
                // Cr starts (w * h) / 4 bytes after Cb, also rounded down: for 3x3 that is 2, so
                // Cr begins at byte 11.
                const int cr = data.at(w * h + (w * h) / 4 + (y / 2) * (w / 2) + x / 2);
                if (rgb)
                    ReferenceRGB(luma, cb, cr, next);
                else
                {
                    next[0] = static_cast<std::uint8_t>(luma);
                    next[1] = static_cast<std::uint8_t>(cb);
                    next[2] = static_cast<std::uint8_t>(cr);
                }
            }
        return out;
    }

    // Uses a new decoder for each call and lets its exceptions through to the caller.
    Bytes ToRGB(const Bytes& data, ImageSize size)
    {
        Bytes out;
        YUV420PDecoder().DecodeToRGB(data, size, out);
        return out;
    }

    Bytes ToYCbCr(const Bytes& data, ImageSize size)
    {
        Bytes out;
        YUV420PDecoder().DecodeToYCbCr(data, size, out);
        return out;
    }
}

// Cb 90 and Cr 240 shift each pixel by about +157.02 in red, -66.90 in green and -67.34 in blue.
// Luma 16 gives 173.02, -50.90 and -51.34, hence 173, 0, 0; luma 235 gives red 392.02, hence 255.
TEST(YUV420PDecoderTest, TwoByTwoTileSharesOneChromaPairAndClamps)
{
    const Bytes data = {16, 235, 81, 145, 90, 240};
    EXPECT_EQ(ToRGB(data, {2, 2}), (Bytes{173, 0, 0, 255, 168, 168, 238, 14, 14, 255, 78, 78}));
    EXPECT_EQ(ToYCbCr(data, {2, 2}), (Bytes{16, 90, 240, 235, 90, 240, 81, 90, 240, 145, 90, 240}));
}

TEST(YUV420PDecoderTest, ClampingAndRounding)
{
    struct Case
    {
        std::uint8_t y, cb, cr;
        std::uint8_t r, g, b;
    };
    const Case cases[] = {
        {255, 128, 128, 255, 255, 255},
        {0, 128, 128, 0, 0, 0},
        {255, 128, 255, 255, 164, 255},
        {0, 128, 0, 0, 91, 0},
        {128, 128, 128, 128, 128, 128},
        {0, 0, 0, 0, 135, 0},          // R, B far below 0; G = 44.032 + 91.392
        {255, 255, 255, 255, 121, 255},  // R, B far above 255; G = 120.634
        {100, 255, 128, 100, 56, 255},   // G = 100 - 43.688 = 56.312
        {100, 128, 0, 0, 191, 100},      // G = 100 + 91.392
        {0, 2, 174, 64, 10, 0},          // G = 10.5 in decimals, a hair below it in double
    };
    for (const Case& c : cases)
    {
        // std::to_string promotes the bytes to int, so the trace shows numbers and not characters.
        SCOPED_TRACE(std::to_string(c.y) + "," + std::to_string(c.cb) + "," + std::to_string(c.cr));
        // Four equal luma samples share one chroma pair, so all four output pixels must be the
        // same colour.
        const Bytes data = {c.y, c.y, c.y, c.y, c.cb, c.cr};
        const Bytes rgb = ToRGB(data, {2, 2});
        ASSERT_EQ(rgb.size(), 12u);
        for (int pixel = 0; pixel < 4; ++pixel)
        {
            EXPECT_EQ(rgb[3 * pixel + 0], c.r);
            EXPECT_EQ(rgb[3 * pixel + 1], c.g);
            EXPECT_EQ(rgb[3 * pixel + 2], c.b);
        }
    }
}

TEST(YUV420PDecoderTest, YCbCrRepeatsEachChromaPairOverItsBlock)
{
    // 4x4: Y = 0..15, Cb = 100..103, Cr = 200..203.
    Bytes data;
    for (int i = 0; i < 16; ++i)
        data.push_back(static_cast<std::uint8_t>(i));
    for (int i = 0; i < 4; ++i)
        data.push_back(static_cast<std::uint8_t>(100 + i));
    for (int i = 0; i < 4; ++i)
        data.push_back(static_cast<std::uint8_t>(200 + i));
    const Bytes out = ToYCbCr(data, {4, 4});
    ASSERT_EQ(out.size(), 48u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const std::uint8_t* pixel = &out[3 * (y * 4 + x)];
            // Index of the 2x2 block in a picture two blocks wide: pixel x = 3, y = 2 is in block
            // 1 * 2 + 1 = 3 and must carry Cb 103 and Cr 203.
            const int block = (y / 2) * 2 + x / 2;
            EXPECT_EQ(pixel[0], y * 4 + x);
            EXPECT_EQ(pixel[1], 100 + block);
            EXPECT_EQ(pixel[2], 200 + block);
        }
}

TEST(YUV420PDecoderTest, MatchesTheFormulaForEveryTriple)
{
    // A 4096x4096 picture has 2^22 chroma blocks of four pixels: block i carries the chroma
    // pair i / 64 and the luma values 4 * (i % 64) .. 4 * (i % 64) + 3, so every (Y, Cb, Cr)
    // occurs exactly once.
    constexpr std::uint64_t side = 4096;
    constexpr std::uint64_t blocksPerRow = side / 2;
    const std::uint64_t area = side * side;
    Bytes data(area * 3 / 2);
    std::uint8_t* cbPlane = data.data() + area;
    std::uint8_t* crPlane = cbPlane + area / 4;
    for (std::uint64_t by = 0; by < blocksPerRow; ++by)
        for (std::uint64_t bx = 0; bx < blocksPerRow; ++bx)
        {
            const std::uint64_t block = by * blocksPerRow + bx;
            // Runs from 0 to 65535 over the 2^22 blocks; the high byte becomes Cb and the low byte
            // Cr. The last block, 4194303, has pair 65535 and luma base 252, so it holds luma 252
            // to 255 with both chroma values at 255.
            const std::uint64_t pair = block / 64;
            // At most 4 * 63 = 252, so adding up to 3 below still fits a byte.
            const auto lumaBase = static_cast<std::uint8_t>(4 * (block % 64));
            cbPlane[block] = static_cast<std::uint8_t>(pair >> 8);
            crPlane[block] = static_cast<std::uint8_t>(pair & 0xFF);
            data[(2 * by) * side + 2 * bx] = lumaBase;
            data[(2 * by) * side + 2 * bx + 1] = lumaBase + 1;
            data[(2 * by + 1) * side + 2 * bx] = lumaBase + 2;
            data[(2 * by + 1) * side + 2 * bx + 1] = lumaBase + 3;
        }

    const Bytes rgb = ToRGB(data, {side, side});
    ASSERT_EQ(rgb.size(), area * 3);
    std::uint64_t mismatches = 0;
    std::uint8_t expected[3];
    for (std::uint64_t y = 0; y < side; ++y)
        for (std::uint64_t x = 0; x < side; ++x)
        {
            const std::uint64_t block = (y / 2) * blocksPerRow + x / 2;
            ReferenceRGB(data[y * side + x], cbPlane[block], crPlane[block], expected);
            const std::uint8_t* actual = &rgb[3 * (y * side + x)];
            if (actual[0] != expected[0] || actual[1] != expected[1] || actual[2] != expected[2])
            {
                // Only the first ten mismatches are printed, as a wrong coefficient could produce
                // millions; the full count is checked after the loop.
                if (++mismatches <= 10)
                    ADD_FAILURE() << "Y " << int(data[y * side + x]) << " Cb " << int(cbPlane[block]) << " Cr "
                                  << int(crPlane[block]) << ": got " << int(actual[0]) << "," << int(actual[1]) << ","
                                  << int(actual[2]) << ", formula " << int(expected[0]) << "," << int(expected[1])
                                  << "," << int(expected[2]);
            }
        }
    EXPECT_EQ(mismatches, 0u);
}

TEST(YUV420PDecoderTest, AnySizeFollowsThePlaneAddressing)
{
    // Odd sizes included: chroma rows of floor(W/2) bytes, Cr floor(W*H/4) after Cb.
    const ImageSize sizes[] = {{2, 2}, {6, 4}, {1, 1}, {3, 3}, {5, 2}, {2, 5}, {7, 7}, {1, 6}, {64, 2}, {30, 18}};
    std::uint32_t seed = 1;
    for (const ImageSize& size : sizes)
    {
        const std::uint64_t area = size.width * size.height;
        // Three lengths for each size: the bare minimum, six bytes more, and twice the minimum.
        // The longer ones show that the planes are located from the size and not from the buffer's
        // length.
        for (std::uint64_t n : {3 * area / 2, 3 * area / 2 + 6, 3 * area})
        {
            // Rounds up to a multiple of 3, since other lengths are refused whatever the size. For
            // 3x3, 27 / 2 = 13 becomes 15, which gives 30 output bytes for the 27 that the pixels
            // need.
            n = (n + 2) / 3 * 3;
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", " + std::to_string(n) + " bytes");
            // A new seed for each buffer, counted up from 1, so a failing case can be repeated.
            const Bytes data = RandomBytes(n, seed++);
            Bytes rgb, ycbcr;
            try
            {
                rgb = ToRGB(data, size);
                ycbcr = ToYCbCr(data, size);
            }
            catch (const std::runtime_error& error)
            {
                // Only odd sizes whose pixels outgrow 2n bytes are refused.
                EXPECT_GT(3 * area, 2 * n) << error.what();
                continue;
            }
            EXPECT_EQ(rgb, Reference(data, size.width, size.height, true));
            EXPECT_EQ(ycbcr, Reference(data, size.width, size.height, false));
        }
    }
}

TEST(YUV420PDecoderTest, PixelCountMustBeTwelveBitsAPixel)
{
    // None of these lengths is a multiple of 3. Some would be long enough for the six bytes of a
    // 2x2 picture, so it is the length itself that is refused.
    for (std::size_t n : {1u, 2u, 4u, 7u, 8u, 10u})
    {
        // Filled beforehand, so that finding it empty afterwards proves the failed call cleared
        // it.
        Bytes out(5, 1);
        EXPECT_EQ(ErrorOf([&] { YUV420PDecoder().DecodeToRGB(Bytes(n, 0), {2, 2}, out); }), "Invalid YUV420p pixel count") << n;
        EXPECT_TRUE(out.empty());
        out.assign(5, 1);
        EXPECT_EQ(ErrorOf([&] { YUV420PDecoder().DecodeToYCbCr(Bytes(n, 0), {2, 2}, out); }), "Invalid YUV420p pixel count") << n;
        EXPECT_TRUE(out.empty());
    }
    // Checked before the size: 7 bytes for a 0x0 picture still fail this way.
    Bytes out;
    EXPECT_EQ(ErrorOf([&] { YUV420PDecoder().DecodeToRGB(Bytes(7, 0), {0, 0}, out); }), "Invalid YUV420p pixel count");
    EXPECT_EQ(ErrorOf([&] { YUV420PDecoder().DecodeToRGB(Bytes(6, 0), {2, 2}, out); }), "");
}

// A zero width or height leaves no pixels, yet the output still has twice the input's length. The
// input is filled with 0xAB so that any byte copied from it would show among the zeros.
TEST(YUV420PDecoderTest, EmptyPictureGivesZeroFilledBuffer)
{
    for (const ImageSize size : {ImageSize{0, 0}, ImageSize{0, 7}, ImageSize{9, 0}})
        for (std::size_t n : {0u, 3u, 12u})
        {
            Bytes data(n, 0xAB);
            EXPECT_EQ(ToRGB(data, size), Bytes(2 * n, 0));
            EXPECT_EQ(ToYCbCr(data, size), Bytes(2 * n, 0));
        }
}

TEST(YUV420PDecoderTest, LargerBufferLeavesZerosAfterTheLastPixel)
{
    // The 2x2 picture uses the first six bytes and the last three are ignored. The output is 18
    // bytes: 12 of pixels, then six zeros.
    Bytes data = {16, 235, 81, 145, 90, 240, 1, 2, 3};
    const Bytes rgb = ToRGB(data, {2, 2});
    EXPECT_EQ(rgb, (Bytes{173, 0, 0, 255, 168, 168, 238, 14, 14, 255, 78, 78, 0, 0, 0, 0, 0, 0}));
}

// Each byte count is a multiple of 3 and so gets past the pixel count check, leaving the size
// check to refuse it.
TEST(YUV420PDecoderTest, TooShortBuffersAreRejected)
{
    // The largest sizes make a plain width * height wrap in 64 bits: max * max comes out as 1 and
    // (2^62 + 1) * 4 as 4, both of which six bytes would appear to satisfy. The size check must
    // not trust a wrapped product.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    struct Case
    {
        ImageSize size;
        std::size_t byteCount;
    };
    const Case cases[] = {
        {{2, 2}, 3},
        {{4, 4}, 21},            // needs 24
        {{512, 512}, 393213},    // one chroma pair short
        {{9, 1}, 15},            // 27 output bytes fit 30, but the last Cr sample read is byte 15
        {{1, 100}, 129},         // all samples there, but 300 pixels need 900 > 258 output bytes
        {{4096, 4096}, 6},
        {{1ull << 32, 1ull << 32}, 6},  // area wraps to 0 in 64 bits
        {{max, 2}, 6},
        {{max, max}, 6},
        {{(1ull << 62) + 1, 4}, 6},      // area wraps to 4
        {{1, max}, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        const Bytes data(c.byteCount, 128);
        for (bool rgb : {true, false})
        {
            Bytes out(3, 1);
            const std::string error = ErrorOf([&] {
                if (rgb)
                    YUV420PDecoder().DecodeToRGB(data, c.size, out);
                else
                    YUV420PDecoder().DecodeToYCbCr(data, c.size, out);
            });
            EXPECT_EQ(error, "YUV420p data too short for the image size");
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST(YUV420PDecoderTest, TileFormsKeepTheSize)
{
    const Tile in{{2, 2}, {16, 235, 81, 145, 90, 240}};
    // Starts with an unrelated size and contents, so the checks show that both parts of the tile
    // are replaced.
    Tile out{{9, 9}, {1, 2, 3}};
    YUV420PDecoder().DecodeToRGB(in, out);
    EXPECT_EQ(out.first, (ImageSize{2, 2}));
    EXPECT_EQ(out.second, ToRGB(in.second, in.first));
    YUV420PDecoder().DecodeToYCbCr(in, out);
    EXPECT_EQ(out.first, (ImageSize{2, 2}));
    EXPECT_EQ(out.second, ToYCbCr(in.second, in.first));

    // In place: the tile is converted, not emptied first.
    Tile same = in;
    YUV420PDecoder().DecodeToRGB(same, same);
    EXPECT_EQ(same.first, (ImageSize{2, 2}));
    EXPECT_EQ(same.second, ToRGB(in.second, in.first));

    // Four bytes fail the length check; the 4x4 tile further down has six bytes of the 24 it needs
    // and fails the size check. After either, the output tile must be back to its default size
    // with no bytes.
    const Tile bad{{2, 2}, {1, 2, 3, 4}};
    out = Tile{{9, 9}, {1, 2, 3}};
    EXPECT_EQ(ErrorOf([&] { YUV420PDecoder().DecodeToRGB(bad, out); }), "Invalid YUV420p pixel count");
    EXPECT_EQ(out.first, ImageSize());
    EXPECT_TRUE(out.second.empty());
    out = Tile{{9, 9}, {1, 2, 3}};
    EXPECT_EQ(ErrorOf([&] { YUV420PDecoder().DecodeToYCbCr(Tile{{4, 4}, Bytes(6, 0)}, out); }),
              "YUV420p data too short for the image size");
    EXPECT_EQ(out.first, ImageSize());
    EXPECT_TRUE(out.second.empty());
}

// The second tile has seven bytes and fails. The output then holds the converted first tile and a
// blank entry for the failing one; the valid third tile is not reached.
TEST(YUV420PDecoderTest, ListFormsStopAtTheFailingTile)
{
    const std::vector<Tile> in = {
        {{2, 2}, {16, 235, 81, 145, 90, 240}},
        {{2, 2}, Bytes(7, 0)},
        {{2, 2}, Bytes(6, 0)},
    };
    for (bool rgb : {true, false})
    {
        // Longer than the input, so the expected length of 2 also shows that old entries are
        // dropped.
        std::vector<Tile> out(5);
        const std::string error = ErrorOf([&] {
            if (rgb)
                YUV420PDecoder().DecodeToRGB(in, out);
            else
                YUV420PDecoder().DecodeToYCbCr(in, out);
        });
        EXPECT_EQ(error, "Invalid YUV420p pixel count");
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].first, (ImageSize{2, 2}));
        EXPECT_EQ(out[0].second, rgb ? ToRGB(in[0].second, in[0].first) : ToYCbCr(in[0].second, in[0].first));
        EXPECT_EQ(out[1].first, ImageSize());
        EXPECT_TRUE(out[1].second.empty());
    }

    // All good: one converted tile per input tile, in order; an empty list gives an empty list.
    std::vector<Tile> good = {in[0], {{4, 2}, RandomBytes(12, 3)}, in[2]};
    std::vector<Tile> out;
    YUV420PDecoder().DecodeToRGB(good, out);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < good.size(); ++i)
    {
        EXPECT_EQ(out[i].first, good[i].first);
        EXPECT_EQ(out[i].second, ToRGB(good[i].second, good[i].first));
    }
    // Input and output are the same list here, so the result is compared with the separate output
    // made just before.
    YUV420PDecoder().DecodeToRGB(good, good);  // in place
    EXPECT_EQ(good, out);
    // The output still holds three tiles from the earlier call and must be emptied.
    YUV420PDecoder().DecodeToYCbCr(std::vector<Tile>(), out);
    EXPECT_TRUE(out.empty());
}

TEST(YUV420PDecoderTaskTest, LogsOneLinePerConversion)
{
    // 512 * 512 * 3 / 2 bytes, which is why the log lines below give 786432, twice as much, for
    // the output.
    const Bytes data(393216, 128);
    const ImageSize size{512, 512};
    std::vector<std::string> lines = CaptureLog([&] {
        Bytes out;
        YUV420PDecoder decoder;
        decoder.DecodeToRGB(data, size, out);
        decoder.DecodeToYCbCr(data, size, out);
        // A picture without pixels still counts as a conversion and logs its line.
        decoder.DecodeToRGB(Bytes(9, 0), {0, 3}, out);
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Decoding 393216 bytes of YUV420p data (512x512) into 786432 bytes of RGB data",
                         "Decoding 393216 bytes of YUV420p data (512x512) into 786432 bytes of YCbCr data",
                         "Decoding 9 bytes of YUV420p data (0x3) into 18 bytes of RGB data",
                     }));

    // Failures log nothing; list forms log one line per converted tile; an empty list none.
    lines = CaptureLog([&] {
        YUV420PDecoder decoder;
        Bytes out;
        EXPECT_ANY_THROW(decoder.DecodeToRGB(Bytes(7, 0), size, out));
        EXPECT_ANY_THROW(decoder.DecodeToRGB(Bytes(6, 0), size, out));
        std::vector<Tile> tiles;
        decoder.DecodeToYCbCr(std::vector<Tile>(), tiles);
        // The first tile converts and logs; the second, a single byte, throws, so the third never
        // gets a line.
        EXPECT_ANY_THROW(decoder.DecodeToYCbCr({{{2, 2}, Bytes(6, 0)}, {{2, 2}, Bytes(1, 0)}, {{2, 2}, Bytes(6, 0)}}, tiles));
    });
    EXPECT_EQ(lines, std::vector<std::string>{"Decoding 6 bytes of YUV420p data (2x2) into 12 bytes of YCbCr data"});
}

// Covers copy construction from a const decoder and assignment over an existing one; both results
// must convert alike.
TEST(YUV420PDecoderTest, CopiesAreIndependentDecoders)
{
    const YUV420PDecoder original;
    YUV420PDecoder copy(original);
    YUV420PDecoder assigned;
    assigned = copy;
    const Bytes data = {16, 235, 81, 145, 90, 240};
    Bytes a, b;
    copy.DecodeToRGB(data, {2, 2}, a);
    assigned.DecodeToRGB(data, {2, 2}, b);
    EXPECT_EQ(a, b);
}

TEST(YUV420PDecoderParallelTest, ConcurrentConversionsWithOneDecoder)
{
    // Const and shared by all the threads, so this relies on DecodeToRGB changing no state in the
    // decoder without synchronisation.
    const YUV420PDecoder decoder;
    const Bytes data = RandomBytes(96 * 64 * 3 / 2, 11);
    const Bytes expected = Reference(data, 96, 64, true);
    // One int for each thread, so no two threads write to the same element. A vector<bool> would
    // pack the flags into shared words and make these writes a data race.
    std::vector<int> matches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
            {
                Bytes out;
                decoder.DecodeToRGB(data, {96, 64}, out);
                // The comparison adds 1 for each equal output. The counts are read only after the
                // joins, and 20 means that every round of that thread matched.
                matches[t] += out == expected;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int count : matches)
        EXPECT_EQ(count, 20);
}
