// The item model's queries for the managed side: an item's references in both directions, as a
// list of ItemReferenceList read through getters, and its coded tiles of any codec.
#include <string>
#include <vector>

#include <Tessalume/Error.hpp>
#include <Tessalume/File.hpp>

#include "Frame.hpp"
#include "Messages.hpp"
#include "VectorOperations.hpp"

using namespace Tessalink;
using HEIC::File;
using HEIC::ItemReferenceList;
using ItemReferences = std::vector<ItemReferenceList>;

namespace
{
    // File answers these queries with nothing for an item it does not hold; a managed caller
    // is told, with the code and message that a conversion of that item gives.
    const File& HoldingItem(void* self, unsigned int itemID)
    {
        const File& file = ObjectAt<File>(self);
        if (!file.GetItemInfo(itemID))
            throw HEIC::Error(HEIC::ErrorCode::NoSuchItem, "Bad item ID");
        return file;
    }
}

TESSALINK_EXPORT void* CSharp_File_GetItemReferences(void* self, unsigned int itemID)
{
    return Guard([&]() -> void* { return new ItemReferences(HoldingItem(self, itemID).GetItemReferences(itemID)); });
}

TESSALINK_EXPORT void* CSharp_File_GetItemReferencesTo(void* self, unsigned int itemID)
{
    return Guard([&]() -> void* { return new ItemReferences(HoldingItem(self, itemID).GetItemReferencesTo(itemID)); });
}

TESSALINK_EXPORT void* CSharp_File_GetItemCodedTiles(void* self, unsigned int itemID, void* out)
{
    return Guard([&]() -> void* {
        if (IsMissing(out, Messages::TileListReference))
            return nullptr;
        return DeliverString(HoldingItem(self, itemID).GetItemCodedTiles(itemID, ObjectAt<std::vector<HEIC::Tile>>(out)));
    });
}

TESSALINK_EXPORT unsigned int CSharp_ItemReferences_size(void* self)
{
    return GuardContainer([&] { return static_cast<unsigned int>(ObjectAt<ItemReferences>(self).size()); });
}

TESSALINK_EXPORT void* CSharp_ItemReferences_getitem(void* self, int index)
{
    return GuardContainer(
        [&]() -> void* { return const_cast<ItemReferenceList*>(&Vectors::At(ObjectAt<ItemReferences>(self), index)); });
}

TESSALINK_EXPORT void CSharp_delete_ItemReferences(void* self)
{
    delete static_cast<ItemReferences*>(self);
}

TESSALINK_EXPORT void* CSharp_ItemReferenceList_GetReferenceType(void* self)
{
    return Guard([&] { return DeliverString(ObjectAt<ItemReferenceList>(self).type); });
}

TESSALINK_EXPORT void* CSharp_ItemReferenceList_GetItemIDs(void* self)
{
    return Guard([&]() -> void* { return new std::vector<unsigned int>(ObjectAt<ItemReferenceList>(self).itemIDs); });
}

TESSALINK_EXPORT void CSharp_delete_ItemReferenceList(void* self)
{
    delete static_cast<ItemReferenceList*>(self);
}
