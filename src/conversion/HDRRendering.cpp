#include "conversion/HDRRendering.hpp"

#include "hdr/SDRProfile.hpp"

namespace HEIC
{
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
        if (rendering.range == DynamicRange::SDR)
            return rendering;
        rendering.primaries = primaries;
        rendering.keepsSignal = mode == HDRMode::HDR && keepable;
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
            metadata.codingPoints = {static_cast<std::uint8_t>(primaries), static_cast<std::uint8_t>(rendering.signal.transfer), 0, 1};
            metadata.iccProfile.clear();
        }
        else if (rendering.toneMapper && capacity.maxICCProfile != 0)
            metadata.iccProfile = HDR::SDRProfile(rendering.primaries);
    }
}
