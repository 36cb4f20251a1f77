// The stages of a planned conversion, from the item's tiles to the encoded file in memory.
#ifndef TESSALUME_CONVERSION_CONVERSIONRUN_HPP
#define TESSALUME_CONVERSION_CONVERSIONRUN_HPP

#include <cstdint>
#include <functional>
#include <vector>

#include "conversion/ConversionPlan.hpp"
#include "conversion/WideComposition.hpp"

namespace HEIC
{
    // Reports progress step k (1 to 4) with its text.
    using ReportStep = std::function<void(std::uint64_t step, const char* fragment)>;

    // Decodes, converts and places the plan's tiles (taken away as they are decoded), applies
    // the metadata, turns and scales as planned, and encodes; it reads nothing but the plan.
    // Steps 1 to 4 are reported on the way; the log lines and failures are those of the
    // stages one after the other.
    std::vector<std::uint8_t> RunConversion(ConversionPlan& plan, const ReportStep& report);

    // The wide stage's pixels of a plan whose wide stage is active: the item composed and
    // every step that changes its pixels, before anything is scaled for a thumbnail or
    // encoded. Conversions encode them; Converter::Decode hands them over, so a step added
    // here serves both. Steps 1 to 3 are reported. `greyHeld`: a picture that the plan holds as
    // grey (wide.greyCanvas) comes out Grey8 or Grey16, for the encoder's rows to widen.
    // `stop`, where given, is asked between the composition's tiles and bands.
    WideComposition::Image RunWidePixels(const ConversionPlan& plan, const ReportStep& report, bool greyHeld = false, StopRequest* stop = nullptr);
}

#endif
