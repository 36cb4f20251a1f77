/*
 * Checks the conversion from coded Y, Cb and Cr samples to RGB, both against fixed tables and by a
 * round trip. Encode turns a known colour into unrounded codes from the same weights and sample
 * coding that the library reports, and the map from ToRGB must bring that colour back. The table
 * of signals feeds the round trip, the nominal black and white test and the JPEG test. Full-range
 * 8-bit BT.601 is held instead to a fixed three-decimal formula, so the round trip leaves it out
 * at an output maximum of 255. No test depends on another having run.
 */
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "decoding/ColourMatrix.hpp"

using HEIC::ColourSignal;
using HEIC::SampleRange;
namespace ColourMatrix = HEIC::ColourMatrix;

namespace
{
    // Components run from 0 to 1; a test multiplies them by its output maximum to get the value it
    // expects.
    struct Primary
    {
        double r, g, b;
    };

    // Encodes normalised R'G'B' the way H.273 does, without rounding: the inverse of ToRGB.
    void Encode(const ColourSignal& signal, unsigned bitDepth, const Primary& rgb, double codes[3])
    {
        // Only the red and blue weights are given. Green takes the rest, 1 - kr - kb, so the three
        // sum to 1 and white gives a luma of 1.
        const ColourMatrix::LumaWeights w = ColourMatrix::WeightsOf(signal.matrix);
        double y = w.kr * rgb.r + (1 - w.kr - w.kb) * rgb.g + w.kb * rgb.b;
        // The divisor brings the colour difference into -0.5 to 0.5. Pure blue has y = kb, so pb =
        // (1 - kb) / (2 * (1 - kb)) = 0.5; yellow gives -0.5.
        double pb = (rgb.b - y) / (2 * (1 - w.kb));
        double pr = (rgb.r - y) / (2 * (1 - w.kr));
        // YCgCo is not built from kr and kb, so all three values computed above are replaced. Cg
        // takes the place of Cb and Co that of Cr, the order in which the codes are passed to
        // Evaluate. Pure green gives y = 0.5, Cg = 0.5 and Co = 0.
        if (ColourMatrix::IsYCgCo(signal.matrix))
        {
            y = rgb.r / 4 + rgb.g / 2 + rgb.b / 4;
            pb = -rgb.r / 4 + rgb.g / 2 - rgb.b / 4;  // Cg
            pr = rgb.r / 2 - rgb.b / 2;               // Co
        }
        const ColourMatrix::SampleCoding coding = ColourMatrix::CodingOf(signal.range, bitDepth);
        // The codes keep their fractions, so that the round trip can be held to a tiny tolerance.
        // Limited-range 8-bit white gives 16 + 219 * 1 = 235, with both chroma codes at 128.
        codes[0] = coding.lumaOffset + coding.lumaSpan * y;
        codes[1] = coding.chromaOffset + coding.chromaSpan * pb;
        codes[2] = coding.chromaOffset + coding.chromaSpan * pr;
    }

    // Labels a failure inside the loops, for example "limited matrix 1 8-bit".
    std::string Name(const ColourSignal& signal, unsigned bitDepth)
    {
        return std::string(signal.range == SampleRange::Full ? "full" : "limited") + " matrix " + std::to_string(signal.matrix) + " " +
               std::to_string(bitDepth) + "-bit";
    }

    // Matrix 2 stands for those that fall back to the BT.601 weights, and matrix 8 takes the YCgCo
    // branch. A signal added here is picked up by each test that loops over the table, including
    // the JPEG test, whose expected answer is worked out from range and matrix.
    const ColourSignal signals[] = {
        {SampleRange::Limited, 1}, {SampleRange::Full, 1}, {SampleRange::Limited, 5}, {SampleRange::Full, 5}, {SampleRange::Limited, 6},
        {SampleRange::Full, 6},    {SampleRange::Limited, 9}, {SampleRange::Full, 9}, {SampleRange::Limited, 2}, {SampleRange::Full, 2},
        {SampleRange::Limited, 4}, {SampleRange::Full, 7},    {SampleRange::Limited, 8}, {SampleRange::Full, 8},
        {SampleRange::Limited, 10},
    };
}

TEST(ColourMatrixTest, WeightsOfEachMatrix)
{
    struct Case
    {
        // False in own means that the weights are a fallback and not the matrix's own.
        std::uint8_t matrix;
        bool own;
        double kr, kb;
    };
    // Rows with false must still give usable weights, 0.299 and 0.114, the same as matrices 5 and
    // 6. Matrix 8 is among them because YCgCo does not use such weights.
    const Case cases[] = {
        {1, true, 0.2126, 0.0722}, {4, true, 0.30, 0.11},  {5, true, 0.299, 0.114},   {6, true, 0.299, 0.114},
        {7, true, 0.212, 0.087},   {9, true, 0.2627, 0.0593}, {2, false, 0.299, 0.114}, {0, false, 0.299, 0.114},
        {3, false, 0.299, 0.114},  {8, false, 0.299, 0.114}, {10, true, 0.2627, 0.0593}, {12, false, 0.299, 0.114},
        {255, false, 0.299, 0.114},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.matrix));
        EXPECT_EQ(ColourMatrix::HasOwnWeights(c.matrix), c.own);
        // Compared exactly: the weights must be the same doubles as these literals, not merely
        // close to them.
        EXPECT_EQ(ColourMatrix::WeightsOf(c.matrix).kr, c.kr);
        EXPECT_EQ(ColourMatrix::WeightsOf(c.matrix).kb, c.kb);
        EXPECT_EQ(ColourMatrix::IsYCgCo(c.matrix), c.matrix == 8);
    }
}

TEST(ColourMatrixTest, CodingOfEachRangeAndDepth)
{
    struct Case
    {
        SampleRange range;
        unsigned depth;
        double lumaOffset, lumaSpan, chromaOffset, chromaSpan;
    };
    // Limited range scales the 8-bit numbers by a power of two: at 10 bits 16 * 4 = 64, 219 * 4 =
    // 876 and 224 * 4 = 896. Full range spans 2^depth - 1, which is 1023 at 10 bits, and the
    // chroma centre is 2^(depth - 1) in both ranges.
    const Case cases[] = {
        {SampleRange::Limited, 8, 16, 219, 128, 224},      {SampleRange::Full, 8, 0, 255, 128, 255},
        {SampleRange::Limited, 10, 64, 876, 512, 896},     {SampleRange::Full, 10, 0, 1023, 512, 1023},
        {SampleRange::Limited, 12, 256, 3504, 2048, 3584}, {SampleRange::Full, 12, 0, 4095, 2048, 4095},
    };
    for (const Case& c : cases)
    {
        const ColourMatrix::SampleCoding coding = ColourMatrix::CodingOf(c.range, c.depth);
        EXPECT_EQ(coding.lumaOffset, c.lumaOffset);
        EXPECT_EQ(coding.lumaSpan, c.lumaSpan);
        EXPECT_EQ(coding.chromaOffset, c.chromaOffset);
        EXPECT_EQ(coding.chromaSpan, c.chromaSpan);
    }
}

// Full-range BT.601 is the formula the library has always had, bit for bit, for every triple:
// matrices 5, 6, 2 and those without weights of their own.
TEST(ColourMatrixTest, FullRangeBT601IsTheClassicFormulaForEveryTriple)
{
    // The order of the operations matters as much as the constants, because the results are
    // compared with != and floating-point sums depend on it. For y = 100 and cr = 228, red is 100
    // * 1.402 + 100 = 240.2, neither rounded nor clamped.
    const auto classic = [](int channel, int y, int cb, int cr) {
        switch (channel)
        {
        case 0: return (cr - 128) * 1.402 + y;
        case 1: return y - (cb - 128) * 0.344 - (cr - 128) * 0.714;
        default: return (cb - 128) * 1.772 + y;
        }
    };
    for (std::uint8_t matrix : {5, 6, 2, 0, 3})
    {
        const ColourMatrix::Affine map = ColourMatrix::ToRGB({SampleRange::Full, matrix}, 8);
        EXPECT_TRUE(ColourMatrix::IsJPEGYCbCr({SampleRange::Full, matrix}, 8));
        // Differences are counted and asserted once per matrix; an assertion inside the loops
        // would run 256^3 * 3 = 50331648 times.
        std::uint64_t differences = 0;
        for (int y = 0; y < 256; ++y)
            for (int cb = 0; cb < 256; ++cb)
                for (int cr = 0; cr < 256; ++cr)
                    for (int c = 0; c < 3; ++c)
                    {
                        const double ours = ColourMatrix::Evaluate(map, c, y, cb, cr);
                        const double theirs = classic(c, y, cb, cr);
                        // Equal as values, not only as bytes.
                        differences += ours != theirs;
                    }
        EXPECT_EQ(differences, 0u) << "matrix " << int(matrix);
    }
}

// Black, white, grey and the six primaries and secondaries, encoded exactly, come back exactly.
TEST(ColourMatrixTest, DerivedMapsInvertTheEncoding)
{
    // The last colour has three different components, so a map with swapped channels cannot pass
    // by symmetry.
    const Primary colours[] = {{0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                               {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {0.25, 0.6, 0.9}};
    for (unsigned depth : {8u, 10u, 12u})
        for (const ColourSignal& signal : signals)
            for (unsigned outputMax : {255u, 65535u})
            {
                // The same signal is still checked at 65535, where the map has to invert the
                // encoding to within the tolerance.
                if (outputMax == 255 && ColourMatrix::IsJPEGYCbCr(signal, depth))
                    continue;  // the classic formula: three decimals, tested above
                SCOPED_TRACE(Name(signal, depth) + " to " + std::to_string(outputMax));
                const ColourMatrix::Affine map = ColourMatrix::ToRGB(signal, depth, outputMax);
                for (const Primary& colour : colours)
                {
                    double codes[3];
                    Encode(signal, depth, colour, codes);
                    // The tolerance below grows with the output maximum: 2.55e-7 for 255 and about
                    // 6.6e-5 for 65535.
                    const double expected[3] = {colour.r * outputMax, colour.g * outputMax, colour.b * outputMax};
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(ColourMatrix::Evaluate(map, c, codes[0], codes[1], codes[2]), expected[c], 1e-9 * outputMax);
                }
            }
}

TEST(ColourMatrixTest, LimitedRangeNominalBlackAndWhite)
{
    for (const ColourSignal& signal : signals)
    {
        // The codes 16 and 235 are black and white in limited range alone.
        if (signal.range != SampleRange::Limited)
            continue;
        SCOPED_TRACE(Name(signal, 8));
        const ColourMatrix::Affine map = ColourMatrix::ToRGB(signal, 8);
        for (int c = 0; c < 3; ++c)
        {
            // Chroma 128 is neutral, so the three channels agree whatever the matrix, YCgCo
            // included. Luma 235 gives (235 - 16) * 255 / 219 = 255.
            EXPECT_EQ(ColourMatrix::ToCode(ColourMatrix::Evaluate(map, c, 16, 128, 128), 255), 0u);
            EXPECT_EQ(ColourMatrix::ToCode(ColourMatrix::Evaluate(map, c, 235, 128, 128), 255), 255u);
            EXPECT_EQ(ColourMatrix::ToCode(ColourMatrix::Evaluate(map, c, 126, 128, 128), 255), 128u);  // 110 * 255 / 219 = 128.08
            // Below nominal black and above nominal white clamp.
            EXPECT_EQ(ColourMatrix::ToCode(ColourMatrix::Evaluate(map, c, 0, 128, 128), 255), 0u);
            // Before clamping, luma 255 gives 239 * 255 / 219 = 278.3, and luma 0 gives -16 * 255
            // / 219 = -18.6.
            EXPECT_EQ(ColourMatrix::ToCode(ColourMatrix::Evaluate(map, c, 255, 128, 128), 255), 255u);
        }
    }
}

// JPEG's YCbCr of RGB, decoded by JPEG's BT.601 full-range formula, is that RGB again; and the
// picture's own BT.601 full-range samples are JPEG's YCbCr already.
TEST(ColourMatrixTest, JPEGYCbCrDecodesToTheSameRGB)
{
    const ColourMatrix::Affine toJPEG = ColourMatrix::RGBToJPEGYCbCr();
    // Derived BT.601 full range, as 10-bit codes (8-bit full range keeps its three decimals).
    const ColourMatrix::Affine jpegDecoding = ColourMatrix::ToRGB({SampleRange::Full, 6}, 10, 255);
    // Carries an 8-bit full-range code to 10 bits, so that 255 becomes 1023.
    const double scale = 1023.0 / 255.0;
    std::mt19937 random(12);
    std::uniform_int_distribution<int> code(0, 255);
    for (int i = 0; i < 5000; ++i)
    {
        const int rgb[3] = {code(random), code(random), code(random)};
        double jpeg[3];
        for (int c = 0; c < 3; ++c)
            jpeg[c] = ColourMatrix::Evaluate(toJPEG, c, rgb[0], rgb[1], rgb[2]);
        for (int c = 0; c < 3; ++c)
        {
            // Chroma is centred before it is scaled. Scaling 128 directly would give 513.5 and not
            // the 10-bit centre 512, which would tint neutral colours.
            const double back = ColourMatrix::Evaluate(jpegDecoding, c, jpeg[0] * scale, (jpeg[1] - 128) * scale + 512, (jpeg[2] - 128) * scale + 512);
            EXPECT_NEAR(back, rgb[c], 1e-9);
        }
        // Every RGB lies inside JPEG's YCbCr range.
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_GE(jpeg[c], 0.0);
            // Chroma reaches half a code past 255: pure blue has Cb = 128 + 255 * 0.5 = 255.5
            // before rounding.
            EXPECT_LE(jpeg[c], 255.5);
        }
    }
    EXPECT_NEAR(ColourMatrix::Evaluate(toJPEG, 0, 255, 255, 255), 255.0, 1e-9);
    EXPECT_NEAR(ColourMatrix::Evaluate(toJPEG, 1, 255, 255, 255), 128.0, 1e-9);
    EXPECT_NEAR(ColourMatrix::Evaluate(toJPEG, 2, 0, 0, 0), 128.0, 1e-9);
    // Full range is required, together with BT.601 weights, either as matrix 5 or 6 or by
    // fallback. Matrix 2 therefore passes, while matrix 8 is excluded explicitly because it has no
    // own weights either.
    for (const ColourSignal& signal : signals)
        EXPECT_EQ(ColourMatrix::IsJPEGYCbCr(signal, 8),
                  signal.range == SampleRange::Full &&
                      ((!ColourMatrix::HasOwnWeights(signal.matrix) && !ColourMatrix::IsYCgCo(signal.matrix)) || signal.matrix == 5 || signal.matrix == 6))
            << Name(signal, 8);
    // The same signal at 10 bits does not count: JPEG's samples here are 8-bit.
    EXPECT_FALSE(ColourMatrix::IsJPEGYCbCr({SampleRange::Full, 6}, 10));
}

TEST(ColourMatrixTest, ToCodeClampsAndRoundsHalfAwayFromZero)
{
    struct Case
    {
        double value;
        unsigned max;
        unsigned code;
    };
    // The halves tell this rounding from rounding to even, which would turn 0.5 into 0, 254.5 into
    // 254 and 1022.5 into 1022. Negative values end at 0 and values above the maximum end at the
    // maximum.
    const Case cases[] = {
        {-0.5, 255, 0},     {-1e-9, 255, 0}, {0.0, 255, 0},       {0.4999, 255, 0},     {0.5, 255, 1},     {127.5, 255, 128},
        {254.5, 255, 255},  {255.0, 255, 255}, {255.0001, 255, 255}, {1e9, 255, 255},    {1022.5, 1023, 1023}, {65534.4, 65535, 65534},
        {70000, 65535, 65535},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColourMatrix::ToCode(c.value, c.max), c.code) << c.value;
}
