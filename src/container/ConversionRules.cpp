// Whether an item can be converted under a File's rules, and if not, why, in words for people.
// The strict rules take 8-bit 4:2:0 HEVC alone or in a grid; what only the wide mode takes is
// named as needing it. The wide mode takes HEVC of 8 to 12 bits in every chroma format, as one
// picture, a grid of them or an overlay of those; other codecs are named as not supported.
#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

#include "container/FileState.hpp"
#include "container/ItemScan.hpp"

namespace HEIC
{
    namespace
    {
        // The codec or kind of an item type that is not HEVC.
        std::string OtherTypeRefusal(unsigned int itemID, const std::string& type)
        {
            if (type.empty())
                return "No item " + std::to_string(itemID) + " in the file";
            if (type == "av01")
                return "AV1-coded image: not supported";
            if (type == "avc1")
                return "H.264-coded image: not supported";
            if (type == "vvc1")
                return "VVC-coded image: not supported";
            if (type == "jpeg")
                return "JPEG-coded image: not supported";
            if (type == "j2k1")
                return "JPEG 2000-coded image: not supported";
            if (type == "unci")
                return "Uncompressed image: not supported";
            if (type == "iden")
                return "Identity-derived image: not supported";
            if (type == "Exif" || type == "mime" || type == "uri ")
                return "Item " + std::to_string(itemID) + " is not an image (type '" + type + "')";
            return "Image of type '" + type + "': not supported";
        }

        std::string ChromaName(unsigned chromaFormat)
        {
            switch (chromaFormat)
            {
            case 0: return "Monochrome";
            case 2: return "4:2:2";
            case 3: return "4:4:4";
            default: return "4:2:0";
            }
        }

        class Judge
        {
        public:
            explicit Judge(const File& file) : file(file), wide(file.GetOptions().wideMode) {}

            std::string Item(unsigned int itemID, unsigned depth)
            {
                const std::string type = file.GetItemType(itemID);
                if (type == "hvc1")
                    return Coded(itemID);
                if (type == "grid")
                    return wide ? WideGrid(itemID) : StrictGrid(itemID);
                if (type == "iovl")
                {
                    if (!wide)
                        return "Overlay images need the wider mode";
                    if (depth > 0)
                        return "Overlay of overlays: not supported";
                    return Overlay(itemID);
                }
                return OtherTypeRefusal(itemID, type);
            }

        private:
            // One HEVC picture: its configuration and size, then its format.
            std::string Coded(unsigned int itemID)
            {
                if (!judged.insert(itemID).second)
                    return "";
                const auto configuration = file.GetItemHEVCConfiguration(itemID);
                if (!configuration)
                    return "HEVC image without its configuration (hvcC)";
                if (!file.GetItemSpacialExtents(itemID))
                    return "Image without its size (ispe)";
                const CodedFormat format = file.GetItemCodedFormat(itemID);
                const unsigned depth = std::max(format.lumaBitDepth, format.chromaBitDepth);
                if (depth > 12)
                    return std::to_string(depth) + "-bit pictures: not supported";
                if (format.nalLengthSize == 3)
                    return "NAL length size of 3 bytes: not a valid HEVC configuration";
                if (!wide)
                {
                    if (depth != 8)
                        return std::to_string(depth) + "-bit pictures need the wider mode";
                    if (format.chromaFormat != 1)
                        return ChromaName(format.chromaFormat) + " pictures need the wider mode";
                    if (format.nalLengthSize != 4)
                        return "NAL length size of " + std::to_string(format.nalLengthSize) + " bytes needs the wider mode";
                }
                if (!first)
                    first = format;
                else if (format.chromaFormat != first->chromaFormat || format.lumaBitDepth != first->lumaBitDepth ||
                         format.chromaBitDepth != first->chromaBitDepth)
                    return "Tiles of different sample formats: not supported";
                return "";
            }

            // What the strict rules decode of a grid: its hvc1 tiles, others left out.
            std::string StrictGrid(unsigned int itemID)
            {
                bool any = false;
                for (unsigned int tile : ItemScan::GridTileIDs(file, itemID))
                {
                    any = true;
                    const std::string refusal = Coded(tile);
                    if (!refusal.empty())
                        return refusal;
                }
                return any ? "" : "Grid without HEVC tiles";
            }

            std::string WideGrid(unsigned int itemID)
            {
                GridLayout layout;
                try
                {
                    layout = file.GetItemGridLayout(itemID);
                }
                catch (const std::runtime_error& error)
                {
                    return error.what();
                }
                if (layout.tileIDs.empty())
                    return "Grid without tiles";
                if (layout.tileIDs.size() != std::uint64_t(layout.rows) * layout.columns)
                    return "Grid of " + std::to_string(layout.rows) + "x" + std::to_string(layout.columns) + " cells has " +
                           std::to_string(layout.tileIDs.size()) + " tiles";
                for (unsigned int tile : layout.tileIDs)
                {
                    const std::string type = file.GetItemType(tile);
                    const std::string refusal = type == "hvc1" ? Coded(tile) : OtherTypeRefusal(tile, type);
                    if (!refusal.empty())
                        return refusal;
                }
                return "";
            }

            std::string Overlay(unsigned int itemID)
            {
                OverlayLayout layout;
                try
                {
                    layout = file.GetItemOverlayLayout(itemID);
                }
                catch (const std::runtime_error& error)
                {
                    return error.what();
                }
                if (layout.layers.empty())
                    return "Overlay without layers";
                const std::uint64_t limit = file.GetOptions().limits.maxImageArea;
                if (layout.canvasSize.width * layout.canvasSize.height > limit)
                    return "Overlay canvas of " + std::to_string(layout.canvasSize.width) + "x" +
                           std::to_string(layout.canvasSize.height) + " exceeds the limit of " + std::to_string(limit) + " pixels";
                for (const OverlayLayer& layer : layout.layers)
                {
                    // Layers of other formats are drawn one by one: each is judged alone.
                    first.reset();
                    const std::string refusal = Item(layer.itemID, 1);
                    if (!refusal.empty())
                        return refusal;
                }
                return "";
            }

            const File& file;
            const bool wide;
            std::set<unsigned int> judged;     // a grid may name one tile many times
            std::optional<CodedFormat> first;  // the format that the other tiles must share
        };
    }

    std::string File::GetConversionRefusal(unsigned int itemID) const
    {
        std::string refusal = Judge(*this).Item(itemID, 0);
        if (!refusal.empty() || !impl->options.wideMode)
            return refusal;
        try
        {
            GetItemTransforms(itemID);  // a clean aperture outside the image
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "";
    }
}
