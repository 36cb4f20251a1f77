// The item directory: primary item, thumbnail, item types, references and properties. These
// read only the parsed boxes, never the file. Look-ups by item ID (iinf entry, ipma entry,
// iloc item) go through the indexes that the parser builds; references are found by walking
// the iref boxes.
#include <algorithm>

#include "container/FileState.hpp"
#include "container/ItemScan.hpp"

namespace HEIC
{
    unsigned int File::GetPrimaryItemID() const { return impl->pitm->GetItemID(); }

    unsigned int File::GetPrimaryThumbnailID() const
    {
        if (!impl->iref)
            return 0;
        const unsigned int primary = GetPrimaryItemID();
        for (const auto& child : impl->iref->GetChildBoxes())
        {
            const auto thumbnail = std::dynamic_pointer_cast<ISOBMFF::THMB>(child);
            if (!thumbnail)
                continue;
            const std::vector<std::uint32_t> to = thumbnail->GetToItemIDs();
            if (std::find(to.begin(), to.end(), primary) != to.end())
                return thumbnail->GetFromItemID();
        }
        return 0;
    }

    std::vector<unsigned int> File::GetAllItemIDs() const
    {
        std::vector<unsigned int> ids;
        for (const auto& entry : impl->iinf->GetEntries())
            ids.push_back(entry->GetItemID());
        return ids;
    }

    std::shared_ptr<ISOBMFF::INFE> File::GetItemInfo(unsigned int itemID) const { return impl->iinf->GetItemInfo(itemID); }

    std::string File::GetItemType(unsigned int itemID) const
    {
        const auto info = GetItemInfo(itemID);
        return info ? info->GetItemType() : std::string();
    }

    std::vector<unsigned int> File::GetLinkedItemIDs(unsigned int itemID) const
    {
        // The first reference from the item counts, whatever its type.
        if (!impl->iref)
            return {};
        for (const auto& child : impl->iref->GetChildBoxes())
        {
            const auto reference = std::dynamic_pointer_cast<ISOBMFF::SingleItemTypeReferenceBox>(child);
            if (reference && reference->GetFromItemID() == itemID)
            {
                const std::vector<std::uint32_t> to = reference->GetToItemIDs();
                return std::vector<unsigned int>(to.begin(), to.end());
            }
        }
        return {};
    }

    std::vector<std::shared_ptr<ISOBMFF::Box>> File::GetItemProperties(unsigned int itemID) const
    {
        const auto entry = impl->ipma->GetEntry(itemID);
        if (!entry)
            return {};
        return impl->ipco->GetProperties(entry);
    }

    namespace
    {
        template <typename T>
        std::shared_ptr<T> FirstOfClass(const std::vector<std::shared_ptr<ISOBMFF::Box>>& boxes)
        {
            for (const auto& box : boxes)
                if (auto typed = std::dynamic_pointer_cast<T>(box))
                    return typed;
            return nullptr;
        }
    }

    std::shared_ptr<ISOBMFF::HVCC> File::GetItemHEVCConfiguration(unsigned int itemID) const
    {
        return FirstOfClass<ISOBMFF::HVCC>(GetItemProperties(itemID));
    }

    std::shared_ptr<ISOBMFF::ISPE> File::GetItemSpacialExtents(unsigned int itemID) const
    {
        return FirstOfClass<ISOBMFF::ISPE>(GetItemProperties(itemID));
    }

    std::shared_ptr<ISOBMFF::IROT> File::GetItemRotation(unsigned int itemID) const
    {
        return FirstOfClass<ISOBMFF::IROT>(GetItemProperties(itemID));
    }

    std::shared_ptr<ISOBMFF::COLR> File::GetItemColorInformations(unsigned int itemID) const
    {
        if (auto own = FirstOfClass<ISOBMFF::COLR>(GetItemProperties(itemID)))
            return own;
        // A grid often leaves its colour to its tiles: the first coded tile with one decides.
        if (GetItemType(itemID) != "grid")
            return nullptr;
        for (unsigned int tile : ItemScan::GridTileIDs(*this, itemID))
        {
            if (auto colour = FirstOfClass<ISOBMFF::COLR>(GetItemProperties(tile)))
                return colour;
        }
        return nullptr;
    }

    namespace
    {
        std::shared_ptr<ISOBMFF::COLR> FirstNCLX(const std::vector<std::shared_ptr<ISOBMFF::Box>>& boxes)
        {
            for (const auto& box : boxes)
            {
                auto colour = std::dynamic_pointer_cast<ISOBMFF::COLR>(box);
                if (colour && colour->GetColourType() == "nclx")
                    return colour;
            }
            return nullptr;
        }
    }

    std::shared_ptr<ISOBMFF::COLR> File::GetItemNCLXColorInformation(unsigned int itemID) const
    {
        if (auto own = FirstNCLX(GetItemProperties(itemID)))
            return own;
        if (GetItemType(itemID) != "grid")
            return nullptr;
        for (unsigned int tile : ItemScan::GridTileIDs(*this, itemID))
        {
            if (auto colour = FirstNCLX(GetItemProperties(tile)))
                return colour;
        }
        return nullptr;
    }

    ImageSize File::GetItemDimensions(unsigned int itemID) const
    {
        ImageSize size;
        if (const auto ispe = GetItemSpacialExtents(itemID))
        {
            size.width = ispe->GetDisplayWidth();
            size.height = ispe->GetDisplayHeight();
        }
        return size;
    }
}
