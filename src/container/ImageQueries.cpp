// The wider image model's queries: references by type, the clap, imir, pixi and auxC
// properties, transforms resolved against the image's size, the alpha plane, and the grid and
// overlay records with their items.
#include <stdexcept>

#include "Tessalume/Error.hpp"
#include "Tessalume/Limits.hpp"
#include "container/CleanAperture.hpp"
#include "container/FileState.hpp"
#include "container/ItemModel.hpp"

namespace HEIC
{
    namespace
    {
        // The sides come by value, so GetItemTransforms can pass a size's own height and width and
        // assign the result back to it.
        ImageSize SizeOf(std::uint64_t width, std::uint64_t height)
        {
            ImageSize size;
            size.width = width;
            size.height = height;
            return size;
        }
    }

    // Only the item's first reference of this type is read; a second one of the same type does not
    // add to it. An empty result can mean no such reference or one that names nothing. The order
    // of the IDs is kept, because grids and overlays take their positions from it.
    std::vector<unsigned int> File::GetReferencedItemIDs(unsigned int itemID, const std::string& referenceType) const
    {
        const Container::ItemReference* reference = Container::ItemsOf(*this).FirstReferenceFrom(itemID, referenceType);
        return reference ? std::vector<unsigned int>(reference->to.begin(), reference->to.end()) : std::vector<unsigned int>();
    }

    std::vector<ItemReferenceList> File::GetItemReferences(unsigned int itemID) const
    {
        std::vector<ItemReferenceList> lists;
        for (const Container::ItemReference* reference : Container::ItemsOf(*this).ReferencesFrom(itemID))
            lists.push_back({reference->type, std::vector<unsigned int>(reference->to.begin(), reference->to.end())});
        return lists;
    }

    // Here the IDs are those of the items that refer to this one, not the ones referred to. If
    // item 5 has a "thmb" reference to item 1, the call for 1 gives an entry of "thmb" with the
    // single ID 5. References of the same type are not merged.
    std::vector<ItemReferenceList> File::GetItemReferencesTo(unsigned int itemID) const
    {
        std::vector<ItemReferenceList> lists;
        for (const Container::ItemReference* reference : Container::ItemsOf(*this).ReferencesTo(itemID))
            lists.push_back({reference->type, {reference->from}});
        return lists;
    }

    std::shared_ptr<ISOBMFF::CLAP> File::GetItemCleanAperture(unsigned int itemID) const
    {
        return Container::PropertyOf(*this, itemID, &Container::Item::CleanAperture);
    }

    std::shared_ptr<ISOBMFF::IMIR> File::GetItemMirror(unsigned int itemID) const
    {
        return Container::PropertyOf(*this, itemID, &Container::Item::Mirror);
    }

    std::shared_ptr<ISOBMFF::PIXI> File::GetItemPixelInformation(unsigned int itemID) const
    {
        return Container::PropertyOf(*this, itemID, &Container::Item::PixelInformation);
    }

    std::shared_ptr<ISOBMFF::AUXC> File::GetItemAuxiliaryType(unsigned int itemID) const
    {
        return Container::PropertyOf(*this, itemID, &Container::Item::AuxiliaryType);
    }

    // Keeps the order in which GetItemProperties gives the boxes. GetItemTransforms applies them
    // one after another, and a crop before a rotation is not the same as one after it.
    std::vector<std::shared_ptr<ISOBMFF::Box>> File::GetItemTransformProperties(unsigned int itemID) const
    {
        std::vector<std::shared_ptr<ISOBMFF::Box>> transforms;
        for (const auto& box : GetItemProperties(itemID))
            if (std::dynamic_pointer_cast<ISOBMFF::CLAP>(box) || std::dynamic_pointer_cast<ISOBMFF::IROT>(box) ||
                std::dynamic_pointer_cast<ISOBMFF::IMIR>(box))
                transforms.push_back(box);
        return transforms;
    }

    // Walks the transforms with a running size: each one is resolved against the size that the
    // ones before it left, and records the size it leaves in sizeAfter. With a 4000x3000 image,
    // one quarter turn gives 3000x4000, and a crop that follows is worked out within 3000x4000.
    std::vector<ImageTransform> File::GetItemTransforms(unsigned int itemID) const
    {
        // The strict rules know the first rotation only, and the image's ispe.
        const bool wide = impl->options.wideMode;
        ImageSize size = GetItemDimensions(itemID);
        // In the wide mode a grid or overlay starts from the size in its own record, which takes a
        // read and parse of the item's data; a failure there fails this call too.
        if (wide)
        {
            const std::string type = GetItemType(itemID);
            if (type == "grid")
                size = GetItemGridLayout(itemID).outputSize;
            else if (type == "iovl")
                size = GetItemOverlayLayout(itemID).canvasSize;
        }
        std::vector<ImageTransform> transforms;
        std::vector<std::shared_ptr<ISOBMFF::Box>> properties;
        if (wide)
            properties = GetItemTransformProperties(itemID);
        else if (auto rotation = GetItemRotation(itemID))
            properties.push_back(std::move(rotation));
        for (const auto& box : properties)
        {
            ImageTransform transform;
            if (const auto rotation = std::dynamic_pointer_cast<ISOBMFF::IROT>(box))
            {
                // A rotation by 0 leaves no entry, so an item with nothing else gives an empty
                // list, and GetItemUprightSize then finds the size without it.
                if (rotation->GetAngle() == 0)
                    continue;
                transform.kind = ImageTransform::Kind::Rotate;
                transform.quarterTurns = rotation->GetAngle();
                // One or three quarter turns swap the sides; two leave them as they are.
                if (transform.quarterTurns % 2 == 1)
                    size = SizeOf(size.height, size.width);
            }
            else if (const auto mirror = std::dynamic_pointer_cast<ISOBMFF::IMIR>(box))
            {
                transform.kind = ImageTransform::Kind::Mirror;
                // A mirror leaves the size alone, so sizeAfter repeats the size before it.
                transform.axis = mirror->GetAxis();
            }
            else if (const auto aperture = std::dynamic_pointer_cast<ISOBMFF::CLAP>(box))
            {
                // The clap stores its size and offsets as fractions. They are passed on as stored,
                // and CleanApertureRectangle turns them into a rectangle within the current size,
                // not the item's original one.
                Container::ApertureFractions fractions;
                fractions.widthN = aperture->GetWidthN();
                fractions.widthD = aperture->GetWidthD();
                fractions.heightN = aperture->GetHeightN();
                fractions.heightD = aperture->GetHeightD();
                fractions.horizontalOffsetN = aperture->GetHorizontalOffsetN();
                fractions.horizontalOffsetD = aperture->GetHorizontalOffsetD();
                fractions.verticalOffsetN = aperture->GetVerticalOffsetN();
                fractions.verticalOffsetD = aperture->GetVerticalOffsetD();
                transform.kind = ImageTransform::Kind::Crop;
                transform.crop = Container::CleanApertureRectangle(fractions, size);
                // Later transforms see only the cropped picture, so the crop's sides become the
                // running size.
                size = SizeOf(transform.crop.width, transform.crop.height);
            }
            else
                continue;
            transform.sizeAfter = size;
            transforms.push_back(transform);
        }
        return transforms;
    }

    ImageSize File::GetItemUprightSize(unsigned int itemID) const
    {
        const std::vector<ImageTransform> transforms = GetItemTransforms(itemID);
        if (!transforms.empty())
            return transforms.back().sizeAfter;
        // Without transforms there is no sizeAfter to take, so the size that GetItemTransforms
        // starts from is chosen again here. The two choices must stay alike, or an image's size
        // would depend on whether it has a transform.
        if (impl->options.wideMode)
        {
            const std::string type = GetItemType(itemID);
            if (type == "grid")
                return GetItemGridLayout(itemID).outputSize;
            if (type == "iovl")
                return GetItemOverlayLayout(itemID).canvasSize;
        }
        return GetItemDimensions(itemID);
    }

    unsigned int File::GetItemAlphaID(unsigned int itemID) const { return Container::ItemsOf(*this).AlphaOf(itemID); }

    // The record gives only the rows, columns and output size; the tiles come from the item's
    // "dimg" reference, in its order and with repeats kept, since one item may fill several cells.
    GridLayout File::GetItemGridLayout(unsigned int itemID) const
    {
        std::vector<std::uint8_t> data;
        GetItemData(itemID, data);
        const ISOBMFF::ImageGrid grid = Container::ParseRecord([&] { return ISOBMFF::ImageGrid::Parse(data); });
        GridLayout layout;
        layout.rows = grid.GetRows();
        layout.columns = grid.GetColumns();
        layout.outputSize = SizeOf(grid.GetOutputWidth(), grid.GetOutputHeight());
        layout.tileIDs = GetReferencedItemIDs(itemID, "dimg");
        return layout;
    }

    OverlayLayout File::GetItemOverlayLayout(unsigned int itemID) const
    {
        // The layers are counted first because the record does not say how many offsets it holds:
        // Parse has to be told. The limit is checked before the item's data is read.
        const std::vector<unsigned int> layers = GetReferencedItemIDs(itemID, "dimg");
        if (layers.size() > impl->options.limits.maxOverlayLayers)
            throw Error(ErrorCode::LimitExceeded, "Overlay of " + std::to_string(layers.size()) + " layers exceeds the limit of " +
                                     std::to_string(impl->options.limits.maxOverlayLayers));
        std::vector<std::uint8_t> data;
        GetItemData(itemID, data);
        const ISOBMFF::ImageOverlay overlay = Container::ParseRecord([&] { return ISOBMFF::ImageOverlay::Parse(data, layers.size()); });
        OverlayLayout layout;
        layout.fillRGBA = overlay.GetFillColour();
        layout.canvasSize = SizeOf(overlay.GetOutputWidth(), overlay.GetOutputHeight());
        // Layer i of the reference belongs with offset i of the record, so neither list may be
        // reordered or filtered before this point.
        for (std::size_t i = 0; i < layers.size(); ++i)
        {
            OverlayLayer layer;
            layer.itemID = layers[i];
            layer.x = overlay.GetOffsets()[i].horizontal;
            layer.y = overlay.GetOffsets()[i].vertical;
            layout.layers.push_back(layer);
        }
        return layout;
    }

    // A grid has no decoder configuration of its own, so its first tile answers for it, and the
    // other tiles are not compared with that one. Only one level is followed. Where no
    // configuration is found, the format is returned with its default values.
    CodedFormat File::GetItemCodedFormat(unsigned int itemID) const
    {
        const Container::ItemModel& model = Container::ItemsOf(*this);
        unsigned int coded = itemID;
        if (GetItemType(itemID) == "grid")
        {
            // The strict rules pick from the HEVC tiles only. The wide mode takes the first tile
            // whatever its codec, so that a grid of AV1 tiles is described as well.
            const std::vector<unsigned int> tiles = impl->options.wideMode ? GetReferencedItemIDs(itemID, "dimg")
                                                                            : model.CodedTilesOf(itemID, Codec::HEVC);
            // 0 marks a grid without tiles, and both lookups below are then skipped.
            coded = tiles.empty() ? 0 : tiles.front();
        }
        CodedFormat format;
        const Container::Item* codedItem = coded ? model.Find(coded) : nullptr;
        const auto av1 = codedItem && codedItem->codec == Codec::AV1 ? codedItem->AV1Configuration() : nullptr;
        if (av1)
        {
            format.chromaFormat = av1->GetChromaFormat();
            // AV1 has one bit depth for luma and chroma, so both fields get it. nalLengthSize is
            // left at its default, as AV1 data has no NAL units.
            format.lumaBitDepth = format.chromaBitDepth = av1->GetBitDepth();
        }
        else if (const auto configuration = coded ? GetItemHEVCConfiguration(coded) : nullptr)
        {
            format.chromaFormat = configuration->GetChromaFormat();
            // The hvcC stores the depths less 8 and the length size less 1: a stored 2 means 10
            // bits, and a stored 3 means 4-byte lengths.
            format.lumaBitDepth = configuration->GetBitDepthLumaMinus8() + 8u;
            format.chromaBitDepth = configuration->GetBitDepthChromaMinus8() + 8u;
            format.nalLengthSize = configuration->GetLengthSizeMinusOne() + 1u;
        }
        return format;
    }
}
