// Scaling down for --max-side and sized thumbnails: every layout keeps its colour and alpha,
// light adds up in linear light, transparent pixels lend no colour, and sizes it cannot take
// fail cleanly.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Error.hpp"
#include "imaging/Resampling.hpp"

using HEIC::ImageSize;
using HEIC::PixelLayout;
namespace Resampling = HEIC::Resampling;

namespace
{
    // Pixels of `layout` from samples given as 16-bit values (8-bit layouts take the top byte).
    std::vector<std::uint8_t> Fill(PixelLayout layout, const ImageSize& size, const std::vector<unsigned>& sample)
    {
        // Every pixel gets the same samples, so `sample` needs at least as many entries as the
        // layout has samples per pixel; nothing here checks it.
        const unsigned bytes = HEIC::BytesPerPixel(layout), samples = HEIC::SamplesPerPixel(layout);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width * size.height * bytes));
        for (std::size_t at = 0; at < size.width * size.height; ++at)
            for (unsigned s = 0; s < samples; ++s)
            {
                if (HEIC::IsSixteenBit(layout))
                {
                    // Goes through memcpy in the machine's own byte order, since a byte vector has
                    // no uint16_t to assign to; Sample reads it back the same way.
                    const auto value = static_cast<std::uint16_t>(sample[s]);
                    std::memcpy(&pixels[at * bytes + 2 * s], &value, 2);
                }
                else
                    pixels[at * bytes + s] = static_cast<std::uint8_t>(sample[s] >> 8);
            }
        return pixels;
    }

    unsigned Sample(PixelLayout layout, const std::vector<std::uint8_t>& pixels, std::size_t pixel, unsigned s)
    {
        // The value comes back in the layout's own scale: a sample filled from 0xC800 reads 200 in
        // an 8-bit layout and 51200 in a 16-bit one.
        const unsigned bytes = HEIC::BytesPerPixel(layout);
        if (!HEIC::IsSixteenBit(layout))
            return pixels[pixel * bytes + s];
        std::uint16_t value = 0;
        std::memcpy(&value, &pixels[pixel * bytes + 2 * s], 2);
        return value;
    }
}

TEST(Resampling, EveryLayoutKeepsAFlatColourAndItsAlpha)
{
    struct Case
    {
        PixelLayout layout;
        std::vector<unsigned> sample;  // 16-bit values
    };
    const Case cases[] = {
        {PixelLayout::RGB8, {0xC800, 0x6400, 0x1E00}},
        {PixelLayout::RGBA8, {0xC800, 0x6400, 0x1E00, 0x8000}},
        {PixelLayout::RGB16, {51234, 25000, 7000}},
        {PixelLayout::RGBA16, {51234, 25000, 7000, 30000}},
        {PixelLayout::Grey8, {0x5A00}},
        {PixelLayout::Grey16, {40000}},
    };
    // 41/13 and 29/9 are not whole, so output pixels straddle source pixels and take fractional
    // shares of them. The flat colour survives only if the shares for each output pixel add up to
    // one.
    const ImageSize from{41, 29}, to{13, 9};
    for (const Case& c : cases)
        for (const bool linear : {true, false})
        {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.layout)) + (linear ? " linear" : " codes"));
            const std::vector<std::uint8_t> pixels = Fill(c.layout, from, c.sample);
            const std::vector<std::uint8_t> scaled = Resampling::Resample(pixels.data(), c.layout, from, to, {Resampling::Filter::Area, linear});
            ASSERT_EQ(scaled.size(), to.width * to.height * HEIC::BytesPerPixel(c.layout));
            const bool deep = HEIC::IsSixteenBit(c.layout);
            for (std::size_t pixel = 0; pixel < to.width * to.height; ++pixel)
                for (unsigned s = 0; s < HEIC::SamplesPerPixel(c.layout); ++s)
                {
                    const unsigned expected = deep ? c.sample[s] : c.sample[s] >> 8;
                    // Premultiplied by a low alpha, 16-bit colour loses a few of its low bits.
                    EXPECT_NEAR(Sample(c.layout, scaled, pixel, s), expected, deep ? 8 : 1) << "pixel " << pixel << " sample " << s;
                }
        }
}

TEST(Resampling, FineStripesKeepTheirBrightnessInLinearLight)
{
    // One-pixel black and white columns halved: half the light, which sRGB codes 188; the
    // average of the codes would be 128, a grey much darker than the stripes look.
    const ImageSize from{64, 32}, to{32, 16};
    // Starts as all zeros, so only the white columns need writing.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(from.width * from.height * 3));
    // The parity of `at` is the parity of the column only because the width, 64, is even. An odd
    // width would shift the stripes on every row and make a checkerboard.
    for (std::size_t at = 0; at < from.width * from.height; ++at)
        if (at % 2 == 0)
            std::memset(&pixels[at * 3], 255, 3);
    struct Case
    {
        bool linear;
        unsigned expected;
    };
    // Half the light is 0.5 in linear terms, which the sRGB curve codes as 1.055 * 0.5^(1/2.4) -
    // 0.055 = 0.735, or about 187.5 of 255. The mean of the codes is 255 / 2 = 127.5. The
    // tolerance of 1 takes in rounding either way.
    for (const Case& c : {Case{true, 188}, Case{false, 128}})
    {
        const std::vector<std::uint8_t> scaled = Resampling::Resample(pixels.data(), PixelLayout::RGB8, from, to, {Resampling::Filter::Area, c.linear});
        for (const std::uint8_t value : scaled)
            ASSERT_NEAR(value, c.expected, 1) << (c.linear ? "linear" : "codes");
    }
}

TEST(Resampling, TransparentPixelsLendNoColour)
{
    // Opaque blue beside fully transparent red: the halved pixels are blue, half transparent.
    const ImageSize from{32, 16}, to{16, 8};
    for (const PixelLayout layout : {PixelLayout::RGBA8, PixelLayout::RGBA16})
    {
        const std::vector<std::uint8_t> blue = Fill(layout, from, {0, 0, 0xFFFF, 0xFFFF});
        const std::vector<std::uint8_t> red = Fill(layout, from, {0xFFFF, 0, 0, 0});
        std::vector<std::uint8_t> pixels = blue;
        const unsigned bytes = HEIC::BytesPerPixel(layout);
        // With an even width the odd positions are the odd columns, so each 2x2 block holds two
        // opaque blue and two transparent red pixels.
        for (std::size_t at = 1; at < from.width * from.height; at += 2)
            std::memcpy(&pixels[at * bytes], &red[at * bytes], bytes);
        const std::vector<std::uint8_t> scaled = Resampling::Resample(pixels.data(), layout, from, to);
        const unsigned full = HEIC::IsSixteenBit(layout) ? 65535 : 255;
        for (std::size_t pixel = 0; pixel < to.width * to.height; ++pixel)
        {
            // Exactly zero, because a mean that ignored alpha would give half red here, and half
            // blue below. Alpha itself is the plain mean, 127.5 in 8 bits, with 255 / 255 + 1 = 2
            // allowed either way.
            EXPECT_EQ(Sample(layout, scaled, pixel, 0), 0u);
            EXPECT_NEAR(Sample(layout, scaled, pixel, 2), full, full / 255);
            EXPECT_NEAR(Sample(layout, scaled, pixel, 3), full / 2.0, full / 255.0 + 1);
        }
    }
}

TEST(Resampling, AnAreaOfCodesIsTheMeanOfEachBlock)
{
    // Halving in sRGB codes: each output sample the rounded mean of its 2x2 block.
    const ImageSize from{20, 14}, to{10, 7};
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(from.width * from.height * 3));
    // A fixed start gives the same bytes on every run. The arithmetic wraps at 32 bits, and the
    // top byte is used because the low bits of such a generator repeat in short cycles.
    std::uint32_t seed = 12345;
    for (std::uint8_t& value : pixels)
        value = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    const std::vector<std::uint8_t> scaled = Resampling::Resample(pixels.data(), PixelLayout::RGB8, from, to, {Resampling::Filter::Area, false});
    for (std::uint64_t y = 0; y < to.height; ++y)
        for (std::uint64_t x = 0; x < to.width; ++x)
            for (unsigned c = 0; c < 3; ++c)
            {
                // For output pixel (1, 0), channel 0, this adds source pixels (2, 0), (3, 0), (2,
                // 1) and (3, 1), at bytes 6, 9, 66 and 69.
                double sum = 0;
                for (unsigned dy = 0; dy < 2; ++dy)
                    for (unsigned dx = 0; dx < 2; ++dx)
                        sum += pixels[static_cast<std::size_t>(((2 * y + dy) * from.width + 2 * x + dx) * 3 + c)];
                EXPECT_NEAR(scaled[static_cast<std::size_t>((y * to.width + x) * 3 + c)], sum / 4, 1.0);
            }
}

TEST(Resampling, SizesItCannotTakeFailCleanly)
{
    const std::vector<std::uint8_t> pixels(3 * 4 * 4);
    struct Case
    {
        ImageSize from, to;
    };
    // No target width, no source width, and a target 2^40 pixels wide. The last would take 2^40 *
    // 2 * 3 bytes, 6 TiB, and must end in the library's own error: an allocation failure would
    // pass the handler below by.
    for (const Case& c : {Case{{4, 4}, {0, 2}}, Case{{0, 4}, {2, 2}}, Case{{4, 4}, {1ull << 40, 2}}})
    {
        try
        {
            Resampling::Resample(pixels.data(), PixelLayout::RGB8, c.from, c.to);
            // Reached when Resample returns normally. It records the failure without throwing, so
            // the remaining cases still run.
            ADD_FAILURE() << "no failure";
        }
        catch (const HEIC::Error& error)
        {
            EXPECT_EQ(error.Code(), HEIC::ErrorCode::Internal);
            EXPECT_STREQ(error.what(), "Cannot scale image");
        }
    }
}
