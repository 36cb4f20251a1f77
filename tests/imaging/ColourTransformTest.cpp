// The conversion to sRGB: which sources need none, which cannot be modelled, and that the
// pixels of a Display P3 image come out as the P3-to-sRGB matrix says, alpha and 16 bits
// kept, the same on any number of threads.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "imaging/ColourTransform.hpp"
#include "support/ColourProfiles.hpp"
#include "support/MadeProfiles.hpp"

using HEIC::ColourSpace;
using HEIC::ColourTransform;
using HEIC::PixelLayout;
using HEIC::RenderingIntent;
using namespace TessalumeTest;

namespace
{
    // The tests build a ColourSpace from nclx codes or an ICC profile, ask ColourTransform::ToSRGB
    // for a transform and run it over pixels in place. A null transform has two meanings, told
    // apart by the refusal text: empty when no conversion is needed, a reason when the source
    // cannot be converted. Results are checked against DisplayP3ToSRGB, which works on samples
    // scaled to 0..1, with a small tolerance. For derives the same conversion for other pixel
    // layouts, and the thread count given to Apply must not change a byte.
    ColourSpace Coded(std::uint16_t primaries, std::uint16_t transfer)
    {
        ColourSpace source;
        source.nclx = ColourSpace::Coded{primaries, transfer};
        return source;
    }

    // Takes the profile by value and moves it in, leaving nclx as ColourSpace sets it up, so the
    // profile is what describes the colours.
    ColourSpace Profiled(std::vector<std::uint8_t> profile)
    {
        ColourSpace source;
        source.iccProfile = std::move(profile);
        return source;
    }

    // A spread of P3 colours, inside sRGB's gamut and beyond it.
    std::vector<std::uint8_t> Swatches(std::size_t count)
    {
        std::vector<std::uint8_t> pixels(count * 3);
        // Each sample steps by 67 and each pixel adds another 29, modulo 256. Pixel 0 is 0, 67,
        // 134 and pixel 1 is 230, 41, 108, so neighbours differ widely and the three channels of a
        // pixel are unequal.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>((i * 67 + i / 3 * 29) % 256);
        return pixels;
    }
}

TEST(ColourTransform, NeedsNoneForSRGBAndRefusesWhatItCannotModel)
{
    struct Case
    {
        const char* what;
        ColourSpace source;
        bool made;
        std::string refusal;  // a part of it; empty for none
    };
    // The rows with no transform and no refusal are sources whose pixels can stay as they are. In
    // the row with both descriptions, the nclx codes 1 and 13 alone would need no conversion, yet
    // a transform is expected, so the ICC profile takes precedence. The damaged profiles are one
    // of repeated bytes and one cut to half its length.
    const Case cases[] = {
        {"nothing said", ColourSpace(), false, ""},
        {"nclx sRGB", Coded(1, 13), false, ""},
        {"nclx BT.709", Coded(1, 1), false, ""},
        {"nclx unspecified", Coded(2, 2), false, ""},
        {"nclx Display P3", Coded(12, 13), true, ""},
        {"nclx BT.2020 with a video transfer", Coded(9, 14), true, ""},
        {"nclx PQ", Coded(9, 16), false, "primaries 9, transfer 16"},
        {"nclx HLG", Coded(9, 18), false, "transfer 18"},
        {"nclx unknown primaries", Coded(99, 13), false, "primaries 99"},
        {"ICC Display P3", Profiled(DisplayP3Profile()), true, ""},
        {"ICC beside nclx", [] { ColourSpace s = Profiled(DisplayP3Profile()); s.nclx = ColourSpace::Coded{1, 13}; return s; }(), true, ""},
        {"ICC of random bytes", Profiled(std::vector<std::uint8_t>(300, 0x5A)), false, "cannot read"},
        {"ICC cut short", [] { std::vector<std::uint8_t> p = DisplayP3Profile(); p.resize(p.size() / 2); return Profiled(p); }(), false, "Little CMS"},
        {"ICC for grey", Profiled(GreyProfile()), false, "not for RGB"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The text is set beforehand so that the test fails if ToSRGB leaves an old refusal
        // standing when it has none to report.
        std::string refusal = "left over";
        const auto transform = ColourTransform::ToSRGB(c.source, PixelLayout::RGB8, RenderingIntent::Perceptual, refusal);
        EXPECT_EQ(transform != nullptr, c.made);
        // An empty string is found in every string, so the search below would pass whatever the
        // refusal said; the empty case needs an exact comparison.
        if (c.refusal.empty())
        {
            EXPECT_EQ(refusal, "");
        }
        else
        {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        }
    }
}

TEST(ColourTransform, DisplayP3PixelsComeOutAsTheMatrixSays)
{
    const std::size_t count = 4096;
    for (const ColourSpace& source : {Profiled(DisplayP3Profile()), Coded(12, 13)})
        for (const RenderingIntent intent : {RenderingIntent::Perceptual, RenderingIntent::RelativeColorimetric})
        {
            std::string refusal;
            const auto transform = ColourTransform::ToSRGB(source, PixelLayout::RGB8, intent, refusal);
            ASSERT_TRUE(transform) << refusal;
            const std::vector<std::uint8_t> p3 = Swatches(count);
            // Apply overwrites its buffer, so the P3 values are kept apart as input for the
            // reference calculation.
            std::vector<std::uint8_t> pixels = p3;
            // The 64 x 64 size has to cover exactly the 4096 pixels of count.
            transform->Apply(pixels.data(), {64, 64}, 1);
            int worst = 0;
            for (std::size_t i = 0; i < count; ++i)
            {
                const double in[3] = {p3[i * 3] / 255.0, p3[i * 3 + 1] / 255.0, p3[i * 3 + 2] / 255.0};
                double out[3];
                DisplayP3ToSRGB(in, out);
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, static_cast<int>(std::lround(std::fabs(out[c] * 255 - pixels[i * 3 + c]))));
            }
            // Differences were rounded to whole steps before taking the largest, so one of 2.4
            // counts as 2 and still passes.
            EXPECT_LE(worst, 2);
        }
}

TEST(ColourTransform, AlphaAndSixteenBitsAreKept)
{
    std::string refusal;
    const auto eight = ColourTransform::ToSRGB(Coded(12, 13), PixelLayout::RGB8, RenderingIntent::Perceptual, refusal);
    ASSERT_TRUE(eight);
    const std::size_t count = 1024;
    const std::vector<std::uint8_t> p3 = Swatches(count);
    for (const PixelLayout layout : {PixelLayout::RGBA8, PixelLayout::RGB16, PixelLayout::RGBA16})
    {
        SCOPED_TRACE(static_cast<int>(layout));
        // The transform for this layout is derived from the 8-bit one, not built again from the
        // colour space.
        const auto transform = eight->For(layout);
        ASSERT_TRUE(transform);
        const bool deep = HEIC::IsSixteenBit(layout), alpha = HEIC::HasAlpha(layout);
        const unsigned samples = HEIC::SamplesPerPixel(layout);
        std::vector<std::uint8_t> pixels(count * HEIC::BytesPerPixel(layout));
        // Gives the address of one sample, counting in samples and then scaling to bytes. For
        // RGBA16, sample 3 of pixel 1 is at (1 * 4 + 3) * 2 = 14.
        const auto at = [&](std::size_t pixel, unsigned s) { return pixels.data() + (pixel * samples + s) * (deep ? 2 : 1); };
        // Sixteen-bit samples are copied with memcpy because the buffer is an array of bytes,
        // which may not be read through a uint16_t pointer.
        const auto get = [&](std::size_t pixel, unsigned s) -> unsigned {
            std::uint16_t v = 0;
            if (!deep)
                return *at(pixel, s);
            std::memcpy(&v, at(pixel, s), 2);
            return v;
        };
        const auto set = [&](std::size_t pixel, unsigned s, unsigned v) {
            const auto value = static_cast<std::uint16_t>(v);
            if (deep)
                std::memcpy(at(pixel, s), &value, 2);
            else
                *at(pixel, s) = static_cast<std::uint8_t>(v);
        };
        for (std::size_t i = 0; i < count; ++i)
        {
            // Multiplying by 257 spreads 0..255 exactly over 0..65535, since 255 * 257 = 65535.
            // Dividing by 257 later brings the results back to the 8-bit scale of the reference.
            for (unsigned c = 0; c < 3; ++c)
                set(i, c, deep ? p3[i * 3 + c] * 257u : p3[i * 3 + c]);
            // Alpha varies from pixel to pixel, so a value that was moved, scaled or converted
            // like a colour shows. The deep values run from 1000 to 2023, well inside 16 bits.
            if (alpha)
                set(i, 3, deep ? 1000 + i : i % 256);
        }
        // The 1024 pixels form 32 rows, which three threads cannot share evenly.
        transform->Apply(pixels.data(), {32, 32}, 3);
        double worst = 0;
        for (std::size_t i = 0; i < count; ++i)
        {
            const double in[3] = {p3[i * 3] / 255.0, p3[i * 3 + 1] / 255.0, p3[i * 3 + 2] / 255.0};
            double out[3];
            DisplayP3ToSRGB(in, out);
            for (unsigned c = 0; c < 3; ++c)
                worst = std::fmax(worst, std::fabs(get(i, c) / (deep ? 257.0 : 1.0) - out[c] * 255));
            if (alpha)
            {
                EXPECT_EQ(get(i, 3), deep ? 1000 + i : i % 256) << i;
            }
        }
        EXPECT_LE(worst, 2.0);
    }
}

TEST(ColourTransform, AnyNumberOfThreadsGivesTheSamePixels)
{
    std::string refusal;
    const auto transform = ColourTransform::ToSRGB(Profiled(DisplayP3Profile()), PixelLayout::RGB8, RenderingIntent::Perceptual, refusal);
    ASSERT_TRUE(transform);
    const HEIC::ImageSize size{37, 301};  // bands that do not divide the rows
    const std::vector<std::uint8_t> p3 = Swatches(static_cast<std::size_t>(size.width * size.height));
    std::vector<std::uint8_t> one = p3;
    transform->Apply(one.data(), size, 1);
    // None of these counts divides 301 rows: 2 and 5 leave a remainder of 1, and 64 leaves 45. The
    // result of a single thread is the reference.
    for (const unsigned threads : {2u, 5u, 64u})
    {
        std::vector<std::uint8_t> many = p3;
        transform->Apply(many.data(), size, threads);
        EXPECT_EQ(many, one) << threads << " threads";
    }
}

// The profile --srgb embeds is one Little CMS reads as RGB, and carries the one fixed date
// instead of the moment it was made, so that outputs that embed it are the same on every run.
TEST(ColourTransform, TheSRGBProfileIsRGBAndCarriesTheFixedDate)
{
    ExpectMadeProfile(ColourTransform::SRGBProfile());
}
