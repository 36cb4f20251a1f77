#include "conversion/PixelDecoding.hpp"

#include <algorithm>
#include <utility>

#include "Tessalume/Error.hpp"
#include "container/ConversionRules.hpp"
#include "conversion/WideComposition.hpp"
#include "foundation/LogSink.hpp"

namespace HEIC
{
    namespace
    {
        PixelLayout LayoutFor(const File& file, unsigned int item, const DecodeOptions& options)
        {
            const bool alpha = options.keepAlpha && WideComposition::HasAlpha(file, item);
            const bool deep = options.keepDepth && WideComposition::IsDeep(file, item);
            if (deep)
                return alpha ? PixelLayout::RGBA16 : PixelLayout::RGB16;
            return alpha ? PixelLayout::RGBA8 : PixelLayout::RGB8;
        }

        void CheckDecodable(const File& file, unsigned int item)
        {
            if (item == 0 || file.GetItemType(item).empty())
                throw Error(ErrorCode::NoSuchItem, "Bad item ID");
            const ConversionRefusal refusal = JudgeConversion(file, item);
            if (!refusal.reason.empty())
                throw Error(refusal.code, refusal.reason);
        }

        void Describe(PixelLayout layout, DecodedImage& decoded)
        {
            decoded.channels = SamplesPerPixel(layout);
            decoded.bitsPerSample = IsSixteenBit(layout) ? 16 : 8;
        }
    }

    DecodedImage DescribeDecoding(const File& file, unsigned int item, const DecodeOptions& options)
    {
        CheckDecodable(file, item);
        DecodedImage decoded;
        decoded.size = options.applyTransforms ? file.GetItemUprightSize(item) : file.GetItemDimensions(item);
        Describe(LayoutFor(file, item, options), decoded);
        return decoded;
    }

    DecodedImage DecodeItem(const File& file, unsigned int item, const DecodeOptions& options, unsigned int threads, const LimitSettings& limits)
    {
        CheckDecodable(file, item);

        WideComposition::Settings settings;
        settings.pixels = LayoutFor(file, item, options);
        settings.withAlpha = HasAlpha(settings.pixels);
        settings.applyTransforms = options.applyTransforms;
        settings.threads = std::max(1u, threads);
        settings.limits = limits;
        // The composition checks every size against the limits before it allocates.
        WideComposition::Image image = WideComposition::Compose(file, item, settings, LogSink());

        DecodedImage decoded;
        decoded.size = image.size;
        Describe(image.pixels, decoded);
        decoded.pixels = std::move(image.data);
        return decoded;
    }
}
