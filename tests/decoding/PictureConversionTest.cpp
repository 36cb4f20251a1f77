// Pictures of every layout and depth to interleaved RGB(A) of 8 and 16 bits: against the colour
// map evaluated pixel by pixel, the 16-bit scaling, monochrome, alpha, bands and odd sizes.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoding/ColourMatrix.hpp"
#include "decoding/PictureConversion.hpp"

using HEIC::ChromaFormat;
using HEIC::ColourSignal;
using HEIC::ImageSize;
using HEIC::PictureConverter;
using HEIC::PictureFormat;
using HEIC::PictureView;
using HEIC::PixelLayout;
using HEIC::SampleRange;

namespace
{
    // Planes of random codes of one depth, rows padded, so that strides are honoured.
    struct Picture
    {
        // The view points into these buffers, so they must not be resized once the constructor is
        // done, and the Picture must outlive each conversion that reads its view. A copied Picture
        // would still have its view on the source's buffers.
        std::vector<std::vector<std::uint8_t>> planes;
        PictureView view;

        // The same seed gives the same picture, and codes are drawn plane by plane, row by row,
        // from lowest to highest inclusive. Leaving highest at 0 selects the depth's largest code,
        // 1023 at 10 bits, so a caller cannot ask for a picture of zeros through these arguments.
        Picture(PictureFormat format, ImageSize size, std::uint32_t seed, unsigned lowest = 0, unsigned highest = 0)
        {
            std::mt19937 random(seed);
            const unsigned max = (1u << format.bitDepth) - 1;
            if (highest == 0)
                highest = max;
            view.format = format;
            view.size = size;
            planes.resize(format.PlaneCount());
            for (unsigned i = 0; i < format.PlaneCount(); ++i)
            {
                const std::uint64_t width = view.PlaneWidth(i), height = view.PlaneHeight(i);
                // Rows are three samples longer than the plane is wide. A 13-sample row of 10-bit
                // codes uses 26 bytes of a 32-byte stride, so a reader that took the width for the
                // stride would drift from the second row on.
                const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>((width + 3) * format.BytesPerSample());
                // The filler stays behind only in the padding, since each real sample is
                // overwritten below. Reading past a row's end therefore yields 0xEE bytes instead
                // of a plausible neighbour.
                planes[i].assign(static_cast<std::size_t>(stride * height), 0xEE);
                for (std::uint64_t y = 0; y < height; ++y)
                    for (std::uint64_t x = 0; x < width; ++x)
                        Set(i, stride, x, y, lowest + random() % (highest - lowest + 1));
                // Get reads through the view and works only from here on. Set is given the stride
                // by its caller because it already runs before this line.
                view.plane[i] = {planes[i].data(), stride};
            }
        }

        // The code is stored without a range check: at 8 bits it is cut to its low byte, and at
        // higher depths a code above the depth's maximum would be kept as it is. Callers keep to 0
        // .. 2^n - 1.
        void Set(unsigned plane, std::ptrdiff_t stride, std::uint64_t x, std::uint64_t y, unsigned code)
        {
            std::uint8_t* at = planes[plane].data() + y * stride + x * view.format.BytesPerSample();
            if (view.format.bitDepth > 8)
            {
                // Deeper samples are 16-bit words in the machine's own byte order with the code in
                // the low bits, unshifted. Copying the two bytes avoids reinterpreting the byte
                // buffer as another type.
                const auto sample = static_cast<std::uint16_t>(code);
                std::memcpy(at, &sample, 2);
            }
            else
                *at = static_cast<std::uint8_t>(code);
        }

        // Goes through the view's own row pointer, so the expected values come from the same
        // addresses that the converter is handed.
        unsigned Get(unsigned plane, std::uint64_t x, std::uint64_t y) const
        {
            const std::uint8_t* at = view.plane[plane].Row(y) + x * view.format.BytesPerSample();
            if (view.format.bitDepth <= 8)
                return *at;
            std::uint16_t sample;
            std::memcpy(&sample, at, 2);
            return sample;
        }
    };

    // The index counts output samples, neither pixels nor bytes: channel c of pixel p is 3p + c in
    // an RGB layout and 4p + c in an RGBA one. The doubling for 16-bit layouts happens here.
    unsigned OutputAt(const std::vector<std::uint8_t>& out, PixelLayout layout, std::uint64_t index)
    {
        if (!HEIC::IsSixteenBit(layout))
            return out[index];
        std::uint16_t sample;
        std::memcpy(&sample, out.data() + 2 * index, 2);
        return sample;
    }

    // Converts the whole picture as a single band starting at row 0, into rows without padding, so
    // that OutputAt can index the result as one run of samples.
    std::vector<std::uint8_t> Convert(const PictureConverter& converter, const PictureView& picture, const PictureView* alpha = nullptr)
    {
        const std::size_t stride = picture.size.width * HEIC::BytesPerPixel(converter.Layout());
        // The buffer starts out non-zero, so that a pixel the converter skips does not pass for
        // black.
        std::vector<std::uint8_t> out(stride * picture.size.height, 0xAB);
        converter.Convert(picture, alpha, 0, picture.size.height, out.data(), static_cast<std::ptrdiff_t>(stride));
        return out;
    }

    const char* Name(ChromaFormat chroma)
    {
        switch (chroma)
        {
        case ChromaFormat::Monochrome: return "4:0:0";
        case ChromaFormat::YUV420: return "4:2:0";
        case ChromaFormat::YUV422: return "4:2:2";
        default: return "4:4:4";
        }
    }
}

// There is no tolerance here: each output sample must equal the double-precision map rounded to a
// code. The loops make 4 x 3 x 4 x 2 = 96 conversions, each on a picture of its own seed.
TEST(PictureConversionTest, EveryLayoutAndDepthFollowsTheColourMapWithNearestChroma)
{
    const ColourSignal signals[] = {{SampleRange::Full, 6}, {SampleRange::Limited, 6}, {SampleRange::Limited, 1}, {SampleRange::Full, 9}};
    std::uint32_t seed = 1;
    for (const ChromaFormat chroma : {ChromaFormat::Monochrome, ChromaFormat::YUV420, ChromaFormat::YUV422, ChromaFormat::YUV444})
        for (const unsigned depth : {8u, 10u, 12u})
            for (const ColourSignal& signal : signals)
                for (const PixelLayout layout : {PixelLayout::RGB8, PixelLayout::RGB16})
                {
                    SCOPED_TRACE(std::string(Name(chroma)) + " " + std::to_string(depth) + " bits, matrix " + std::to_string(signal.matrix) +
                                 (signal.range == SampleRange::Full ? " full" : " limited") + (HEIC::IsSixteenBit(layout) ? " to 16" : " to 8"));
                    const PictureFormat format{chroma, static_cast<std::uint8_t>(depth)};
                    // Both sides are odd, so with 4:2:0 the chroma planes are 7 x 4, and their
                    // last column and last row each serve a single column or row of pixels.
                    const Picture picture(format, {13, 7}, seed++);
                    const std::vector<std::uint8_t> out = Convert(PictureConverter(format, signal, layout), picture.view);
                    const unsigned outputMax = HEIC::IsSixteenBit(layout) ? 65535 : 255;
                    const HEIC::ColourMatrix::Affine map = HEIC::ColourMatrix::ToRGB(signal, depth, outputMax);
                    // Monochrome has no chroma planes to read, so the map is fed the middle code
                    // instead, 128 at 8 bits and 512 at 10, which stands for no colour.
                    const double neutral = 1u << (depth - 1);
                    // Mismatches are counted and checked once per combination, which keeps a
                    // broken conversion from printing a failure for each of its 273 samples.
                    unsigned wrong = 0;
                    for (std::uint64_t y = 0; y < 7; ++y)
                        for (std::uint64_t x = 0; x < 13; ++x)
                        {
                            const double luma = picture.Get(0, x, y);
                            // Nearest chroma means a plain shift with no interpolation: with
                            // 4:2:0, pixel (12, 5) takes chroma sample (6, 2). Layouts without
                            // subsampling in a direction shift by 0 there.
                            const std::uint64_t cx = x >> format.ChromaShiftX(), cy = y >> format.ChromaShiftY();
                            const double cb = chroma == ChromaFormat::Monochrome ? neutral : picture.Get(1, cx, cy);
                            const double cr = chroma == ChromaFormat::Monochrome ? neutral : picture.Get(2, cx, cy);
                            for (unsigned c = 0; c < 3; ++c)
                            {
                                const unsigned expected = HEIC::ColourMatrix::ToCode(HEIC::ColourMatrix::Evaluate(map, c, luma, cb, cr), outputMax);
                                wrong += OutputAt(out, layout, 3 * (y * 13 + x) + c) != expected;
                            }
                        }
                    EXPECT_EQ(wrong, 0u);
                }
}

TEST(PictureConversionTest, SixteenBitOutputScalesFullRangeSamplesToTheWholeRange)
{
    // Every code of each depth: R = G = B = round(s * 65535 / (2^n - 1)), in whole numbers.
    for (const unsigned depth : {8u, 10u, 12u})
    {
        SCOPED_TRACE(std::to_string(depth) + " bits");
        const unsigned max = (1u << depth) - 1;
        const PictureFormat format{ChromaFormat::Monochrome, static_cast<std::uint8_t>(depth)};
        // One row with as many columns as there are codes, so column s can hold code s. The random
        // contents are overwritten at once.
        Picture picture(format, {max + 1, 1}, 1);
        for (unsigned s = 0; s <= max; ++s)
            picture.Set(0, picture.view.plane[0].stride, s, 0, s);
        const auto out = Convert(PictureConverter(format, {SampleRange::Full, 6}, PixelLayout::RGB16), picture.view);
        unsigned wrong = 0;
        for (unsigned s = 0; s <= max; ++s)
        {
            // Adding half the divisor turns the truncating division into rounding to nearest. At 8
            // bits the factor is exactly 257; at 10 bits, code 512 gives (33553920 + 511) / 1023 =
            // 32800. The divisor is odd, so no code falls halfway between two results.
            const unsigned expected = static_cast<unsigned>((std::uint64_t(s) * 65535 + max / 2) / max);
            for (unsigned c = 0; c < 3; ++c)
                wrong += OutputAt(out, PixelLayout::RGB16, 3 * s + c) != expected;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(OutputAt(out, PixelLayout::RGB16, 0), 0u);
        // The last pixel's red sample: the largest code has to reach 65535 exactly, which shifting
        // the code up would miss.
        EXPECT_EQ(OutputAt(out, PixelLayout::RGB16, 3 * max), 65535u);
    }
}

TEST(PictureConversionTest, LimitedRangeEndsMeetTheOutputEnds)
{
    const PictureFormat format{ChromaFormat::Monochrome, 10};
    Picture picture(format, {4, 1}, 1);
    // At 10 bits the nominal range is the 8-bit 16..235 times four. Unclamped, code 0 would come
    // out near -19 and code 1023 near 279 on the 8-bit scale.
    const unsigned codes[] = {0, 64, 940, 1023};  // below black, black, white, above white
    for (unsigned x = 0; x < 4; ++x)
        picture.Set(0, picture.view.plane[0].stride, x, 0, codes[x]);
    for (const PixelLayout layout : {PixelLayout::RGB8, PixelLayout::RGB16})
    {
        const unsigned top = HEIC::IsSixteenBit(layout) ? 65535 : 255;
        const auto out = Convert(PictureConverter(format, {SampleRange::Limited, 6}, layout), picture.view);
        const unsigned expected[] = {0, 0, top, top};
        // Only red is compared here; that the other two channels equal it for monochrome is the
        // next test's concern.
        for (unsigned x = 0; x < 4; ++x)
            EXPECT_EQ(OutputAt(out, layout, 3 * x), expected[x]) << "code " << codes[x];
    }
}

TEST(PictureConversionTest, MonochromeGivesEqualChannels)
{
    for (const unsigned depth : {8u, 12u})
        for (const SampleRange range : {SampleRange::Full, SampleRange::Limited})
        {
            const PictureFormat format{ChromaFormat::Monochrome, static_cast<std::uint8_t>(depth)};
            const Picture picture(format, {17, 5}, depth);
            const auto out = Convert(PictureConverter(format, {range, 1}, PixelLayout::RGB8), picture.view);
            for (std::size_t pixel = 0; pixel < 17 * 5; ++pixel)
            {
                // ASSERT ends the test at the first unequal pixel, as the others would most likely
                // fail alike.
                ASSERT_EQ(out[3 * pixel], out[3 * pixel + 1]);
                ASSERT_EQ(out[3 * pixel], out[3 * pixel + 2]);
            }
            // Only here do input and output share both depth and range, so the code itself must
            // come through. Limited range or 12 bits would rescale it.
            if (depth == 8 && range == SampleRange::Full)
            {
                EXPECT_EQ(out[0], picture.Get(0, 0, 0));  // no change at all
            }
        }
}

TEST(PictureConversionTest, AlphaComesFromItsOwnPictureAtItsOwnDepthAndRangeNotPremultiplied)
{
    const PictureFormat format{ChromaFormat::YUV420, 8};
    const Picture picture(format, {6, 4}, 3);
    const PictureConverter opaque(format, {SampleRange::Full, 6}, PixelLayout::RGB8);
    // The same picture without alpha gives the colours that the 8-bit RGBA results are held
    // against below.
    const auto rgb = Convert(opaque, picture.view);

    struct Case
    {
        PictureFormat alphaFormat;
        SampleRange range;
        PixelLayout layout;
    };
    const Case cases[] = {
        {{ChromaFormat::Monochrome, 8}, SampleRange::Full, PixelLayout::RGBA8},
        {{ChromaFormat::YUV420, 10}, SampleRange::Limited, PixelLayout::RGBA8},
        {{ChromaFormat::Monochrome, 12}, SampleRange::Full, PixelLayout::RGBA16},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(std::to_string(entry.alphaFormat.bitDepth) + " bits of alpha");
        const Picture alpha(entry.alphaFormat, {6, 4}, 9);
        // Alpha's depth and range are fixed when the converter is built, while its picture comes
        // with each Convert call. The two must describe the same samples, so both are taken from
        // the same entry.
        const PictureConverter converter(format, {SampleRange::Full, 6}, entry.layout, {entry.alphaFormat.bitDepth, entry.range});
        const auto out = Convert(converter, picture.view, &alpha.view);
        const bool deep = HEIC::IsSixteenBit(entry.layout);
        const unsigned top = deep ? 65535 : 255;
        const auto coding = HEIC::ColourMatrix::CodingOf(entry.range, entry.alphaFormat.bitDepth);
        for (std::uint64_t y = 0; y < 4; ++y)
            for (std::uint64_t x = 0; x < 6; ++x)
            {
                const std::uint64_t pixel = y * 6 + x;
                // Alpha is the luma plane of its picture, scaled like luma: offset removed, then
                // the span stretched to the output's top. At 10 bits limited, code 283 gives (283
                // - 64) * 255 / 876 = 63.75, so 64. The random chroma of the 4:2:0 alpha picture
                // must play no part.
                const double a = (alpha.Get(0, x, y) - coding.lumaOffset) * (top / coding.lumaSpan);
                EXPECT_EQ(OutputAt(out, entry.layout, 4 * pixel + 3), HEIC::ColourMatrix::ToCode(a, top));
                // The reference colours are 8-bit, so the 16-bit case can only have its alpha
                // checked.
                if (!deep)  // the colour stays as it is, whatever the alpha
                {
                    for (unsigned c = 0; c < 3; ++c)
                    {
                        EXPECT_EQ(out[4 * pixel + c], rgb[3 * pixel + c]);
                    }
                }
            }
    }

    // RGBA without an alpha picture is opaque.
    const auto out = Convert(PictureConverter(format, {SampleRange::Full, 6}, PixelLayout::RGBA8), picture.view);
    // The 24 pixels of the 6 x 4 picture. This converter was given neither an alpha coding nor an
    // alpha picture, yet the fourth channel must be filled.
    for (std::size_t pixel = 0; pixel < 24; ++pixel)
        EXPECT_EQ(out[4 * pixel + 3], 255);
}

TEST(PictureConversionTest, AlphaOfAnotherSizeIsSampledNearest)
{
    const PictureFormat format{ChromaFormat::YUV444, 8};
    const PictureFormat alphaFormat{ChromaFormat::Monochrome, 8};
    const Picture picture(format, {8, 6}, 1);
    const Picture alpha(alphaFormat, {4, 3}, 2);
    const PictureConverter converter(format, {SampleRange::Full, 6}, PixelLayout::RGBA8, {8, SampleRange::Full});
    const auto out = Convert(converter, picture.view, &alpha.view);
    // Alpha has half the picture's size each way, so pixel (5, 3) takes alpha sample (2, 1). Being
    // 8-bit full range on both sides, the code can be compared without scaling.
    for (std::uint64_t y = 0; y < 6; ++y)
        for (std::uint64_t x = 0; x < 8; ++x)
            EXPECT_EQ(out[4 * (y * 8 + x) + 3], alpha.Get(0, x / 2, y / 2)) << x << "," << y;
}

TEST(PictureConversionTest, BandsOfAnySizeGiveTheWholeAndStayInTheirRows)
{
    for (const ChromaFormat chroma : {ChromaFormat::YUV420, ChromaFormat::YUV422})
    {
        const PictureFormat format{chroma, 10};
        const Picture picture(format, {11, 9}, 4);  // odd sides: the last chroma sample serves one column, one row
        const PictureConverter converter(format, {SampleRange::Limited, 1}, PixelLayout::RGB16);
        const auto whole = Convert(converter, picture.view);
        // Three channels of two bytes for each of the 11 pixels.
        const std::size_t rowBytes = 11 * 6;
        // Bands of 1, 3 and 5 rows also start on odd rows, in the middle of a 4:2:0 chroma row's
        // pair. With 2 and 5 the last band asks for more rows than are left, and Convert has to
        // stop at the picture's end.
        for (const std::uint64_t band : {1u, 2u, 3u, 5u})
        {
            // Rows with room to spare: nothing past a row's pixels is touched.
            const std::size_t stride = rowBytes + 10;
            std::vector<std::uint8_t> banded(stride * 9, 0x5A);
            // The output pointer is that of the band's first row, not of the picture's, so the
            // caller does the stepping.
            for (std::uint64_t first = 0; first < 9; first += band)
                converter.Convert(picture.view, nullptr, first, band, banded.data() + first * stride, static_cast<std::ptrdiff_t>(stride));
            for (std::uint64_t y = 0; y < 9; ++y)
            {
                EXPECT_EQ(0, std::memcmp(banded.data() + y * stride, whole.data() + y * rowBytes, rowBytes)) << "band " << band << " row " << y;
                for (std::size_t i = rowBytes; i < stride; ++i)
                    ASSERT_EQ(banded[y * stride + i], 0x5A);
            }
        }
        // Rows past the end are not written.
        std::vector<std::uint8_t> tail(rowBytes * 2, 0x11);
        // Asks for rows 8 to 12 of a 9-row picture with room for two: row 8 lands at the start of
        // the buffer and the second row must keep its filler.
        converter.Convert(picture.view, nullptr, 8, 5, tail.data(), static_cast<std::ptrdiff_t>(rowBytes));
        EXPECT_EQ(0, std::memcmp(tail.data(), whole.data() + 8 * rowBytes, rowBytes));
        EXPECT_EQ(tail[rowBytes], 0x11);
    }
}

TEST(PictureConversionTest, RefusesDepthsItCannotRead)
{
    // An unusable depth is refused when the converter is built, before there is a picture to read.
    for (const unsigned depth : {0u, 7u, 17u})
        EXPECT_THROW(PictureConverter(PictureFormat{ChromaFormat::YUV420, static_cast<std::uint8_t>(depth)}, {}, PixelLayout::RGB8),
                     std::runtime_error);
    // A picture whose format differs from the converter's can only be noticed by Convert. The
    // buffer holds 4 x 4 RGB pixels, enough even if the call went through.
    const PictureFormat format{ChromaFormat::YUV420, 8};
    const Picture other(PictureFormat{ChromaFormat::YUV444, 8}, {4, 4}, 1);
    std::vector<std::uint8_t> out(48);
    EXPECT_THROW(PictureConverter(format, {}, PixelLayout::RGB8).Convert(other.view, nullptr, 0, 4, out.data(), 12), std::runtime_error);
}
