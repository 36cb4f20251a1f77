// The item directory: primary item, thumbnail, item types, references and properties, each
// answered from the item model that the File resolved on opening. These read only the parsed
// boxes, never the file.
#include "container/FileState.hpp"
#include "container/ItemModel.hpp"

namespace HEIC
{
    namespace
    {
        // Copies the IDs one for one into the public element type; order and repeats are kept.
        std::vector<unsigned int> IDs(const std::vector<ItemID>& ids) { return std::vector<unsigned int>(ids.begin(), ids.end()); }

        // A grid often leaves its colour to its tiles: the first coded tile with one decides.
        template <typename Colour>
        std::shared_ptr<ISOBMFF::COLR> OwnOrTiles(const Container::ItemModel& model, unsigned int itemID, const Colour& colourOf)
        {
            // An ID that neither iinf nor ipma names gives null, just as an item without a colour
            // does, so callers cannot tell the two apart.
            const Container::Item* item = model.Find(itemID);
            if (!item)
                return nullptr;
            // The item's own colour wins, so a grid that carries one never asks its tiles.
            if (auto own = colourOf(*item))
                return own;
            if (!item->IsGrid())
                return nullptr;
            // All HEVC tiles are asked before any AV1 tile, whatever their order in the reference:
            // if the grid names AV1 item 5 and then HEVC item 6, both with a colour, item 6
            // decides. The dereference below relies on CodedTilesOf giving only items that the
            // model holds.
            for (const Codec codec : {Codec::HEVC, Codec::AV1})
                for (const ItemID tile : model.CodedTilesOf(itemID, codec))
                    if (auto colour = colourOf(*model.Find(tile)))
                        return colour;
            return nullptr;
        }
    }

    // Taken straight from pitm without resolving the model, so the ID comes back even if no entry
    // describes that item.
    unsigned int File::GetPrimaryItemID() const { return impl->pitm->GetItemID(); }

    unsigned int File::GetPrimaryThumbnailID() const { return Container::ItemsOf(*this).PrimaryThumbnail(); }

    // Follows iinf's entries: an ID with two entries is listed twice, and an item that ipma alone
    // names is missing, although the property queries below do find it.
    std::vector<unsigned int> File::GetAllItemIDs() const { return IDs(Container::ItemsOf(*this).EntryIDs()); }

    std::shared_ptr<ISOBMFF::INFE> File::GetItemInfo(unsigned int itemID) const
    {
        const Container::Item* item = Container::ItemsOf(*this).Find(itemID);
        // Null has two causes: the ID is unknown, or ipma alone names the item and it has no
        // entry.
        return item ? item->Entry() : nullptr;
    }

    std::string File::GetItemType(unsigned int itemID) const
    {
        const Container::Item* item = Container::ItemsOf(*this).Find(itemID);
        return item ? item->type : std::string();
    }

    std::vector<unsigned int> File::GetLinkedItemIDs(unsigned int itemID) const
    {
        // The first reference from the item counts, whatever its type.
        const Container::ItemReference* reference = Container::ItemsOf(*this).FirstReferenceFrom(itemID);
        // Later references are ignored: if a "cdsc" reference from the item precedes its "dimg",
        // the targets of "cdsc" are returned.
        return reference ? IDs(reference->to) : std::vector<unsigned int>();
    }

    std::vector<std::shared_ptr<ISOBMFF::Box>> File::GetItemProperties(unsigned int itemID) const
    {
        const Container::Item* item = Container::ItemsOf(*this).Find(itemID);
        return item ? item->Properties() : std::vector<std::shared_ptr<ISOBMFF::Box>>();
    }

    std::shared_ptr<ISOBMFF::HVCC> File::GetItemHEVCConfiguration(unsigned int itemID) const
    {
        return Container::PropertyOf(*this, itemID, &Container::Item::HEVCConfiguration);
    }

    std::shared_ptr<ISOBMFF::AV1C> File::GetItemAV1Configuration(unsigned int itemID) const
    {
        return Container::PropertyOf(*this, itemID, &Container::Item::AV1Configuration);
    }

    std::shared_ptr<ISOBMFF::ISPE> File::GetItemSpacialExtents(unsigned int itemID) const
    {
        return Container::PropertyOf(*this, itemID, &Container::Item::Extents);
    }

    std::shared_ptr<ISOBMFF::IROT> File::GetItemRotation(unsigned int itemID) const
    {
        return Container::PropertyOf(*this, itemID, &Container::Item::Rotation);
    }

    std::shared_ptr<ISOBMFF::COLR> File::GetItemColorInformations(unsigned int itemID) const
    {
        return OwnOrTiles(Container::ItemsOf(*this), itemID, [](const Container::Item& item) { return item.Colour(); });
    }

    std::shared_ptr<ISOBMFF::COLR> File::GetItemNCLXColorInformation(unsigned int itemID) const
    {
        // Asks for "nclx" alone, so a grid whose own colour is of another type still falls through
        // to its tiles.
        return OwnOrTiles(Container::ItemsOf(*this), itemID, [](const Container::Item& item) { return item.NCLXColour(); });
    }

    ImageSize File::GetItemDimensions(unsigned int itemID) const
    {
        ImageSize size;
        // Uses the item's own ispe only: a grid does not fall back to its tiles here, rotation is
        // not consulted, and without an ispe the default size is returned.
        if (const auto ispe = GetItemSpacialExtents(itemID))
        {
            size.width = ispe->GetDisplayWidth();
            size.height = ispe->GetDisplayHeight();
        }
        return size;
    }
}
