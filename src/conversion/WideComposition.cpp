#include "conversion/WideComposition.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/Error.hpp"
#include "container/OverlayLayerArea.hpp"
#include "conversion/TileStage.hpp"
#include "decoding/GreyConversion.hpp"
#include "decoding/PictureConversion.hpp"
#include "decoding/TileDecoder.hpp"
#include "foundation/EmptySize.hpp"
#include "foundation/ImageArea.hpp"
#include "imaging/ItemTransforms.hpp"
#include "imaging/Orientation.hpp"
#include "imaging/OverlayComposition.hpp"

namespace HEIC
{
    namespace WideComposition
    {
        namespace
        {
            // Every picture the stage allocates (an item's canvas, an overlay's, a layer, an
            // alpha plane) is bounded as the strict canvas is.
            void CheckArea(const ImageSize& size, const LimitSettings& limits) { CheckImageArea(size, limits.maxImageArea); }

            std::vector<std::uint8_t> Pixels(const ImageSize& size, unsigned bytesPerPixel, const LimitSettings& limits)
            {
                CheckArea(size, limits);
                return std::vector<std::uint8_t>(static_cast<std::size_t>(size.width * size.height * bytesPerPixel));
            }


            // The plan's items, and whether the streams taken stay in the plan for a
            // composition that may be made again.
            struct Reading
            {
                PlannedItems& items;
                bool keepStreams = false;

                const PlannedItem& Item(unsigned int item) const { return items.Item(item); }
            };

            // A coded item or a grid of them: its tiles, their decoder and where they go.
            struct Coded
            {
                std::shared_ptr<const CodedStreams> streams;  // held while the tiles are decoded
                const std::vector<Tile>& tiles;
                ImageSize size;  // as stored: the grid's output size
                std::vector<unsigned int> tileIDs;  // the item of each tile
                const TileDecoder* decoder = nullptr;
                std::uint64_t columns = 1;
            };

            // A tile whose R, G and B differ: a grey canvas cannot hold it.
            struct NotGrey
            {
            };

            // What the canvas holds: grey samples of the pixels' depth, or the pixels.
            PixelLayout PlacedLayout(const Settings& settings)
            {
                if (!settings.greyCanvas)
                    return settings.pixels;
                return IsSixteenBit(settings.pixels) ? PixelLayout::Grey16 : PixelLayout::Grey8;
            }

            // Packs one sample of each RGB pixel at the start of `pixels`, in place, where all
            // three are equal; throws NotGrey where they are not.
            template <typename Sample>
            void KeepGrey(std::uint8_t* pixels, std::uint64_t count)
            {
                for (std::uint64_t i = 0; i < count; ++i)
                {
                    Sample rgb[3];
                    std::memcpy(rgb, pixels + 3 * i * sizeof(Sample), sizeof rgb);
                    if (rgb[0] != rgb[1] || rgb[0] != rgb[2])
                        throw NotGrey();
                    std::memcpy(pixels + i * sizeof(Sample), rgb, sizeof(Sample));
                }
            }

            // The size the item is stored at, refused when it is empty or beyond the limit, before
            // any of its data is read. `alpha`: the item is an alpha image, and named so.
            ImageSize StoredSize(const Reading& from, unsigned int item, const LimitSettings& limits, bool alpha)
            {
                const PlannedItem& planned = from.Item(item);
                const std::string type = planned.type.Get();
                const PlannedItem::Entry& entry = planned.entry.Get();
                ImageSize size;
                if (entry.found && entry.grid)
                    size = planned.grid.Get().outputSize;
                else if (entry.found && (entry.codec == Codec::HEVC || entry.codec == Codec::AV1))
                    size = planned.dimensions.Get();
                else
                    throw Error(ErrorCode::Unsupported, "Image item of type `" + type + "` cannot be composed");
                if (IsEmpty(size))
                {
                    const char* what = alpha ? "Alpha image " : type == "grid" ? "Grid item " : "Image item ";
                    throw Error(ErrorCode::CorruptData, EmptySizeMessage(what + std::to_string(item), type == "grid" ? "output size" : "size", size));
                }
                CheckArea(size, limits);
                return size;
            }

            Coded ReadCoded(const Reading& from, unsigned int item, const LimitSettings& limits, bool alpha = false)
            {
                const ImageSize size = StoredSize(from, item, limits, alpha);
                const PlannedItem& planned = from.Item(item);
                std::vector<unsigned int> tileIDs = {item};
                std::uint64_t columns = 1;
                if (planned.type.Get() == "grid")
                {
                    const GridLayout& grid = planned.grid.Get();
                    columns = std::max(1u, grid.columns);
                    tileIDs = grid.tileIDs;
                }
                std::shared_ptr<const CodedStreams> streams = from.items.TakeStreams(item, from.keepStreams);
                const TileDecoder* decoder = TileDecoders::For(streams->coding);
                Coded coded{streams, streams->tiles, size, std::move(tileIDs), decoder, columns};
                if (coded.tiles.empty() || coded.decoder == nullptr)
                    throw Error(ErrorCode::CorruptData, "No HEVC data");
                // A grid may name one small tile thousands of times.
                std::uint64_t area = 0;
                for (std::size_t index = 0; index < coded.tiles.size(); ++index)
                {
                    const ImageSize& tile = coded.tiles[index].first;
                    const unsigned int tileID = index < coded.tileIDs.size() ? coded.tileIDs[index] : item;
                    if (IsEmpty(tile))
                        throw Error(ErrorCode::CorruptData, EmptySizeMessage("Image item " + std::to_string(tileID), "size", tile));
                    CheckArea(tile, limits);
                    AddTileArea(area, tile, limits.maxImageArea);
                }
                return coded;
            }

            // Each tile of the item through the tile stage (TileStage::ForEachTile says how).
            void ForEachTile(const Coded& coded, const Settings& settings, const LogSink& log, const TileStage::UseAtPlace& use)
            {
                TileStage::ForEachTile({coded.size, coded.tiles, coded.tileIDs, *coded.decoder, coded.columns}, settings.threads, settings.stop, log, use,
                                       settings.share);
            }

            // The alpha image's samples, at the colour image's size.
            struct AlphaPlane
            {
                PictureView view;  // monochrome
                PictureConverter::AlphaCoding coding;
                std::vector<std::uint8_t> samples;

                // The part at (x, y) of the given size.
                PictureView Window(std::uint64_t x, std::uint64_t y, const ImageSize& size) const
                {
                    PictureView window = view;
                    window.size = size;
                    window.plane[0].data = view.plane[0].Row(y) + x * view.format.BytesPerSample();
                    return window;
                }
            };

            AlphaPlane DecodeAlpha(const Reading& from, unsigned int item, const ImageSize& size, const Settings& settings, const LogSink& log)
            {
                const Coded coded = ReadCoded(from, item, settings.limits, true);
                const std::optional<ColourSignal> signal = from.Item(item).signal.Get();
                AlphaPlane alpha;
                std::mutex setup;
                bool first = true;
                std::vector<std::uint8_t> stored;
                unsigned bytes = 1;
                ForEachTile(coded, settings, log, [&](const DecodedPicture& picture, std::uint64_t x, std::uint64_t y, TileStage::Scratch&) {
                    {
                        // The first tile decoded sets the depth and makes the plane.
                        std::lock_guard<std::mutex> lock(setup);
                        if (first)
                        {
                            alpha.coding.bitDepth = picture.view.format.bitDepth;
                            // Alpha codes are proportions, not a video signal: full range unless
                            // the alpha image's own colour information says otherwise (H.265's
                            // limited default for a stream without a VUI is about colour; other
                            // readers agree on every corpus file).
                            alpha.coding.range = signal ? signal->range : SampleRange::Full;
                            bytes = picture.view.format.BytesPerSample();
                            stored = Pixels(coded.size, bytes, settings.limits);
                            first = false;
                        }
                        else if (picture.view.format.bitDepth != alpha.coding.bitDepth)
                            throw Error(ErrorCode::Unsupported, "Alpha tiles of different bit depths");
                    }
                    const std::size_t rowBytes = static_cast<std::size_t>(picture.view.size.width * bytes);
                    for (std::uint64_t row = 0; row < picture.view.size.height; ++row)
                        std::memcpy(stored.data() + ((y + row) * coded.size.width + x) * bytes, picture.view.plane[0].Row(row), rowBytes);
                });
                if (first)
                    throw Error(ErrorCode::CorruptData, "Alpha image " + std::to_string(item) + " has no pixels");  // no tile lay inside it
                alpha.view.format = PictureFormat{ChromaFormat::Monochrome, alpha.coding.bitDepth};
                alpha.view.size = size;
                if (coded.size == size)
                    alpha.samples = std::move(stored);
                else
                {
                    // Another size: nearest sample.
                    alpha.samples = Pixels(size, bytes, settings.limits);
                    for (std::uint64_t row = 0; row < size.height; ++row)
                        for (std::uint64_t column = 0; column < size.width; ++column)
                        {
                            const std::uint64_t from = (row * coded.size.height / size.height) * coded.size.width + column * coded.size.width / size.width;
                            std::memcpy(alpha.samples.data() + (row * size.width + column) * bytes, stored.data() + from * bytes, bytes);
                        }
                }
                alpha.view.plane[0] = {alpha.samples.data(), static_cast<std::ptrdiff_t>(size.width * bytes)};
                return alpha;
            }

            std::vector<ImageTransform> TransformsOf(const Reading& from, unsigned int item, const Settings& settings)
            {
                if (!settings.applyTransforms)
                    return {};
                return settings.transforms ? *settings.transforms : from.Item(item).transforms.Get();
            }

            // A converted tile: part.width x part.height pixels, rows `stride` bytes apart, that
            // lie at (x, y) of the stored picture and show at least in part.
            using TileSink = std::function<void(const std::uint8_t* pixels, std::ptrdiff_t stride, const ImageSize& part, std::uint64_t x, std::uint64_t y)>;

            // Each tile of the item that shows, decoded, converted to `settings.pixels` with its
            // alpha, and handed to `sink` (on several threads at once, for tiles that do not
            // overlap). Returns how the item's transforms place its pixels.
            ItemTransforms::Plan ConvertTiles(const Reading& from, unsigned int item, const Settings& settings, const LogSink& log,
                                              const std::function<void(const ItemTransforms::Plan&)>& planned, const TileSink& sink)
            {
                const Coded coded = ReadCoded(from, item, settings.limits);
                const ItemTransforms::Plan plan = ItemTransforms::PlanFor(coded.size, TransformsOf(from, item, settings));
                const unsigned int alphaItem = settings.withAlpha && HEIC::HasAlpha(settings.pixels) ? from.Item(item).alphaID.Get() : 0;
                std::optional<AlphaPlane> alpha;
                if (alphaItem != 0)
                    alpha = DecodeAlpha(from, alphaItem, coded.size, settings, log);
                planned(plan);
                const unsigned bytes = BytesPerPixel(settings.pixels);
                const std::optional<ColourSignal> itemSignal = from.Item(item).signal.Get();
                ForEachTile(coded, settings, log, [&](const DecodedPicture& picture, std::uint64_t x, std::uint64_t y, TileStage::Scratch& scratch) {
                    const OrientedPlacement::Rect& visible = plan.visible;
                    const ImageSize part = picture.view.size;
                    if (x + part.width <= visible.x || x >= visible.x + visible.width || y + part.height <= visible.y ||
                        y >= visible.y + visible.height)
                        return;
                    if (IsGrey(settings.pixels))
                    {
                        const std::size_t greyStride = static_cast<std::size_t>(part.width * bytes);
                        std::uint8_t* grey = TileStage::Room(scratch, greyStride * part.height);
                        GreyConversion::Convert(picture.view, settings.pixels, grey, static_cast<std::ptrdiff_t>(greyStride));
                        sink(grey, static_cast<std::ptrdiff_t>(greyStride), part, x, y);
                        return;
                    }
                    const ColourSignal signal = itemSignal ? *itemSignal : picture.streamSignal;
                    // A tone-mapped tile is converted to its 16-bit signal first.
                    const PixelLayout converted = settings.toneMapper ? HDR::ToneMapper::SignalLayout(settings.pixels) : settings.pixels;
                    const PictureConverter converter = alpha ? PictureConverter(picture.view.format, signal, converted, alpha->coding)
                                                             : PictureConverter(picture.view.format, signal, converted);
                    const std::size_t stride = static_cast<std::size_t>(part.width * BytesPerPixel(converted));
                    std::uint8_t* const tilePixels = TileStage::Room(scratch, stride * part.height);
                    PictureView window;
                    if (alpha)
                        window = alpha->Window(x, y, part);
                    converter.Convert(picture.view, alpha ? &window : nullptr, 0, part.height, tilePixels, static_cast<std::ptrdiff_t>(stride));
                    if (settings.greyCanvas)
                    {
                        if (HEIC::HasAlpha(converted))
                            throw NotGrey();
                        const std::uint64_t count = part.width * part.height;
                        IsSixteenBit(converted) ? KeepGrey<std::uint16_t>(tilePixels, count) : KeepGrey<std::uint8_t>(tilePixels, count);
                        sink(tilePixels, static_cast<std::ptrdiff_t>(part.width * BytesPerPixel(PlacedLayout(settings))), part, x, y);
                        return;
                    }
                    if (settings.toneMapper)
                    {
                        const std::size_t mappedStride = static_cast<std::size_t>(part.width * bytes);
                        settings.toneMapper->Map(tilePixels, static_cast<std::ptrdiff_t>(stride), part.width, part.height, tilePixels,
                                                 static_cast<std::ptrdiff_t>(mappedStride), settings.pixels);
                        sink(tilePixels, static_cast<std::ptrdiff_t>(mappedStride), part, x, y);
                        return;
                    }
                    sink(tilePixels, static_cast<std::ptrdiff_t>(stride), part, x, y);
                });
                return plan;
            }

            Image ComposeCoded(const Reading& from, unsigned int item, const Settings& settings, const LogSink& log)
            {
                const unsigned bytes = BytesPerPixel(PlacedLayout(settings));
                Image image;
                image.pixels = PlacedLayout(settings);
                ItemTransforms::Plan plan;
                ConvertTiles(
                    from, item, settings, log,
                    [&](const ItemTransforms::Plan& itemPlan) {
                        plan = itemPlan;
                        image.size = plan.size;
                        image.data = Pixels(plan.size, bytes, settings.limits);
                    },
                    [&](const std::uint8_t* pixels, std::ptrdiff_t stride, const ImageSize& part, std::uint64_t x, std::uint64_t y) {
                        OrientedPlacement::Place(pixels, stride, part.width, part.height, x, y, plan.visible, plan.orientation, bytes, image.data.data(),
                                                 static_cast<std::ptrdiff_t>(plan.size.width * bytes));
                    });
                return image;
            }

            // Every size of the overlay, before any layer is decoded: its canvas, each layer's and
            // its alpha image's, and the layers' together, each as often as it is named.
            void CheckOverlay(const Reading& from, unsigned int item, const OverlayLayout& overlay, const LimitSettings& limits)
            {
                if (IsEmpty(overlay.canvasSize))
                    throw Error(ErrorCode::CorruptData, EmptySizeMessage("Overlay item " + std::to_string(item), "canvas", overlay.canvasSize));
                CheckArea(overlay.canvasSize, limits);
                std::uint64_t total = 0;
                for (const OverlayLayer& layer : overlay.layers)
                {
                    const PlannedItem& planned = from.Item(layer.itemID);
                    if (planned.type.Get() == "iovl")
                        throw Error(ErrorCode::Unsupported, "Overlay images within overlay images are not supported");
                    total = OverlayLayerArea::Add(total, StoredSize(from, layer.itemID, limits, false));
                    if (const unsigned int alphaItem = planned.alphaID.Get())
                        StoredSize(from, alphaItem, limits, true);
                }
                const std::uint64_t bound = OverlayLayerArea::Limit(overlay.canvasSize, limits);
                if (total > bound)
                    throw Error(ErrorCode::LimitExceeded, OverlayLayerArea::Refusal(total, bound));
            }

            // A layer's pixels are in the canvas's depth; one with alpha is blended by it whatever
            // the output keeps.
            Settings LayerSettings(const Reading& from, unsigned int layer, const Settings& settings)
            {
                Settings layerSettings = settings;
                layerSettings.withAlpha = from.Item(layer).alphaID.Get() != 0;
                const bool deep = IsSixteenBit(settings.pixels);
                layerSettings.pixels = deep ? (layerSettings.withAlpha ? PixelLayout::RGBA16 : PixelLayout::RGB16)
                                            : (layerSettings.withAlpha ? PixelLayout::RGBA8 : PixelLayout::RGB8);
                return layerSettings;
            }

            // A layer placed tile by tile straight onto the overlay's canvas (which holds the
            // overlay's visible part, oriented): each tile cut and turned by the layer's own
            // transforms, moved by its offset, then placed as the overlay's transforms say. No
            // picture of the whole layer is held.
            ImageSize PlaceLayerTiles(const Reading& from, const OverlayLayer& layer, const Settings& settings, const LogSink& log,
                                      const ItemTransforms::Plan& overlayPlan, Image& canvas)
            {
                const Settings layerSettings = LayerSettings(from, layer.itemID, settings);
                const PixelLayout placed = PlacedLayout(layerSettings);
                const unsigned bytes = BytesPerPixel(placed);
                const auto canvasStride = static_cast<std::ptrdiff_t>(canvas.size.width * BytesPerPixel(canvas.pixels));
                // Offsets as far as 64 bits go: beyond 2^62 either way nothing of a layer shows,
                // and the sums below stay in range.
                constexpr std::int64_t reach = std::int64_t(1) << 62;
                const std::int64_t layerX = std::clamp(layer.x, -reach, reach), layerY = std::clamp(layer.y, -reach, reach);
                ItemTransforms::Plan plan;
                const auto place = [&](const std::uint8_t* pixels, std::ptrdiff_t stride, const ImageSize& part, std::uint64_t x, std::uint64_t y) {
                    // The tile's part inside the layer's visible rectangle, and where that lands
                    // in the layer's picture.
                    const OrientedPlacement::Rect& visible = plan.visible;
                    const std::uint64_t left = std::max(x, visible.x), top = std::max(y, visible.y);
                    const ImageSize cut{std::min(x + part.width, visible.x + visible.width) - left, std::min(y + part.height, visible.y + visible.height) - top};
                    const ImageSize shown{visible.width, visible.height};
                    std::uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                    plan.orientation.Map(shown, left - visible.x, top - visible.y, x0, y0);
                    plan.orientation.Map(shown, left + cut.width - 1 - visible.x, top + cut.height - 1 - visible.y, x1, y1);
                    const std::int64_t atX = layerX + static_cast<std::int64_t>(std::min(x0, x1));
                    const std::int64_t atY = layerY + static_cast<std::int64_t>(std::min(y0, y1));
                    if (plan.orientation.IsIdentity())
                    {
                        OverlayComposition::PlaceOriented(pixels + static_cast<std::ptrdiff_t>(top - y) * stride + static_cast<std::ptrdiff_t>((left - x) * bytes),
                                                          stride, cut, placed, atX, atY, overlayPlan.visible, overlayPlan.orientation,
                                                          canvas.data.data(), canvasStride, canvas.pixels);
                        return;
                    }
                    const ImageSize turned = plan.orientation.Apply(cut);
                    std::vector<std::uint8_t> block(static_cast<std::size_t>(turned.width * turned.height * bytes));
                    const auto blockStride = static_cast<std::ptrdiff_t>(turned.width * bytes);
                    OrientedPlacement::Place(pixels, stride, part.width, part.height, x, y, {left, top, cut.width, cut.height}, plan.orientation, bytes,
                                             block.data(), blockStride);
                    OverlayComposition::PlaceOriented(block.data(), blockStride, turned, placed, atX, atY, overlayPlan.visible,
                                                      overlayPlan.orientation, canvas.data.data(), canvasStride, canvas.pixels);
                };
                ConvertTiles(from, layer.itemID, layerSettings, log, [&](const ItemTransforms::Plan& layerPlan) { plan = layerPlan; }, place);
                return plan.size;
            }

            // Where a layer of `size` at (x, y) of the overlay lands on its canvas (the overlay's
            // visible part, oriented); none when nothing of it shows.
            std::optional<OrientedPlacement::Rect> ShownPart(std::int64_t x, std::int64_t y, const ImageSize& size, const ItemTransforms::Plan& plan)
            {
                constexpr std::int64_t reach = std::int64_t(1) << 62;
                const OrientedPlacement::Rect& visible = plan.visible;
                const std::int64_t left = std::max(std::clamp(x, -reach, reach), static_cast<std::int64_t>(visible.x));
                const std::int64_t top = std::max(std::clamp(y, -reach, reach), static_cast<std::int64_t>(visible.y));
                const std::int64_t right = std::min(std::clamp(x, -reach, reach) + static_cast<std::int64_t>(std::min<std::uint64_t>(size.width, reach)),
                                                    static_cast<std::int64_t>(visible.x + visible.width));
                const std::int64_t bottom = std::min(std::clamp(y, -reach, reach) + static_cast<std::int64_t>(std::min<std::uint64_t>(size.height, reach)),
                                                     static_cast<std::int64_t>(visible.y + visible.height));
                if (left >= right || top >= bottom)
                    return std::nullopt;
                const ImageSize shown{visible.width, visible.height};
                std::uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                plan.orientation.Map(shown, static_cast<std::uint64_t>(left) - visible.x, static_cast<std::uint64_t>(top) - visible.y, x0, y0);
                plan.orientation.Map(shown, static_cast<std::uint64_t>(right - 1) - visible.x, static_cast<std::uint64_t>(bottom - 1) - visible.y, x1, y1);
                return OrientedPlacement::Rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) - std::min(x0, x1) + 1, std::max(y0, y1) - std::min(y0, y1) + 1};
            }

            // The layers are placed straight where the overlay's transforms put them, onto a
            // canvas of its visible part: no second canvas for a turn or a crop.
            Image ComposeOverlay(const Reading& from, unsigned int item, const Settings& settings, const LogSink& log)
            {
                const OverlayLayout& overlay = from.Item(item).overlay.Get();
                CheckOverlay(from, item, overlay, settings.limits);
                const ItemTransforms::Plan plan = ItemTransforms::PlanFor(overlay.canvasSize, TransformsOf(from, item, settings));
                const unsigned bytes = BytesPerPixel(PlacedLayout(settings));
                Image canvas;
                canvas.size = plan.size;
                canvas.pixels = PlacedLayout(settings);
                canvas.data = Pixels(canvas.size, bytes, settings.limits);
                log.Log("Overlay of " + std::to_string(overlay.layers.size()) + " images on a canvas of " + std::to_string(overlay.canvasSize.width) + "x" +
                        std::to_string(overlay.canvasSize.height) + " pixels");
                const auto stride = static_cast<std::ptrdiff_t>(canvas.size.width * bytes);
                // A grey canvas holds only what the layers cover: the fill is its reader's.
                if (settings.greyCanvas)
                    canvas.fill = overlay.fillRGBA;
                else
                    OverlayComposition::Fill(canvas.data.data(), stride, canvas.size, canvas.pixels, overlay.fillRGBA.data());
                const auto cover = [&](const OverlayLayer& layer, const ImageSize& size) {
                    if (const auto part = settings.greyCanvas ? ShownPart(layer.x, layer.y, size, plan) : std::nullopt)
                        canvas.covered.push_back(*part);
                };
                // A layer item named once goes tile by tile onto the canvas; one named more often
                // is composed once, and kept only while later layers name it.
                std::map<unsigned int, std::size_t> usesLeft;
                for (const OverlayLayer& layer : overlay.layers)
                    ++usesLeft[layer.itemID];
                std::map<unsigned int, Image> kept;
                for (const OverlayLayer& layer : overlay.layers)
                {
                    if (settings.stop != nullptr && settings.stop->Requested())
                        settings.stop->RethrowIfStopped();
                    auto child = kept.find(layer.itemID);
                    if (child == kept.end() && usesLeft[layer.itemID] == 1)
                    {
                        cover(layer, PlaceLayerTiles(from, layer, settings, log, plan, canvas));
                        usesLeft.erase(layer.itemID);
                        continue;
                    }
                    if (child == kept.end())
                        child = kept.emplace(layer.itemID, ComposeCoded(from, layer.itemID, LayerSettings(from, layer.itemID, settings), log)).first;
                    const Image& picture = child->second;
                    OverlayComposition::PlaceOriented(picture.data.data(), static_cast<std::ptrdiff_t>(picture.size.width * BytesPerPixel(picture.pixels)),
                                                      picture.size, picture.pixels, layer.x, layer.y, plan.visible, plan.orientation, canvas.data.data(),
                                                      stride, canvas.pixels);
                    cover(layer, picture.size);
                    if (--usesLeft[layer.itemID] == 0)
                        kept.erase(child);
                }
                return canvas;
            }

            bool IsOverlay(const PlannedItem& item) { return item.type.Get() == "iovl"; }
        }

        bool IsDeep(const PlannedItems& items, unsigned int item)
        {
            const PlannedItem& planned = items.Item(item);
            if (!IsOverlay(planned))
                return planned.codedFormat.Get().lumaBitDepth > 8;
            for (const OverlayLayer& layer : planned.overlay.Get().layers)
            {
                const PlannedItem& layerItem = items.Item(layer.itemID);
                if (!IsOverlay(layerItem) && layerItem.codedFormat.Get().lumaBitDepth > 8)
                    return true;
            }
            return false;
        }

        bool HasAlpha(const PlannedItems& items, unsigned int item)
        {
            const PlannedItem& planned = items.Item(item);
            if (!IsOverlay(planned))
                return planned.alphaID.Get() != 0;
            // Over an opaque fill every composed pixel is opaque, whatever the layers' alpha.
            return planned.overlay.Get().fillRGBA[3] != 65535;
        }

        bool IsMonochrome(const PlannedItems& items, unsigned int item)
        {
            const PlannedItem& planned = items.Item(item);
            if (!IsOverlay(planned))
                return planned.codedFormat.Get().chromaFormat == 0;
            for (const OverlayLayer& layer : planned.overlay.Get().layers)
            {
                const PlannedItem& layerItem = items.Item(layer.itemID);
                if (IsOverlay(layerItem) || layerItem.alphaID.Get() != 0 || layerItem.codedFormat.Get().chromaFormat != 0)
                    return false;
            }
            return true;
        }

        Image Compose(PlannedItems& items, unsigned int item, const Settings& settings, const LogSink& log)
        {
            const auto ReplayTo = [](const LogSink& sink, const std::vector<std::string>& lines) {
                for (const std::string& line : lines)
                    sink.Log(line);
            };
            const auto compose = [&](const Settings& asked, bool keepStreams, const LogSink& sink) {
                const Reading from{items, keepStreams};
                return IsOverlay(from.Item(item)) ? ComposeOverlay(from, item, asked, sink) : ComposeCoded(from, item, asked, sink);
            };
            if (!settings.greyCanvas || HEIC::HasAlpha(settings.pixels) || IsGrey(settings.pixels) || settings.toneMapper != nullptr)
            {
                Settings asked = settings;
                asked.greyCanvas = false;
                return compose(asked, false, log);
            }
            // The lines wait until the grey canvas is known to hold the picture, and the streams
            // stay until then.
            std::vector<std::string> lines;
            try
            {
                Image image = compose(settings, true, LogSink(lines));
                items.ReleaseKept();
                ReplayTo(log, lines);
                return image;
            }
            catch (const NotGrey&)
            {
            }
            catch (...)
            {
                items.ReleaseKept();
                ReplayTo(log, lines);
                throw;
            }
            if (settings.colourRefusal)
            {
                items.ReleaseKept();
                std::rethrow_exception(settings.colourRefusal);
            }
            Settings inColour = settings;
            inColour.greyCanvas = false;
            return compose(inColour, false, log);
        }
    }
}
