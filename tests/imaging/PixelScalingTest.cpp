// Scaling pixels down for thumbnails: the sizes chosen, and channels filtered alike.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/PixelScaling.hpp"

using HEIC::ImageSize;
namespace PixelScaling = HEIC::PixelScaling;

// The tests check the two steps of making a smaller picture: FitWithin chooses a size that keeps
// the proportions within a longest side, and Scale resamples tightly packed three-byte pixels to a
// given size. Scale is tried with flat colours, with stripes whose averages are known, and with
// sizes it must reject by throwing.
TEST(PixelScaling, FitsTheLongestSideAndNeverScalesUp)
{
    struct Case
    {
        ImageSize size;
        std::uint64_t longestSide;
        ImageSize fitted;
    };
    // The longer side becomes the bound and the other follows, rounded to nearest: 3024 * 320 /
    // 4032 = 240, and 50 * 50 / 101 = 24.75 gives 25. For 10000 x 1 the short side would be 0.032
    // and is held at 1. A bound of 0 leaves the size alone.
    const Case cases[] = {
        {{4032, 3024}, 320, {320, 240}},
        {{3024, 4032}, 320, {240, 320}},
        {{12240, 16320}, 320, {240, 320}},
        {{100, 100}, 320, {100, 100}},
        {{320, 10}, 320, {320, 10}},
        {{10000, 1}, 320, {320, 1}},  // a side never rounds to nothing
        {{101, 50}, 50, {50, 25}},
        {{640, 480}, 0, {640, 480}},  // no bound
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        EXPECT_EQ(PixelScaling::FitWithin(c.size, c.longestSide), c.fitted);
    }
}

TEST(PixelScaling, KeepsFlatColoursAndAveragesEachChannelAlike)
{
    // Flat areas of saturated and of YCbCr-like values keep them exactly, whatever the three
    // bytes mean.
    for (const std::vector<std::uint8_t>& colour : {std::vector<std::uint8_t>{255, 0, 0}, {16, 240, 128}, {0, 0, 0}, {255, 255, 255}, {200, 30, 90}})
    {
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 64 * 48; ++i)
            pixels.insert(pixels.end(), colour.begin(), colour.end());
        const std::vector<std::uint8_t> scaled = PixelScaling::Scale(pixels.data(), {64, 48}, {16, 12});
        ASSERT_EQ(scaled.size(), 16u * 12u * 3u);
        // The remainder i % 3 picks the channel, and one step of rounding is allowed.
        for (std::size_t i = 0; i < scaled.size(); ++i)
            ASSERT_NEAR(scaled[i], colour[i % 3], 1) << "sample " << i << " of " << int(colour[0]) << "," << int(colour[1]) << "," << int(colour[2]);
    }

    // Columns alternating between two values average to their mean in each channel.
    std::vector<std::uint8_t> stripes;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool odd = x % 2 != 0;
            stripes.insert(stripes.end(), {std::uint8_t(odd ? 200 : 100), std::uint8_t(odd ? 0 : 50), std::uint8_t(odd ? 10 : 250)});
        }
    // Each output pixel spans one even and one odd column, so the means are (100 + 200) / 2 = 150,
    // (50 + 0) / 2 = 25 and (250 + 10) / 2 = 130. Channels that leaked into each other would miss
    // these.
    const std::vector<std::uint8_t> halved = PixelScaling::Scale(stripes.data(), {16, 8}, {8, 4});
    for (std::size_t i = 0; i < halved.size(); i += 3)
    {
        EXPECT_NEAR(halved[i], 150, 1);
        EXPECT_NEAR(halved[i + 1], 25, 1);
        EXPECT_NEAR(halved[i + 2], 130, 1);
    }
}

TEST(PixelScaling, RefusesSizesTheScalerCannotTake)
{
    // Twelve bytes are a full 2 x 2 picture, so in the last two calls the target size alone is at
    // fault.
    const std::vector<std::uint8_t> pixels(12, 0);
    EXPECT_THROW(PixelScaling::Scale(pixels.data(), {0, 4}, {1, 1}), std::runtime_error);
    EXPECT_THROW(PixelScaling::Scale(pixels.data(), {2, 2}, {0, 1}), std::runtime_error);
    EXPECT_THROW(PixelScaling::Scale(pixels.data(), {2, 2}, {std::uint64_t(1) << 40, 1}), std::runtime_error);
}
