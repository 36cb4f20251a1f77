/*
 * Plans an item as a conversion would, then returns either its raw pixels or only their
 * description. Both entry points go through Plan, which checks the item, narrows the pixel layout
 * and sets the transform flag, so both start from the same choices. DecodeItem then runs the wide
 * stage, while DescribeDecoding works the size out from the plan.
 */
#include "conversion/PixelDecoding.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Tessalume/Error.hpp"
#include "conversion/ConversionRun.hpp"
#include "imaging/PixelScaling.hpp"
#include "foundation/LogSink.hpp"

namespace HEIC
{
    namespace
    {
        // The plan's layout with alpha or depth left out where the options say.
        PixelLayout Narrowed(PixelLayout layout, const DecodeOptions& options)
        {
            // The options can only take away: RGBA16 without keepAlpha becomes RGB16, but RGB8
            // stays RGB8 whatever they say. Grey layouts return first, so keepAlpha has no effect
            // on them.
            const bool alpha = HasAlpha(layout) && options.keepAlpha;
            const bool deep = IsSixteenBit(layout) && options.keepDepth;
            if (IsGrey(layout))
                return deep ? PixelLayout::Grey16 : PixelLayout::Grey8;
            if (deep)
                return alpha ? PixelLayout::RGBA16 : PixelLayout::RGB16;
            return alpha ? PixelLayout::RGBA8 : PixelLayout::RGB8;
        }

        // Planned as a conversion, its planning lines kept back: a decode logs only what the
        // composition logs.
        ConversionPlan Plan(const File& file, const ConversionRequest& request, const DecodeOptions& options)
        {
            // Without a getter the item is 0, which is refused together with any ID whose type is
            // empty.
            const unsigned int item = request.getter ? request.getter(file) : 0;
            if (item == 0 || file.GetItemType(item).empty())
                throw Error(ErrorCode::NoSuchItem, "Bad item ID");
            std::vector<std::string> planningLines;
            ConversionPlan plan = PlanConversion(file, request, LogSink(planningLines));
            plan.wide.pixels = Narrowed(plan.wide.pixels, options);
            plan.wide.applyTransforms = options.applyTransforms;
            return plan;
        }

        void Describe(PixelLayout layout, DecodedImage& decoded)
        {
            decoded.channels = SamplesPerPixel(layout);
            decoded.bitsPerSample = IsSixteenBit(layout) ? 16 : 8;
        }
    }

    DecodedImage DescribeDecoding(const File& file, const ConversionRequest& request, const DecodeOptions& options)
    {
        ConversionRequest describing = request;
        describing.describedOnly = true;
        const ConversionPlan plan = Plan(file, describing, options);
        DecodedImage decoded;
        decoded.size = plan.size;
        // The last planned transform gives the final size, and an empty list leaves the plan's
        // size. If the plan carries no list at all, the file is asked for the upright size. This
        // must come before FitWithin, which scales the size as displayed.
        if (options.applyTransforms && plan.wide.transforms)
            decoded.size = plan.wide.transforms->empty() ? plan.size : plan.wide.transforms->back().sizeAfter;
        else if (options.applyTransforms)
            decoded.size = file.GetItemUprightSize(plan.item);
        // As the stage scales it, where a longer side is asked.
        decoded.size = PixelScaling::FitWithin(decoded.size, plan.wide.resizeSide);
        Describe(plan.wide.pixels, decoded);
        return decoded;
    }

    DecodedImage DecodeItem(const File& file, const ConversionRequest& request, const DecodeOptions& options)
    {
        const ConversionPlan plan = Plan(file, request, options);
        // The empty callback discards the stage's progress reports.
        WideComposition::Image image = RunWidePixels(plan, [](std::uint64_t, const char*) {});
        DecodedImage decoded;
        decoded.size = image.size;
        // Described from the composed image rather than the plan, so the channels and depth match
        // the buffer handed over.
        Describe(image.pixels, decoded);
        decoded.pixels = std::move(image.data);
        return decoded;
    }
}
