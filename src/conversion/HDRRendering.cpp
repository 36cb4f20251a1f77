/*
 * Decides whether an item is tone-mapped to SDR, kept as HDR or left as it is, and applies that
 * decision. PlanHDRRendering comes first, and its result drives the other two functions:
 * RenderGainMap rewrites the composed 16-bit pixels in place, and ApplyHDRMetadata sets the colour
 * blocks to match them. An inactive rendering passes through both without changing anything.
 */
#include "conversion/HDRRendering.hpp"

#include <ISOBMFF/ISOBMFF.hpp>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "foundation/FanOut.hpp"
#include "hdr/GainMapRendering.hpp"
#include "hdr/SDRProfile.hpp"

namespace HEIC
{
    namespace
    {
        // An SDR picture with a usable gain map is kept HDR in PQ, in the primaries of its
        // profile (sRGB or Display P3) or its nclx; one whose map cannot be used stays SDR.
        HDRRendering WithGainMap(const File& file, unsigned int item, HDRRendering rendering)
        {
            HDR::GainMapLookup lookup = HDR::FindGainMap(file, item);
            if (!lookup.map)
                return rendering;
            // Starts from the nclx primaries, or from 1 when the signal has another source. A
            // profile that PrimariesOfProfile recognises, giving a non-zero code, overrides
            // either.
            unsigned primaries = rendering.signal.source == VideoSignal::Source::NCLX ? rendering.signal.primaries : 1;
            if (const std::shared_ptr<ISOBMFF::COLR> colour = file.GetItemColorInformations(item))
                if (const unsigned profiled = HDR::PrimariesOfProfile(colour->GetICCProfile()))
                    primaries = profiled;
            rendering.gainMap = std::move(lookup.map);
            rendering.keepsSignal = true;
            rendering.signal.primaries = primaries;
            // Code 16 is PQ. ApplyHDRMetadata later copies it into the cICP block, so it must
            // agree with what RenderGainMap writes.
            rendering.signal.transfer = 16;
            return rendering;
        }
    }

    void RenderGainMap(PlannedItems& items, unsigned int item, const HDRRendering& rendering, bool upright, const LimitSettings& limits,
                       unsigned int threads, WideComposition::Image& image)
    {
        if (!rendering.gainMap || !IsSixteenBit(image.pixels))
            return;
        const HDR::GainMapImage map = HDR::ComposeGainMap(items, item, *rendering.gainMap, upright, limits, threads);
        const HDR::GainMapRenderer renderer(rendering.gainMap->metadata);
        const unsigned channels = HasAlpha(image.pixels) ? 4 : 3;
        const auto stride = static_cast<std::ptrdiff_t>(image.size.width * BytesPerPixel(image.pixels));
        // At least one band, and no more than the threads, the rows or 64. Rounding the rows up
        // leaves none uncovered: 10 rows on 4 threads make 4 bands of (10 + 3) / 4 = 3 rows,
        // starting at 0, 3, 6 and 9.
        const std::uint64_t bands = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(std::min<std::uint64_t>(image.size.height, 64))));
        const std::uint64_t rowsEach = (image.size.height + bands - 1) / std::max<std::uint64_t>(bands, 1);
        const auto band = [&](std::uint64_t index) {
            renderer.Render(image.data.data(), stride, channels, image.size, map, index * rowsEach, rowsEach);
        };
        // Workers claim band indices from this shared counter, so no band is rendered twice,
        // however many of them run the loop.
        std::atomic<std::uint64_t> next{0};
        FanOut(bands, [&] {
            for (std::uint64_t index; (index = next++) < bands;)
                band(index);
        });
    }

    HDRRendering PlanHDRRendering(const File& file, unsigned int item, const std::string& itemType, HDRMode mode, SDRPrimaries primaries,
                                  bool keepable)
    {
        HDRRendering rendering;
        if (mode == HDRMode::Documented || itemType == "iovl")
            return rendering;
        if (!file.GetOptions().wideMode && !file.GetConversionRefusal(item).empty())
            return rendering;
        rendering.signal = file.GetItemVideoSignal(item);
        rendering.range = file.GetItemDynamicRange(item);
        // For an SDR item only HDR mode with a keepable output looks for a gain map; otherwise the
        // rendering stays inactive.
        if (rendering.range == DynamicRange::SDR)
            return mode == HDRMode::HDR && keepable ? WithGainMap(file, item, rendering) : rendering;
        rendering.primaries = primaries;
        rendering.keepsSignal = mode == HDRMode::HDR && keepable;
        // A tone mapper is made only when the signal is not kept, so a rendering never has both.
        if (!rendering.keepsSignal)
            rendering.toneMapper = HDR::ToneMapper::For(rendering.range, rendering.signal.primaries, primaries);
        return rendering;
    }

    void ApplyHDRMetadata(const HDRRendering& rendering, const MetadataCapacity& capacity, MetadataBlocks& metadata)
    {
        if (rendering.keepsSignal)
        {
            // Unspecified primaries are BT.2100's own.
            const unsigned primaries = rendering.signal.primaries == 2 || rendering.signal.primaries > 255 ? 9 : rendering.signal.primaries;
            // In cICP order: primaries, transfer, matrix 0 because the samples are RGB, and 1 for
            // full range.
            metadata.codingPoints = {static_cast<std::uint8_t>(primaries), static_cast<std::uint8_t>(rendering.signal.transfer), 0, 1};
            metadata.iccProfile.clear();
        }
        else if (rendering.toneMapper && capacity.maxICCProfile != 0)
            metadata.iccProfile = HDR::SDRProfile(rendering.primaries);
    }
}
