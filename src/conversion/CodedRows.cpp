/*
 * Turns a canvas's stored 4:2:0 planes into packed RGB rows on request. The constructor prepares
 * one converter per distinct colour signal and maps each region to its converter. Write then clips
 * the regions to the band asked for and converts the overlaps, changing no member.
 */
#include "conversion/CodedRows.hpp"

#include <algorithm>
#include <cstring>

namespace HEIC
{
    CodedRows::CodedRows(const PictureView& planes, const std::vector<TilePipeline::Region>& regions) : planes(planes), regions(regions)
    {
        std::vector<ColourSignal> signals;
        std::uint64_t area = 0;
        for (const TilePipeline::Region& region : regions)
        {
            const auto known = std::find(signals.begin(), signals.end(), region.signal);
            // For a new signal `known` is end(), so the index equals the current size: the slot
            // filled just below. Both vectors must grow together.
            conversionOf.push_back(static_cast<std::size_t>(known - signals.begin()));
            if (known == signals.end())
            {
                signals.push_back(region.signal);
                conversions.emplace_back(region.signal, YUV420P::Target::RGB);
            }
            area += region.width * region.height;
        }
        // Equal areas prove full cover only because regions neither overlap nor leave the planes.
        covered = area == planes.size.width * planes.size.height;
    }

    void CodedRows::Write(std::uint64_t first, std::uint64_t count, std::uint8_t* out) const
    {
        const std::uint64_t rowBytes = 3 * planes.size.width;
        if (!covered)
            std::memset(out, 0, static_cast<std::size_t>(count * rowBytes));
        const std::uint64_t end = first + count;
        for (std::size_t index = 0; index < regions.size(); ++index)
        {
            const TilePipeline::Region& region = regions[index];
            // A region outside the band gives an empty range: for rows 10 to 13 and a region of
            // rows 0 to 7, top is 10 and bottom 8.
            const std::uint64_t top = std::max(first, region.y);
            const std::uint64_t bottom = std::min(end, region.y + region.height);
            const YUV420P::SignalConversion& conversion = conversions[conversionOf[index]];
            // A row at a time: a band may start on either row of a block.
            for (std::uint64_t y = top; y < bottom; ++y)
                conversion.Convert(planes.plane[0].Row(y) + region.x, static_cast<std::uint64_t>(planes.plane[0].stride),
                                   planes.plane[1].Row(y / 2) + region.x / 2, planes.plane[2].Row(y / 2) + region.x / 2,
                                   static_cast<std::uint64_t>(planes.plane[1].stride), region.width, 1,
                                   out + (y - first) * rowBytes + 3 * region.x);
        }
    }
}
