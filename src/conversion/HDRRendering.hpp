// How a conversion renders an item whose samples are HDR (HDRMode): the plan's part of it.
// The item's transfer decides; an SDR item, an overlay (whose layers may differ) and the
// documented mode render nothing, and the conversion is as ever.
#ifndef TESSALUME_CONVERSION_HDRRENDERING_HPP
#define TESSALUME_CONVERSION_HDRRENDERING_HPP

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tessalume/File.hpp"
#include "Tessalume/Options.hpp"
#include "encoding/Encoder.hpp"
#include "encoding/Format.hpp"
#include "conversion/WideComposition.hpp"
#include "hdr/GainMap.hpp"
#include "hdr/ToneMapping.hpp"

namespace HEIC
{
    struct HDRRendering
    {
        DynamicRange range = DynamicRange::SDR;
        VideoSignal signal;
        // Tone-mapped to SDR in the wide stage; null: not.
        std::shared_ptr<const HDR::ToneMapper> toneMapper;
        SDRPrimaries primaries = SDRPrimaries::SRGB;
        // The HDR signal kept as coded, in 16 bits, with its cICP; or for an SDR picture with
        // a gain map, made at the map's full headroom in PQ.
        bool keepsSignal = false;
        std::optional<HDR::GainMap> gainMap;

        bool Active() const { return toneMapper != nullptr || keepsSignal; }
    };

    // `keepable`: the output can keep the signal (a format with a cICP place, no thumbnail).
    // Under strict rules an item that they refuse stays refused as documented.
    HDRRendering PlanHDRRendering(const File& file, unsigned int item, const std::string& itemType, HDRMode mode, SDRPrimaries primaries,
                                  bool keepable);

    // The output's colour blocks: the ICC profile of the SDR primaries for a tone-mapped
    // picture (where the format has a place for one), or for a kept signal its cICP and no
    // profile that would contradict it.
    void ApplyHDRMetadata(const HDRRendering& rendering, const MetadataCapacity& capacity, MetadataBlocks& metadata);

    // The composed SDR picture (16-bit RGB or RGBA) made the HDR one of its gain map, in PQ, on
    // up to `threads` threads: the map composed as the picture was (`upright`), from `items`.
    void RenderGainMap(PlannedItems& items, unsigned int item, const HDRRendering& rendering, bool upright, const LimitSettings& limits,
                       unsigned int threads, WideComposition::Image& image);
}

#endif
