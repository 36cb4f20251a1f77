// Whether an item can be converted under a File's rules, and if not, why, in words for people.
// The strict rules take 8-bit 4:2:0 HEVC alone or in a grid; what only the wide mode takes is
// named as needing it. The wide mode takes HEVC and AV1 of 8 to 12 bits in every chroma
// format, as one picture, a grid of them or an overlay of those; other codecs are named as not
// supported.
#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "container/ConversionRules.hpp"
#include "container/FileState.hpp"
#include "container/ItemModel.hpp"
#include "container/OverlayLayerArea.hpp"
#include "foundation/EmptySize.hpp"
#include "foundation/ImageArea.hpp"

namespace HEIC
{
    namespace
    {
        using Refusal = ConversionRefusal;

        // The reason must not be empty here or in Corrupt, because callers take a Refusal without
        // a reason as acceptance.
        Refusal Unsupported(std::string reason) { return {ErrorCode::Unsupported, std::move(reason)}; }
        Refusal Corrupt(std::string reason) { return {ErrorCode::CorruptData, std::move(reason)}; }
        // A query's own failure, with its code.
        Refusal Failed(const std::runtime_error& error)
        {
            // An Error keeps its own code, such as LimitExceeded; another runtime_error counts as
            // corrupt data.
            const auto* coded = dynamic_cast<const Error*>(&error);
            return {coded != nullptr ? coded->Code() : ErrorCode::CorruptData, error.what()};
        }

        // The codec or kind of an item that is not HEVC.
        Refusal OtherTypeRefusal(unsigned int itemID, const std::string& type, Codec codec)
        {
            // Callers pass an empty type for an ID that the model does not find.
            if (type.empty())
                return {ErrorCode::NoSuchItem, "No item " + std::to_string(itemID) + " in the file"};
            switch (codec)
            {
            // AV1 gets here only under the strict rules; in the wide mode Item and WideGrid send
            // it to Coded.
            case Codec::AV1: return Unsupported("AV1-coded image: not supported");
            case Codec::AVC: return Unsupported("H.264-coded image: not supported");
            case Codec::VVC: return Unsupported("VVC-coded image: not supported");
            case Codec::JPEG: return Unsupported("JPEG-coded image: not supported");
            case Codec::JPEG2000: return Unsupported("JPEG 2000-coded image: not supported");
            case Codec::Uncompressed: return Unsupported("Uncompressed image: not supported");
            // HEVC items are sent to Coded by the callers, and items without a codec are told
            // apart by their type below. Both are listed so that the switch names each codec.
            case Codec::HEVC:
            case Codec::None: break;
            }
            if (type == "iden")
                return Unsupported("Identity-derived image: not supported");
            // Item types have four characters, so the blank in "uri " is part of the type.
            if (type == "Exif" || type == "mime" || type == "uri ")
                return Unsupported("Item " + std::to_string(itemID) + " is not an image (type '" + type + "')");
            return Unsupported("Image of type '" + type + "': not supported");
        }

        std::string ChromaName(unsigned chromaFormat)
        {
            // The one call is made for formats other than 1, so the default serves only values
            // that are not listed.
            switch (chromaFormat)
            {
            case 0: return "Monochrome";
            case 2: return "4:2:2";
            case 3: return "4:4:4";
            default: return "4:2:0";
            }
        }

        // Follows an item down to its coded pictures and stops at the first refusal; a Refusal
        // with an empty reason means accepted. Grids and overlays lead back to Coded, which judges
        // single pictures. The pictures seen and the first one's format are remembered between
        // calls, so one Judge serves one top-level item. It refers to the File and its model
        // without owning them, and both must outlive it.
        class Judge
        {
        public:
            explicit Judge(const File& file) : file(file), model(Container::ItemsOf(file)), wide(file.GetOptions().wideMode) {}

            // Picks the check by the item's kind. `depth` is 0 for the item asked about and 1 for
            // a layer of an overlay.
            Refusal Item(unsigned int itemID, unsigned depth)
            {
                const Container::Item* item = model.Find(itemID);
                if (!item)
                    return OtherTypeRefusal(itemID, std::string(), Codec::None);
                if (item->codec == Codec::HEVC || (wide && item->codec == Codec::AV1))
                    return Coded(itemID);
                if (item->IsGrid())
                    return wide ? WideGrid(itemID) : StrictGrid(itemID);
                if (item->IsOverlay())
                {
                    if (!wide)
                        return Unsupported("Overlay images need the wider mode");
                    // A layer may be a picture or a grid but not another overlay. This also bounds
                    // the recursion: an overlay that names itself as a layer is refused at depth
                    // 1.
                    if (depth > 0)
                        return Unsupported("Overlay of overlays: not supported");
                    return Overlay(itemID);
                }
                return OtherTypeRefusal(itemID, item->type, item->codec);
            }

        private:
            // What an AV1 picture needs besides what every coded picture does.
            Refusal AV1Configuration(unsigned int itemID) const
            {
                // Coded calls this for an item it has already looked up, so the pointer is not
                // checked again.
                const Container::Item* item = model.Find(itemID);
                if (!item->AV1Configuration())
                    return Corrupt("AV1 image without its configuration (av1C)");
                // A selector that asks for all layers is accepted like a missing one; only the
                // choice of a single layer is refused.
                const auto selector = item->LayerSelector();
                if (selector && selector->GetLayerID() != ISOBMFF::LSEL::AllLayers)
                    return Unsupported("AV1 image of one selected layer: not supported");
                return {};
            }

            // One HEVC or AV1 picture: its configuration and size, then its format.
            Refusal Coded(unsigned int itemID)
            {
                // A picture met again needs no second look: had it been refused before, the walk
                // would have ended there. A grid that names one tile 40 times has it judged once.
                if (!judged.insert(itemID).second)
                    return {};
                const Codec codec = model.Find(itemID)->codec;
                // `firstCodec` counts only while `first` is set: Overlay resets `first` alone,
                // which leaves an earlier layer's codec behind.
                if (first && codec != firstCodec)
                    return Unsupported("Tiles of different codecs: not supported");
                if (codec == Codec::AV1)
                {
                    // Both codecs need their configuration before the format is asked for below;
                    // AV1 has a layer selector to check as well.
                    const Refusal refusal = AV1Configuration(itemID);
                    if (!refusal.reason.empty())
                        return refusal;
                }
                else if (!file.GetItemHEVCConfiguration(itemID))
                    return Corrupt("HEVC image without its configuration (hvcC)");
                if (!file.GetItemSpacialExtents(itemID))
                    return Corrupt("Image without its size (ispe)");
                const ImageSize size = file.GetItemDimensions(itemID);
                if (IsEmpty(size))
                    return Corrupt(EmptySizeMessage("Image item " + std::to_string(itemID), "size", size));
                const CodedFormat format = file.GetItemCodedFormat(itemID);
                // The deeper of the two decides, so 8-bit luma with 10-bit chroma counts as 10
                // bits.
                const unsigned depth = std::max(format.lumaBitDepth, format.chromaBitDepth);
                // This comes before the strict checks, so that a 16-bit picture is not said to
                // need the wider mode, which refuses it too.
                if (depth > 12)
                    return Unsupported(std::to_string(depth) + "-bit pictures: not supported");
                // The configuration stores this size less one in two bits, so 3 can be written
                // although only 1, 2 and 4 are valid.
                if (format.nalLengthSize == 3)
                    return Corrupt("NAL length size of 3 bytes: not a valid HEVC configuration");
                if (!wide)
                {
                    if (depth != 8)
                        return Unsupported(std::to_string(depth) + "-bit pictures need the wider mode");
                    if (format.chromaFormat != 1)
                        return Unsupported(ChromaName(format.chromaFormat) + " pictures need the wider mode");
                    // A size of 3 was refused above, so this is about 1 and 2.
                    if (format.nalLengthSize != 4)
                        return Unsupported("NAL length size of " + std::to_string(format.nalLengthSize) + " bytes needs the wider mode");
                }
                // The first picture that passes the checks above sets the codec and format for
                // those after it. The NAL length size is not compared, so tiles may differ in it.
                if (!first)
                {
                    first = format;
                    firstCodec = codec;
                }
                else if (format.chromaFormat != first->chromaFormat || format.lumaBitDepth != first->lumaBitDepth ||
                         format.chromaBitDepth != first->chromaBitDepth)
                    return Unsupported("Tiles of different sample formats: not supported");
                return {};
            }

            // What the strict rules decode of a grid: its HEVC tiles, others left out.
            Refusal StrictGrid(unsigned int itemID)
            {
                bool any = false;
                for (unsigned int tile : model.CodedTilesOf(itemID, Codec::HEVC))
                {
                    any = true;
                    const Refusal refusal = Coded(tile);
                    if (!refusal.reason.empty())
                        return refusal;
                }
                // The loop ends without a refusal both when all tiles passed and when there were
                // none; `any` tells the two apart.
                return any ? Refusal() : Unsupported("Grid without HEVC tiles");
            }

            Refusal WideGrid(unsigned int itemID)
            {
                GridLayout layout;
                // A layout that cannot be read becomes a refusal with the failure's own code and
                // words, instead of an exception out of the judgement.
                try
                {
                    layout = file.GetItemGridLayout(itemID);
                }
                catch (const std::runtime_error& error)
                {
                    return Failed(error);
                }
                if (layout.tileIDs.empty())
                    return Corrupt("Grid without tiles");
                if (IsEmpty(layout.outputSize))
                    return Corrupt(EmptySizeMessage("Grid item " + std::to_string(itemID), "output size", layout.outputSize));
                // The cast makes the product 64 bits wide. A grid of 2 rows and 3 columns must
                // name exactly 6 tiles, where a tile named twice counts twice.
                if (layout.tileIDs.size() != std::uint64_t(layout.rows) * layout.columns)
                    return Corrupt("Grid of " + std::to_string(layout.rows) + "x" + std::to_string(layout.columns) + " cells has " +
                                   std::to_string(layout.tileIDs.size()) + " tiles");
                for (unsigned int tile : layout.tileIDs)
                {
                    // Tiles go to Coded directly and not through Item, which would let a grid
                    // stand as a tile of a grid. Such a tile is refused by its type here, and an
                    // ID that is not found is passed on with an empty type.
                    const Container::Item* item = model.Find(tile);
                    const Refusal refusal = item && (item->codec == Codec::HEVC || item->codec == Codec::AV1)
                                                ? Coded(tile)
                                                : OtherTypeRefusal(tile, item ? item->type : std::string(), item ? item->codec : Codec::None);
                    if (!refusal.reason.empty())
                        return refusal;
                }
                return {};
            }

            // Judges the canvas first, then each layer, and the layers' summed area last, when
            // every layer is known to be one that can be converted.
            Refusal Overlay(unsigned int itemID)
            {
                OverlayLayout layout;
                try
                {
                    layout = file.GetItemOverlayLayout(itemID);
                }
                catch (const std::runtime_error& error)
                {
                    return Failed(error);
                }
                if (layout.layers.empty())
                    return Corrupt("Overlay without layers");
                if (IsEmpty(layout.canvasSize))
                    return Corrupt(EmptySizeMessage("Overlay item " + std::to_string(itemID), "canvas", layout.canvasSize));
                const std::uint64_t limit = file.GetOptions().limits.maxImageArea;
                // The canvas has a limit of its own, apart from the one on the layers' total
                // below; the message gives both the size and the limit.
                if (ExceedsArea(layout.canvasSize, limit))
                    return {ErrorCode::LimitExceeded, "Overlay canvas of " + std::to_string(layout.canvasSize.width) + "x" +
                                                      std::to_string(layout.canvasSize.height) + " exceeds the limit of " + std::to_string(limit) + " pixels"};
                for (const OverlayLayer& layer : layout.layers)
                {
                    // Layers of other formats are drawn one by one: each is judged alone.
                    first.reset();
                    // An accepted layer returns an empty refusal and the loop goes on; the first
                    // refused one refuses the whole overlay with its own code and words.
                    const Refusal refusal = Item(layer.itemID, 1);
                    if (!refusal.reason.empty())
                        return refusal;
                }
                // Each layer as often as it is named: each is placed.
                std::uint64_t total = 0;
                // Every layer has passed Item by now, so it is a grid, counted by its output size,
                // or a coded picture, counted by its own. A picture of 100x100 placed three times
                // is added three times.
                for (const OverlayLayer& layer : layout.layers)
                    total = OverlayLayerArea::Add(total, file.GetItemType(layer.itemID) == "grid" ? file.GetItemGridLayout(layer.itemID).outputSize
                                                                                                   : file.GetItemDimensions(layer.itemID));
                const std::uint64_t bound = OverlayLayerArea::Limit(layout.canvasSize, file.GetOptions().limits);
                // A total equal to the bound is still accepted.
                if (total > bound)
                    return {ErrorCode::LimitExceeded, OverlayLayerArea::Refusal(total, bound)};
                return {};
            }

            const File& file;
            const Container::ItemModel& model;
            const bool wide;
            std::set<unsigned int> judged;     // a grid may name one tile many times
            std::optional<CodedFormat> first;  // the format that the other tiles must share
            Codec firstCodec = Codec::None;    // and its codec
        };
    }

    ConversionRefusal JudgeConversion(const File& file, unsigned int itemID)
    {
        // The Judge lives for this one call, so nothing it remembers carries over to another item.
        Refusal refusal = Judge(file).Item(itemID, 0);
        // The item's own refusal comes before one about its transforms. Under the strict rules the
        // transforms are not looked at here, so they cannot be the reason for a refusal.
        if (!refusal.reason.empty() || !file.GetOptions().wideMode)
            return refusal;
        try
        {
            // Only the exception matters here; the transforms themselves are dropped.
            file.GetItemTransforms(itemID);  // a clean aperture outside the image
        }
        catch (const std::runtime_error& error)
        {
            return Failed(error);
        }
        return {};
    }

    // Passes on the words without the code; an empty string means that the item can be converted.
    std::string File::GetConversionRefusal(unsigned int itemID) const
    {
        return JudgeConversion(*this, itemID).reason;
    }
}
