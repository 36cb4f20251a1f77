#include "conversion/ConversionMemory.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/Error.hpp"
#include "Tessalume/Limits.hpp"
#include "container/CodedTiles.hpp"
#include "conversion/WideComposition.hpp"
#include "encoding/Encoders.hpp"
#include "hdr/GainMap.hpp"
#include "imaging/Canvas.hpp"

namespace HEIC
{
    namespace
    {
        // The process and its libraries, the plan, the log and what else every conversion
        // holds: measured at 17 to 22 MB for the tool.
        constexpr std::uint64_t FixedBytes = 26ull << 20;
        // A decoder's own state for a picture (reference frames, tables): measured at about
        // 6 bytes a pixel of a 512x512 tile.
        constexpr std::uint64_t DecoderBytesPerPixel = 8;
        constexpr std::uint64_t WideDecoderBytes = 8ull << 20;
        // The parallel PNG writer's own on each thread: a band filtered and deflated (512 KB
        // each, the deflated one seldom filled) and the compressor's tables; measured at about
        // 1.3 MB a thread.
        constexpr std::uint64_t PNGBandWriterBytes = 3ull << 19;
        // What a photo decoded from lossy tiles deflates to at most, in quarters of its pixels'
        // bytes: measured at 0.61 to 0.66 for real photos, far less for flat ones.
        constexpr std::uint64_t DeflatedPhotoQuarters = 3;
        // The pictures a sequence decoder may hold: HEVC's largest picture buffer, or AV1's
        // eight references, and the one being decoded.
        constexpr std::uint64_t SequencePicturesHeld = 17;

        // Saturating arithmetic: a file may declare sizes whose products overflow.
        std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
        std::uint64_t Multiply(std::uint64_t a, std::uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

        // The size of one coded picture of the item: a grid's first tile, else the item's own;
        // `uniform` whether every tile declares that size.
        ImageSize TileSize(const File& file, unsigned int item, const ImageSize& size, bool& uniform)
        {
            uniform = true;
            if (file.GetItemType(item) != "grid")
                return size;
            const GridLayout grid = file.GetItemGridLayout(item);
            if (grid.tileIDs.empty())
                return size;
            const ImageSize first = file.GetItemDimensions(grid.tileIDs.front());
            for (const unsigned int tile : grid.tileIDs)
                uniform = uniform && file.GetItemDimensions(tile) == first;
            return first;
        }

        // The largest coded picture that a thread converts at once: for an overlay, its layers'.
        ImageSize LargestTile(const File& file, unsigned int item, const ImageSize& size, bool& uniform)
        {
            if (file.GetItemType(item) != "iovl")
                return TileSize(file, item, size, uniform);
            ImageSize largest;
            try
            {
                for (const OverlayLayer& layer : file.GetItemOverlayLayout(item).layers)
                {
                    bool ignored = true;
                    const ImageSize tile = TileSize(file, layer.itemID, file.GetItemDimensions(layer.itemID), ignored);
                    if (Multiply(tile.width, tile.height) > Multiply(largest.width, largest.height))
                        largest = tile;
                }
            }
            catch (const Error&)
            {
                return size;  // the composition refuses it, with its own message
            }
            return largest;
        }

        bool ItemHasICCProfile(const File& file, unsigned int item)
        {
            const std::shared_ptr<ISOBMFF::COLR> colour = file.GetItemColorInformations(item);
            return colour && !colour->GetICCProfile().empty();
        }

        // The wide mode's own stage: the composed canvas (which it places turned, so there is no
        // transformed copy; an overlay may hold beside it a layer that it names more than once,
        // as large as the canvas), an alpha plane, and on each thread a decoded tile and its
        // converted pixels; and where it is asked, the scaled copy. A monochrome picture held
        // as grey takes a sample a pixel on its canvas.
        std::uint64_t WideStageBytes(const ConversionPlan& plan, const ConversionRequest& request, std::uint64_t area, const ImageSize& tile)
        {
            const unsigned int item = plan.item;
            const EncodingRequest encoding = EncodingRequestOf(request);
            const auto takes = [&](PixelLayout pixels) { return FormatTakes(request.format, encoding, ImageLayout::Interleaved(ColourModel::RGB, pixels)); };
            std::uint64_t sampleBytes = 1, channels = 3;
            const PlannedItems& items = *plan.wide.items;
            if (WideComposition::IsDeep(items, item) && takes(PixelLayout::RGB16))
                sampleBytes = 2;
            if (WideComposition::HasAlpha(items, item) && takes(PixelLayout::RGBA8))
                channels = 4;
            const FormatDescription& format = DescribeFormat(request.format);
            const std::uint64_t pixels = Multiply(area, sampleBytes * channels);
            const PixelLayout layout = sampleBytes == 2 ? (channels == 4 ? PixelLayout::RGBA16 : PixelLayout::RGB16)
                                                        : (channels == 4 ? PixelLayout::RGBA8 : PixelLayout::RGB8);
            const std::uint64_t canvas = HoldsGreyCanvas(plan, request, layout) ? Multiply(area, sampleBytes) : pixels;
            const std::uint64_t canvases = items.Item(item).type.Get() == "iovl" ? 2 : 1;
            std::uint64_t total = Add(Multiply(canvas, canvases), Multiply(pixels, format.encodedBytesPerCanvasByte[0]) / format.encodedBytesPerCanvasByte[1]);
            if (items.Item(item).alphaID.Get() != 0)
                total = Add(total, Multiply(area, 2));
            // A scaled copy: its 16-bit planes and its pixels, smaller than the canvas by the
            // scale, and a band of the source widened; bounded here by a second canvas.
            if (request.maxSide != 0 || request.thumbnailSide != 0)
                total = Add(total, Multiply(canvas, 2));
            const std::uint64_t tileArea = Multiply(tile.width, tile.height);
            const std::uint64_t perThread = Add(WideDecoderBytes, Multiply(tileArea, 6 + sampleBytes * channels));
            return Add(total, Multiply(perThread, std::max(1u, request.threads)));
        }

        // The strict pipeline: the canvas as the plan will keep it (4:2:0 planes, 1.5 bytes a
        // pixel, where the encoder takes them and the tiles allow; else 3), the encoded file,
        // and a decoder a thread. An encoder that takes planes gives the canvas rows back as
        // it writes them, so the canvas and the file are not held whole at once.
        std::uint64_t PipelineBytes(const File& file, const ConversionPlan& plan, const ConversionRequest& request, std::uint64_t area,
                                    const ImageSize& tile, bool uniformTiles)
        {
            const EncodingRequest encoding = EncodingRequestOf(request);
            const bool takesCodedPlanes = FormatTakes(request.format, encoding, ImageLayout::CodedPlanes420());
            const bool ycbcr = FormatTakes(request.format, encoding, ImageLayout::Interleaved(ColourModel::YCbCr)) &&
                               FormatTakes(request.format, encoding, ImageLayout::Planes420()) && ItemHasICCProfile(file, plan.item);
            const bool planar = (takesCodedPlanes || ycbcr) && !plan.rotation.failure && plan.scaleToSide == 0 && area != 0 && uniformTiles &&
                                Canvas::TakesPlanes(plan.size, plan.rotation.turn, tile);
            const bool releasesRows = takesCodedPlanes || FormatTakes(request.format, encoding, ImageLayout::Planes420());

            const FormatDescription& format = DescribeFormat(request.format);
            const std::uint64_t rgb = Multiply(area, 3);
            const std::uint64_t canvas = planar ? Add(rgb / 2, Add(plan.size.width, plan.size.height)) : rgb;
            std::uint64_t encoded = Multiply(rgb, format.encodedBytesPerCanvasByte[0]) / format.encodedBytesPerCanvasByte[1];
            // A lossless file holds what the coded pictures held, less well packed: about ten
            // times their bytes at most, for photos.
            if (!format.readsQuality)
                encoded = std::min(encoded, Add(Multiply(Container::CodedTilesSize(file, plan.item), 10), rgb / 8));
            // The writer that reads the coded planes reserves the file's bound but touches only
            // the pages it writes.
            if (!format.readsQuality && takesCodedPlanes)
                encoded = std::min(encoded, Multiply(rgb / 4, DeflatedPhotoQuarters));
            // Writing while the tiles land, it may hold less of the canvas, but not surely: the
            // decoding threads can run ahead of it.
            const std::uint64_t held = releasesRows ? std::max(canvas, encoded) : Add(canvas, encoded);
            // A tile that cannot be used where the decoder left it is copied, then converted.
            const bool inPlace = tile.width % 2 == 0 && tile.height % 2 == 0;
            std::uint64_t perThread = Multiply(Multiply(tile.width, tile.height), DecoderBytesPerPixel + (inPlace ? 0 : 5));
            if (!format.readsQuality && takesCodedPlanes)
                perThread = Add(perThread, PNGBandWriterBytes);
            return Add(held, Multiply(perThread, std::max(1u, request.threads)));
        }
    }

    namespace
    {
        // An Ultra HDR file's gain map, made beside the picture and joined to it after: the
        // map's tile streams, its composed RGB pixels, its samples before and after the turn,
        // its JPEG, a decoder, and the file joined from the picture's JPEG and the map's.
        std::uint64_t GainMapBytes(const File& file, const ConversionPlan& plan, const ConversionRequest& request)
        {
            if (!WantsGainMap(request, plan.scaleToSide))
                return 0;
            const HDR::GainMapLookup lookup = HDR::FindGainMap(file, plan.item);
            if (!lookup.map)
                return 0;
            const std::uint64_t mapArea = Multiply(lookup.map->size.width, lookup.map->size.height);
            const std::uint64_t channels = lookup.map->metadata.multichannel ? 3 : 1;
            const FormatDescription& format = DescribeFormat(request.format);
            const std::uint64_t picture = Multiply(Multiply(Multiply(plan.size.width, plan.size.height), 3), format.encodedBytesPerCanvasByte[0]) /
                                          format.encodedBytesPerCanvasByte[1];
            std::uint64_t streams = 0;
            try
            {
                streams = Container::CodedTilesSize(file, lookup.map->map);
            }
            catch (const Error&)
            {
                return 0;  // a map beyond the limits is left out with a warning
            }
            std::uint64_t total = Add(streams, Multiply(mapArea, 3 + 3 * channels));
            total = Add(total, Add(WideDecoderBytes, picture));
            return total;
        }
    }

    std::uint64_t EstimateConversionMemory(const File& file, const ConversionPlan& plan, const ConversionRequest& request, bool wideStage)
    {
        const std::uint64_t area = Multiply(plan.size.width, plan.size.height);
        bool uniformTiles = true;
        const ImageSize tile = LargestTile(file, plan.item, plan.size, uniformTiles);
        std::uint64_t total = FixedBytes;
        if (file.GetItemType(plan.item) != "iovl")
            total = Add(total, Container::CodedTilesSize(file, plan.item));
        total = Add(total, GainMapBytes(file, plan, request));
        return Add(total, wideStage ? WideStageBytes(plan, request, area, tile) : PipelineBytes(file, plan, request, area, tile, uniformTiles));
    }

    std::uint64_t EstimateTrackConversionMemory(const ImageSize& size, unsigned sampleBytes, unsigned pixelBytes, std::uint64_t largestSample)
    {
        const std::uint64_t area = Multiply(size.width, size.height);
        std::uint64_t total = Add(FixedBytes, WideDecoderBytes);
        total = Add(total, Multiply(Multiply(area, 3 * sampleBytes), SequencePicturesHeld));
        total = Add(total, Multiply(area, 2 * pixelBytes));
        return Add(total, largestSample);
    }

    void CheckConversionMemory(const File& file, const ConversionPlan& plan, const ConversionRequest& request, bool wideStage)
    {
        const std::uint64_t limit = request.fileOptions.limits.maxConversionMemory;
        if (limit == Limits::MaxConversionMemory)
            return;
        const std::uint64_t estimate = EstimateConversionMemory(file, plan, request, wideStage);
        if (estimate > limit)
            throw Error(ErrorCode::LimitExceeded, "Estimated memory of " + std::to_string(estimate) + " bytes exceeds the limit of " +
                                     std::to_string(limit) + " bytes");
    }
}
