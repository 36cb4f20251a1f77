// The stages of a planned conversion, from the item's tiles to the encoded file in memory.
//
// The stage graph, as the plan (ConversionPlan) chooses its path through it:
//
//   coded tiles (the plan's, or read by the wide stage through the codec seam, TileDecoder)
//     -> the tile stage (TileStage::Scheduler), one for both paths: decode, once for each
//        distinct tile however often a grid or an overlay names it, on threads of the
//        conversion's own (and the ThreadShare's spare ones), the lines and failures kept per
//        tile and stage and given out in the order the path chooses (the strict pipeline's
//        stage by stage over all tiles, the wide stage's item by item), nothing after the first
//        tile that failed to decode, the stop check before each tile; each path gives only
//        what it does with a decoded picture:
//     -> convert: the strict pipeline's fast paths for HEVC 8-bit 4:2:0 (TilePipeline: the
//        4:2:0 kernels, JPEG's YCbCr planes and PNG's coded planes kept as planes, read through
//        CodedRows), or the wide stage's PictureConverter for any format, with alpha and tone
//        mapping, into a buffer of the thread's own
//     -> place: cut, turned and mirrored while placing (Canvas for the strict pipeline, the
//        item's transforms and an overlay's layers straight onto one canvas in the wide stage,
//        grey samples for a monochrome source)
//     -> pixel steps (the wide stage's only): gain-map rendering, resizing, colour transform
//     -> the thumbnail fallback's scaling to a side (ScaleToSide, either path)
//     -> encoder rows: read band by band, while the tiles are still being placed where the
//        encoder reads rows in order, or made from held samples by a RowSource
//
// Every stage fans out through foundation/FanOut.hpp, bounds its sizes through
// foundation/ImageArea.hpp and EmptySize.hpp, and asks the stop check between tiles and bands.
// A pixel feature goes into the wide stage; the strict pipeline stays the 8-bit 4:2:0 fast path.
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
