/*
 * Checks the fixed-point conversion of 8-bit 4:2:0 pictures to RGB or JPEG YCbCr against the same
 * colour maps evaluated in doubles. A Case names a signal and a target; SignalConversion turns it
 * into output bytes and Reference into exact values, and Agrees compares the two pixel by pixel,
 * allowing for the tables' rounding only at the boundary between two codes. Some signals are run
 * over all 2^24 sample triples and others over random ones. Further tests compare against the
 * older YUV420P loops, against known colours, and the planar output against the interleaved one.
 */
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoding/ColourMatrix.hpp"
#include "decoding/SignalConversion.hpp"
#include "decoding/YUV420PConversion.hpp"

using HEIC::ColourSignal;
using HEIC::SampleRange;
using HEIC::YUV420P::SignalConversion;
using HEIC::YUV420P::Target;
namespace ColourMatrix = HEIC::ColourMatrix;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Doubles as the parameter of the EveryTriple suite, where Name makes both its trace and its
    // test name.
    struct Case
    {
        ColourSignal signal;
        Target target;
    };

    std::string Name(const Case& c)
    {
        return std::string(c.signal.range == SampleRange::Full ? "full" : "limited") + " matrix " + std::to_string(c.signal.matrix) +
               (c.target == Target::RGB ? " to RGB" : " to JPEG YCbCr");
    }

    // The tables' terms are rounded to 2^-20 each, three of them in a sum; JPEG's YCbCr of
    // such sums, through a matrix whose rows weigh at most 1, adds a step or two.
    const double Step = 1.0 / (1 << SignalConversion::FractionBits);

    // Either what the double formula gives, or, where its value lies within `tolerance` of
    // the boundary between two codes, the other of the two.
    bool Accepts(double value, unsigned got, double tolerance)
    {
        // Rounding the exact value can land on the other side of a half than the tables do. With
        // an exact value of 100.4999999, 100 is wanted, but 101 is accepted too, as 100.5 is only
        // 0.0000001 away; at 100.49 it would be refused.
        const unsigned want = ColourMatrix::ToCode(value, 255);
        if (got == want)
            return true;
        // Written with additions so that a code of 0 cannot wrap around in unsigned arithmetic.
        const bool neighbour = got + 1u == want || want + 1u == got;
        // The mean of two neighbouring codes is their rounding boundary. For a value far outside
        // the range, such as -3, a result of 1 is a neighbour of the wanted 0 but 3.5 away from
        // the boundary, so clamping errors are not excused.
        return neighbour && std::fabs(value - (got + want) / 2.0) <= tolerance;
    }

    // Holds both maps whatever the target is. JPEG's YCbCr is reached by way of RGB, and so needs
    // the two in turn.
    struct Reference
    {
        Target target;
        ColourMatrix::Affine toRGB;
        ColourMatrix::Affine toJPEG;

        explicit Reference(const Case& c)
            : target(c.target), toRGB(ColourMatrix::ToRGB(c.signal, 8)), toJPEG(ColourMatrix::RGBToJPEGYCbCr())
        {}

        // RGB as the formula gives it; JPEG's YCbCr of that RGB clamped to 0..255, not rounded.
        void Values(int y, int cb, int cr, double* values) const
        {
            double rgb[3];
            for (unsigned c = 0; c < 3; ++c)
                rgb[c] = ColourMatrix::Evaluate(toRGB, c, y, cb, cr);
            // RGB is returned unclamped, since Accepts makes the codes and needs the true distance
            // to a boundary.
            if (target == Target::RGB)
            {
                std::copy(rgb, rgb + 3, values);
                return;
            }
            // The clamp has to come between the two maps. Limited-range luma 255 scales to about
            // 278, and carrying that excess into the second map would give another luma and chroma
            // than the RGB that can be shown.
            for (double& value : rgb)
                value = std::clamp(value, 0.0, 255.0);
            for (unsigned c = 0; c < 3; ++c)
                values[c] = ColourMatrix::Evaluate(toJPEG, c, rgb[0], rgb[1], rgb[2]);
        }

        // Three terms, each off by at most half a step, make 1.5 steps for RGB, about 0.0000014.
        // The last summand covers the rounding of the doubles themselves.
        double Tolerance() const { return (target == Target::RGB ? 1.5 : 4.0) * Step + 1e-9; }
    };

    ::testing::AssertionResult Agrees(const Reference& reference, int y, int cb, int cr, const std::uint8_t* got)
    {
        double values[3];
        reference.Values(y, cb, cr, values);
        // Stops at the first channel that disagrees and names the triple, so a failure can be
        // repeated by hand.
        for (unsigned channel = 0; channel < 3; ++channel)
            if (!Accepts(values[channel], got[channel], reference.Tolerance()))
                return ::testing::AssertionFailure() << "(" << y << ", " << cb << ", " << cr << ") channel " << channel << ": "
                                                     << int(got[channel]) << " where the formula gives " << values[channel];
        return ::testing::AssertionSuccess();
    }

    // Every (Y, Cb, Cr): for each Cb one 512 x 128 picture whose 2x2 block (i, j) has Cr = i
    // and the four luma values 4j .. 4j + 3.
    void CheckEveryTriple(const Case& c)
    {
        SCOPED_TRACE(Name(c));
        const SignalConversion conversion(c.signal, c.target);
        const Reference reference(c);
        // 65536 pixels, exactly the 256 Cr codes times the 256 luma codes, which leaves one
        // conversion for each Cb.
        const unsigned width = 512, height = 128;
        Bytes luma(width * height), cbPlane(256 * 64), crPlane(256 * 64), out(3 * width * height);
        // Pixel (5, 3) lies in block (2, 1) and gets luma 4 + 2 + 1 = 7 with Cr 2. The last block
        // row is 63, whose four values end at 252 + 3 = 255.
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                luma[y * width + x] = static_cast<std::uint8_t>(4 * (y / 2) + 2 * (y % 2) + x % 2);
        // Filled once, since only the Cb plane changes between the rounds below.
        for (unsigned j = 0; j < 64; ++j)
            for (unsigned i = 0; i < 256; ++i)
                crPlane[j * 256 + i] = static_cast<std::uint8_t>(i);
        std::uint64_t failures = 0;
        // Gives up before the next Cb once ten triples have failed, as a wrong table would
        // otherwise fail millions of times.
        for (int cb = 0; cb < 256 && failures < 10; ++cb)
        {
            std::fill(cbPlane.begin(), cbPlane.end(), static_cast<std::uint8_t>(cb));
            conversion.Convert(luma.data(), width, cbPlane.data(), crPlane.data(), 256, width, height, out.data());
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x)
                {
                    const auto result = Agrees(reference, luma[y * width + x], cb, x / 2, &out[3 * (y * width + x)]);
                    // The count rises only on a failure, because of the short circuit, and the
                    // first nine are printed. The check after the loops still fails if any were
                    // counted.
                    if (!result && ++failures < 10)
                        ADD_FAILURE() << result.message();
                }
        }
        EXPECT_EQ(failures, 0u);
    }

    // Full range with matrix 6 is left out, as it has a test of its own against the classic loops.
    // Limited range with matrix 9 to JPEG is among the random triples instead.
    const Case everyTriple[] = {
        {{SampleRange::Limited, 6}, Target::RGB},       {{SampleRange::Limited, 1}, Target::RGB},
        {{SampleRange::Full, 1}, Target::RGB},          {{SampleRange::Limited, 9}, Target::RGB},
        {{SampleRange::Full, 9}, Target::RGB},          {{SampleRange::Limited, 6}, Target::JPEGYCbCr},
        {{SampleRange::Limited, 1}, Target::JPEGYCbCr}, {{SampleRange::Full, 1}, Target::JPEGYCbCr},
        {{SampleRange::Full, 9}, Target::JPEGYCbCr},
    };
}

class EveryTriple : public ::testing::TestWithParam<Case>
{
};

TEST_P(EveryTriple, AsTheFormulaGivesIt)
{
    CheckEveryTriple(GetParam());
}

// GoogleTest takes no spaces in a parameter's name, so "limited matrix 6 to RGB" becomes
// "limited_matrix_6_to_RGB". The names must also differ from one another, so an entry may not
// stand in the table twice.
INSTANTIATE_TEST_SUITE_P(SignalConversionTest, EveryTriple, ::testing::ValuesIn(everyTriple), [](const ::testing::TestParamInfo<Case>& info) {
    std::string name = Name(info.param);
    for (char& character : name)
        if (character == ' ')
            character = '_';
    return name;
});

// The other matrices share the code; a dense sample of triples for each.
TEST(SignalConversionTest, OtherSignalsOnRandomTriples)
{
    const Case cases[] = {
        {{SampleRange::Limited, 5}, Target::RGB},       {{SampleRange::Limited, 2}, Target::RGB},
        {{SampleRange::Limited, 4}, Target::RGB},       {{SampleRange::Full, 7}, Target::RGB},
        {{SampleRange::Limited, 7}, Target::JPEGYCbCr}, {{SampleRange::Limited, 9}, Target::JPEGYCbCr},
        {{SampleRange::Limited, 2}, Target::JPEGYCbCr}, {{SampleRange::Full, 4}, Target::JPEGYCbCr},
        {{SampleRange::Full, 8}, Target::RGB},          {{SampleRange::Limited, 8}, Target::JPEGYCbCr},
        {{SampleRange::Limited, 10}, Target::RGB},
    };
    // The fixed seed makes a failure repeatable with the same standard library; the distribution's
    // mapping may differ in another one.
    std::mt19937 random(1212);
    std::uniform_int_distribution<int> code(0, 255);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Name(c));
        const SignalConversion conversion(c.signal, c.target);
        const Reference reference(c);
        // 1024 x 256 pixels of random samples.
        const unsigned width = 1024, height = 256;
        // Both sides are even, so each chroma plane is exactly a quarter of the luma. Other sizes
        // need the rounding up that the next test uses.
        Bytes luma(width * height), cb(width * height / 4), cr(width * height / 4), out(3 * width * height);
        for (auto* plane : {&luma, &cb, &cr})
            for (auto& sample : *plane)
                sample = static_cast<std::uint8_t>(code(random));
        conversion.Convert(luma.data(), width, cb.data(), cr.data(), width / 2, width, height, out.data());
        std::uint64_t failures = 0;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
            {
                // The four pixels of a 2x2 block share one chroma sample: pixel (5, 3) reads index
                // 1 * 512 + 2.
                const std::size_t chroma = (y / 2) * (width / 2) + x / 2;
                const auto result = Agrees(reference, luma[y * width + x], cb[chroma], cr[chroma], &out[3 * (y * width + x)]);
                if (!result && ++failures < 10)
                    ADD_FAILURE() << result.message();
            }
        EXPECT_EQ(failures, 0u);
    }
}

// Odd sides, rows with gaps after them, and the last column's chroma sample of an odd width.
TEST(SignalConversionTest, PlanesOfAnyShapeAndStride)
{
    std::mt19937 random(34);
    std::uniform_int_distribution<int> code(0, 255);
    const Case c{{SampleRange::Limited, 1}, Target::RGB};
    const SignalConversion conversion(c.signal, c.target);
    const Reference reference(c);
    for (unsigned width : {1u, 2u, 3u, 7u, 16u, 33u})
        for (unsigned height : {1u, 2u, 5u, 8u})
        {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            // Chroma sides round up, so a width of 7 has 4 chroma samples in a stride of 7, and a
            // width of 1 still has one. The gaps hold random bytes like the rest, so reading them
            // in place of samples would show.
            const unsigned lumaStride = width + 5, chromaStride = (width + 1) / 2 + 3;
            Bytes luma(lumaStride * height), cb(chromaStride * ((height + 1) / 2)), cr(cb.size());
            for (auto* plane : {&luma, &cb, &cr})
                for (auto& sample : *plane)
                    sample = static_cast<std::uint8_t>(code(random));
            // One guard byte after the pixels: nothing is written past them.
            Bytes out(3 * width * height + 1, 0xA5);
            conversion.Convert(luma.data(), lumaStride, cb.data(), cr.data(), chromaStride, width, height, out.data());
            EXPECT_EQ(out.back(), 0xA5);
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x)
                {
                    // The input is indexed by its strides while the output is packed, three bytes
                    // a pixel.
                    const std::size_t chroma = (y / 2) * chromaStride + x / 2;
                    EXPECT_TRUE(Agrees(reference, luma[y * lumaStride + x], cb[chroma], cr[chroma], &out[3 * (y * width + x)]));
                }
        }
}

// Full-range BT.601 keeps the classic loops: its RGB is that of YUV420P::ToRGB byte for byte,
// and its JPEG YCbCr is the samples themselves.
TEST(SignalConversionTest, FullRangeBT601IsTheClassicConversion)
{
    std::mt19937 random(56);
    std::uniform_int_distribution<int> code(0, 255);
    const unsigned width = 64, height = 32;
    // The three planes in one run: 2048 bytes of luma, then 512 of Cb and 512 of Cr. The two
    // pointers below must follow this order, as the classic functions are given only the start and
    // the size.
    Bytes planes(width * height * 3 / 2);
    for (auto& sample : planes)
        sample = static_cast<std::uint8_t>(code(random));
    const std::uint8_t* cb = planes.data() + width * height;
    const std::uint8_t* cr = cb + width * height / 4;
    Bytes classicRGB(3 * width * height), classicYCbCr(3 * width * height);
    HEIC::YUV420P::ToRGB(HEIC::YUV420P::Packed(planes.data(), {width, height}), classicRGB.data());
    HEIC::YUV420P::ToYCbCr(HEIC::YUV420P::Packed(planes.data(), {width, height}), classicYCbCr.data());
    // Full range with any of these numbers must end up in the BT.601 conversion, not only with 5
    // and 6, which are BT.601 itself. The value 2 is what a stream without a stated matrix
    // reports.
    for (std::uint8_t matrix : {5, 6, 2, 0, 12})
    {
        SCOPED_TRACE(int(matrix));
        Bytes out(3 * width * height);
        const SignalConversion rgb({SampleRange::Full, matrix}, Target::RGB);
        rgb.Convert(planes.data(), width, cb, cr, width / 2, width, height, out.data());
        EXPECT_EQ(out, classicRGB);
        const SignalConversion ycbcr({SampleRange::Full, matrix}, Target::JPEGYCbCr);
        // Keeping the samples means that the planes could be passed on as they are, so it has to
        // agree with the equality checked below.
        EXPECT_TRUE(ycbcr.KeepsSamples());
        ycbcr.Convert(planes.data(), width, cb, cr, width / 2, width, height, out.data());
        EXPECT_EQ(out, classicYCbCr);
    }
    // Both conditions are needed: range alone, or the matrix alone, is enough to make the samples
    // change.
    EXPECT_FALSE(SignalConversion({SampleRange::Limited, 6}, Target::JPEGYCbCr).KeepsSamples());
    EXPECT_FALSE(SignalConversion({SampleRange::Full, 1}, Target::JPEGYCbCr).KeepsSamples());
}

// Limited range stretches 16..235 to 0..255: the nominal points land where they should.
TEST(SignalConversionTest, LimitedRangeGreysAndClamping)
{
    struct Point
    {
        std::uint8_t y, cb, cr;
        std::uint8_t r, g, b;
    };
    // BT.709 limited: white, black, mid grey, and values beyond nominal that clamp.
    const Point points[] = {
        {235, 128, 128, 255, 255, 255}, {16, 128, 128, 0, 0, 0},   {126, 128, 128, 128, 128, 128},
        {255, 128, 128, 255, 255, 255}, {0, 128, 128, 0, 0, 0},    {63, 102, 240, 255, 0, 0},
        {173, 42, 26, 0, 255, 0},       {32, 240, 118, 0, 0, 255},
    };
    const SignalConversion conversion({SampleRange::Limited, 1}, Target::RGB);
    for (const Point& p : points)
    {
        std::uint8_t luma[4] = {p.y, p.y, p.y, p.y};
        std::uint8_t out[12];
        // One chroma sample serves the whole 2 x 2 picture, so the point's own members act as
        // planes of a single byte with a stride of 1.
        conversion.Convert(luma, 2, &p.cb, &p.cr, 1, 2, 2, out);
        for (int i = 0; i < 4; ++i)
        {
            // One level of slack is needed because the saturated inputs are whole codes near the
            // pure colours: (63, 102, 240) has a green of about 0.58, which rounds to 1 where the
            // table says 0.
            EXPECT_NEAR(out[3 * i], p.r, 1) << int(p.y) << " " << int(p.cb) << " " << int(p.cr);
            EXPECT_NEAR(out[3 * i + 1], p.g, 1);
            EXPECT_NEAR(out[3 * i + 2], p.b, 1);
        }
    }
}

// Planes of JPEG's YCbCr hold what the interleaved conversion gives: each pixel's luma, and
// for each block the mean of its pixels' chroma (rounded once, so within a level of the mean
// of their rounded values, and equal to it where the block's pixels are alike).
TEST(SignalConversionTest, PlanesHoldWhatTheInterleavedConversionGives)
{
    std::mt19937 random(78);
    std::uniform_int_distribution<int> code(0, 255);
    for (const ColourSignal signal : {ColourSignal{SampleRange::Limited, 6}, ColourSignal{SampleRange::Full, 1}, ColourSignal{SampleRange::Limited, 9},
                                      ColourSignal{SampleRange::Full, 6}})
        for (const bool flat : {false, true})
            for (unsigned width : {2u, 5u, 64u})
                for (unsigned height : {2u, 3u, 16u})
                {
                    SCOPED_TRACE(Name({signal, Target::JPEGYCbCr}) + (flat ? " flat " : " ") + std::to_string(width) + "x" + std::to_string(height));
                    const unsigned chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
                    // The input rows have gaps while the output planes below are packed, so mixing
                    // up the two strides would show.
                    const unsigned lumaStride = width + 3, chromaStride = chromaWidth + 1;
                    Bytes luma(lumaStride * height), cb(chromaStride * chromaHeight), cr(cb.size());
                    for (auto* plane : {&luma, &cb, &cr})
                        for (auto& sample : *plane)
                            sample = static_cast<std::uint8_t>(code(random));
                    // Each block takes the luma of its top left pixel. That pixel is visited first
                    // and copies itself, so the source is never changed before it is read. With
                    // shared chroma, all pixels of a block then convert alike.
                    if (flat)  // one luma value a block
                        for (unsigned y = 0; y < height; ++y)
                            for (unsigned x = 0; x < width; ++x)
                                luma[y * lumaStride + x] = luma[(y / 2) * 2 * lumaStride + (x / 2) * 2];
                    HEIC::PictureView in;
                    in.size = {width, height};
                    in.plane[0] = {luma.data(), lumaStride};
                    in.plane[1] = {cb.data(), chromaStride};
                    in.plane[2] = {cr.data(), chromaStride};
                    const SignalConversion conversion(signal, Target::JPEGYCbCr);
                    Bytes interleaved(3 * width * height);
                    conversion.Convert(in, interleaved.data());

                    Bytes outLuma(width * height), outCb(chromaWidth * chromaHeight), outCr(outCb.size());
                    HEIC::MutablePictureView out;
                    out.size = in.size;
                    out.plane[0] = {outLuma.data(), width};
                    out.plane[1] = {outCb.data(), chromaWidth};
                    out.plane[2] = {outCr.data(), chromaWidth};
                    conversion.ConvertPlanes(in, out);
                    // Luma is not averaged, so both ways must give the same byte whatever the
                    // chroma does.
                    for (unsigned y = 0; y < height; ++y)
                        for (unsigned x = 0; x < width; ++x)
                            ASSERT_EQ(outLuma[y * width + x], interleaved[3 * (y * width + x)]) << x << "," << y;
                    for (unsigned by = 0; by < chromaHeight; ++by)
                        for (unsigned bx = 0; bx < chromaWidth; ++bx)
                            for (unsigned c = 1; c < 3; ++c)
                            {
                                double sum = 0;
                                unsigned count = 0;
                                // Blocks at an odd edge have fewer pixels: at width 5 the third
                                // block covers only column 4. The mean is therefore taken over the
                                // pixels counted, not over four.
                                for (unsigned y = 2 * by; y < std::min(height, 2 * by + 2); ++y)
                                    for (unsigned x = 2 * bx; x < std::min(width, 2 * bx + 2); ++x, ++count)
                                        sum += interleaved[3 * (y * width + x) + c];
                                const unsigned got = (c == 1 ? outCb : outCr)[by * chromaWidth + bx];
                                // The block's top left pixel stands for all of it where its pixels
                                // are alike.
                                const unsigned first = interleaved[3 * (2 * by * width + 2 * bx) + c];
                                // Full-range matrix 6 belongs here even with varied luma, since
                                // its chroma samples pass through and do not depend on the luma.
                                if (flat || signal == ColourSignal{SampleRange::Full, 6})
                                    ASSERT_EQ(got, first) << bx << "," << by;
                                else
                                    ASSERT_LE(std::fabs(got - sum / count), 1.0) << bx << "," << by;
                            }
                }
}

// Beyond RGB's cube, a limited-range picture's own YCbCr cannot be taken over into JPEG's:
// luma above nominal white stays white, below black stays black, as RGB has it.
TEST(SignalConversionTest, JPEGYCbCrOfSamplesBeyondNominalRange)
{
    const SignalConversion jpeg({SampleRange::Limited, 6}, Target::JPEGYCbCr);
    struct Point
    {
        std::uint8_t y, cb, cr;
        std::uint8_t outY, outCb, outCr;
    };
    // Greys keep chroma at 128 while their luma is stretched and clamped: 250 would become about
    // 272 and 5 about -13.
    const Point points[] = {
        {250, 128, 128, 255, 128, 128}, {5, 128, 128, 0, 128, 128}, {235, 128, 128, 255, 128, 128}, {16, 128, 128, 0, 128, 128},
        // Super-white with a colour: RGB (278.4, 270.6, 221.7) clamps to (255, 255, 221.7).
        {255, 100, 150, 251, 111, 131},
    };
    for (const Point& p : points)
    {
        const std::uint8_t luma[4] = {p.y, p.y, p.y, p.y};
        std::uint8_t out[12];
        jpeg.Convert(luma, 2, &p.cb, &p.cr, 1, 2, 2, out);
        // Exact equality, unlike the RGB points above, as none of these values lies near a
        // rounding boundary. The four pixels are alike, so the first one stands for them.
        EXPECT_EQ(out[0], p.outY) << int(p.y);
        EXPECT_EQ(out[1], p.outCb) << int(p.y);
        EXPECT_EQ(out[2], p.outCr) << int(p.y);
    }
}
