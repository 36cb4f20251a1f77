#include "conversion/ConversionMemory.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Tessalume/Error.hpp"
#include "Tessalume/Limits.hpp"
#include "conversion/WideComposition.hpp"
#include "encoding/Encoders.hpp"

namespace HEIC
{
    namespace
    {
        constexpr std::uint64_t FixedBytes = 32ull << 20;
        constexpr std::uint64_t DecoderBytes = 8ull << 20;

        // Saturating arithmetic: a file may declare sizes whose products overflow.
        std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
        std::uint64_t Multiply(std::uint64_t a, std::uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

        // The size of one coded picture of the item: a grid's first tile, else the item's own.
        ImageSize TileSize(const File& file, unsigned int item, const ImageSize& size)
        {
            if (file.GetItemType(item) != "grid")
                return size;
            const GridLayout grid = file.GetItemGridLayout(item);
            return grid.tileIDs.empty() ? size : file.GetItemDimensions(grid.tileIDs.front());
        }
    }

    std::uint64_t EstimateConversionMemory(const File& file, unsigned int item, const ConversionRequest& request, bool wideStage)
    {
        const ImageSize size = file.GetItemDimensions(item);
        const std::uint64_t area = Multiply(size.width, size.height);
        const FormatDescription& format = DescribeFormat(request.format);
        const EncodingRequest encoding = EncodingRequestOf(request);
        const auto takes = [&](PixelLayout pixels) { return FormatTakes(request.format, encoding, ImageLayout::Interleaved(ColourModel::RGB, pixels)); };

        std::uint64_t sampleBytes = 1, channels = 3;
        if (wideStage)
        {
            const bool deep = WideComposition::IsDeep(file, item);
            if (deep && takes(PixelLayout::RGB16))
                sampleBytes = 2;
            if (WideComposition::HasAlpha(file, item) && takes(PixelLayout::RGBA8))
                channels = 4;
        }
        const std::uint64_t canvas = Multiply(area, sampleBytes * channels);
        std::uint64_t total = Add(FixedBytes, canvas);
        total = Add(total, Multiply(canvas, format.encodedBytesPerCanvasByte[0]) / format.encodedBytesPerCanvasByte[1]);
        if (wideStage)
        {
            total = Add(total, canvas);
            if (file.GetItemAlphaID(item) != 0)
                total = Add(total, Multiply(area, 2));
        }
        if (file.GetItemType(item) != "iovl")
            total = Add(total, file.GetItemHEVCTilesSize(item));

        const ImageSize tile = TileSize(file, item, size);
        const std::uint64_t tileArea = Multiply(tile.width, tile.height);
        const std::uint64_t decoded = Multiply(tileArea, 3 * (wideStage ? 2 : 1));
        const std::uint64_t perThread = Add(DecoderBytes, Add(decoded, Multiply(tileArea, sampleBytes * channels)));
        return Add(total, Multiply(perThread, std::max(1u, request.threads)));
    }

    void CheckConversionMemory(const File& file, unsigned int item, const ConversionRequest& request, bool wideStage)
    {
        const std::uint64_t limit = request.fileOptions.limits.maxConversionMemory;
        if (limit == Limits::MaxConversionMemory)
            return;
        const std::uint64_t estimate = EstimateConversionMemory(file, item, request, wideStage);
        if (estimate > limit)
            throw Error(ErrorCode::LimitExceeded, "Estimated memory of " + std::to_string(estimate) + " bytes exceeds the limit of " +
                                     std::to_string(limit) + " bytes");
    }
}
