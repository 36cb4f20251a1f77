// The estimated peak memory of one conversion, from the sizes the file declares and the
// choices of the plan, before anything large is read or allocated. One estimate serves the
// bound of LimitSettings::maxConversionMemory and the callers that share memory out among
// conversions (Converter::EstimateMemory, the tool's parallel files).
#ifndef TESSALUME_CONVERSION_CONVERSIONMEMORY_HPP
#define TESSALUME_CONVERSION_CONVERSIONMEMORY_HPP

#include <cstdint>

#include "Tessalume/File.hpp"
#include "conversion/ConversionPlan.hpp"

namespace HEIC
{
    // What a conversion of `plan.item` holds at its peak, in bytes (from the plan: the item,
    // its size, its turn and the thumbnail's scaling), as the sum of:
    //   FixedBytes          the process and what every conversion holds besides;
    //   the tile streams    as declared (Container::CodedTilesSize);
    //   the canvas and      for the strict pipeline: the canvas as the plan will keep it
    //   the encoded file    (4:2:0 planes or 3-byte pixels) and the file (a share of 3 bytes
    //                       a pixel that the format states, for a lossless file at most ten
    //                       times the coded bytes and an eighth of the pixels' bytes), the
    //                       larger of the two where the encoder gives rows back as it
    //                       writes, else both;
    //                       for the wide stage: two canvases (composed, then transformed) of
    //                       the output's bytes a pixel, the file and an alpha plane;
    //   each thread         a decoder's own state, and the copies of a tile that cannot be
    //                       used where the decoder left it;
    //   a gain map          for an Ultra HDR file: the map's tile streams, its composed
    //                       pixels and samples, a decoder, its JPEG and the joined file.
    // `wideStage`: the item goes through the wide mode's own stage. Never below the peak of
    // a photo (bench_MemoryEstimate measures both), within 1.5 times of it for the photos
    // measured there: it is a bound to refuse by and to share memory out by.
    std::uint64_t EstimateConversionMemory(const File& file, const ConversionPlan& plan, const ConversionRequest& request, bool wideStage);

    // What converting a track's frames of `size` holds at its peak, in bytes: FixedBytes, a
    // decoder's own state and the pictures it keeps for reference (as many as an HEVC or AV1
    // decoder may hold, each of three planes of `sampleBytes` a sample), one converted frame
    // of `pixelBytes` a pixel and its encoded file (as large at most), and the largest sample.
    std::uint64_t EstimateTrackConversionMemory(const ImageSize& size, unsigned sampleBytes, unsigned pixelBytes, std::uint64_t largestSample);

    // Refuses a conversion whose estimate exceeds request.fileOptions.limits'
    // maxConversionMemory: "Estimated memory of N bytes exceeds the limit of M bytes".
    // Without a bound (the default) nothing is estimated.
    void CheckConversionMemory(const File& file, const ConversionPlan& plan, const ConversionRequest& request, bool wideStage);
}

#endif
