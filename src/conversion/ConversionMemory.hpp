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
    // What a conversion of `item` holds at its peak, in bytes, as the sum of:
    //   the canvas          area x bytes per output pixel (3 for 8-bit RGB or YCbCr; the
    //                       wide mode's 4 with alpha, twice that for deep samples, where
    //                       the format takes them);
    //   the encoded file    a share of the canvas that the format states (about the
    //                       canvas for a PNG, half of it for a JPEG);
    //   the wide stage      a second canvas (composed, then transformed) and an alpha
    //                       plane of 2 bytes a pixel where the item has alpha;
    //   the tile streams    as declared (File::GetItemHEVCTilesSize);
    //   each thread         a decoded tile (YUV 4:4:4 at its sample size), its converted
    //                       pixels and a decoder's own state (DecoderBytes);
    //   FixedBytes          what every conversion holds besides.
    // `wideStage`: the item goes through the wide mode's own stage. Deliberately on the high
    // side: it is a bound to refuse by, not a measurement.
    std::uint64_t EstimateConversionMemory(const File& file, unsigned int item, const ConversionRequest& request, bool wideStage);

    // Refuses a conversion whose estimate exceeds request.fileOptions.limits'
    // maxConversionMemory: "Estimated memory of N bytes exceeds the limit of M bytes".
    // Without a bound (the default) nothing is estimated.
    void CheckConversionMemory(const File& file, unsigned int item, const ConversionRequest& request, bool wideStage);
}

#endif
