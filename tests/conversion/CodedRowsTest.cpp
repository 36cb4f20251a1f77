// The RGB rows of coded planes: each tile's part with its own signal, as converting the tile
// would give it, from any row on (a band may start on either row of a block), zeros where no
// tile landed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "conversion/CodedRows.hpp"
#include "decoding/SignalConversion.hpp"

using HEIC::CodedRows;
using HEIC::ColourSignal;
using HEIC::PictureView;
using HEIC::SampleRange;
using HEIC::TilePipeline;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    struct Planes
    {
        std::uint64_t width, height;
        Bytes luma, cb, cr;

        PictureView View() const
        {
            PictureView view;
            view.size = {width, height};
            view.plane[0] = {luma.data(), static_cast<std::ptrdiff_t>(width)};
            view.plane[1] = {cb.data(), static_cast<std::ptrdiff_t>((width + 1) / 2)};
            view.plane[2] = {cr.data(), static_cast<std::ptrdiff_t>((width + 1) / 2)};
            return view;
        }
    };

    Planes RandomPlanes(std::uint64_t width, std::uint64_t height)
    {
        std::mt19937 random(7);
        Planes planes{width, height, Bytes(width * height), Bytes((width + 1) / 2 * ((height + 1) / 2)), Bytes()};
        planes.cr.resize(planes.cb.size());
        for (Bytes* plane : {&planes.luma, &planes.cb, &planes.cr})
            for (auto& byte : *plane)
                byte = static_cast<std::uint8_t>(random());
        return planes;
    }

    // The region converted on its own, as the tile's conversion would.
    Bytes RegionPixels(const Planes& planes, const TilePipeline::Region& region)
    {
        PictureView part = planes.View().Band(region.y, region.height);
        part.size.width = region.width;
        part.plane[0].data += region.x;
        part.plane[1].data += region.x / 2;
        part.plane[2].data += region.x / 2;
        Bytes pixels(3 * region.width * region.height);
        HEIC::YUV420P::SignalConversion(region.signal, HEIC::YUV420P::Target::RGB).Convert(part, pixels.data());
        return pixels;
    }
}

TEST(CodedRows, EachRegionAsItsOwnConversionGivesItZerosElsewhereFromAnyRow)
{
    const ColourSignal fullBT601{SampleRange::Full, 6};
    const ColourSignal limitedBT709{SampleRange::Limited, 1};
    const ColourSignal limitedBT601{SampleRange::Limited, 6};
    // 23x14: regions of even places, the right-hand ones cut to odd widths; the bottom right
    // is left empty.
    const Planes planes = RandomPlanes(23, 14);
    const std::vector<TilePipeline::Region> regions = {
        {0, 0, 12, 8, fullBT601}, {12, 0, 11, 8, limitedBT709}, {0, 8, 12, 6, limitedBT601}};
    const CodedRows rows(planes.View(), regions);
    Bytes expected(3 * planes.width * planes.height, 0);
    for (const TilePipeline::Region& region : regions)
    {
        const Bytes pixels = RegionPixels(planes, region);
        for (std::uint64_t y = 0; y < region.height; ++y)
            std::copy(pixels.begin() + 3 * y * region.width, pixels.begin() + 3 * (y + 1) * region.width,
                      expected.begin() + 3 * ((region.y + y) * planes.width + region.x));
    }
    for (std::uint64_t first = 0; first < planes.height; ++first)
        for (std::uint64_t count : {std::uint64_t(1), std::uint64_t(2), planes.height - first})
        {
            if (first + count > planes.height)
                continue;
            Bytes out(3 * planes.width * count, 0xEE);
            rows.Write(first, count, out.data());
            EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + 3 * first * planes.width)) << first << " + " << count;
        }
}
