// File: an opened HEIC file and the queries on its items.
#include <memory>
#include <vector>

#include <Tessalume/File.hpp>

#include "Frame.hpp"
#include "Messages.hpp"

using namespace Tessalink;
using HEIC::File;
using HEIC::FileOptions;
using HEIC::ImageSize;
using HEIC::Path;
using HEIC::Tile;

namespace
{
    // A result returned by value becomes a new object of the same type, owned by the caller.
    template <typename T>
    void* NewCopy(T&& value)
    {
        // T is deduced as a reference type for an lvalue, and new cannot create a reference, so
        // decay strips that and const. A temporary vector is moved into the new object; a const
        // reference to a vector is copied into a plain one.
        return new typename std::decay<T>::type(std::forward<T>(value));
    }
}

TESSALINK_EXPORT void* CSharp_new_File(void* path)
{
    return Guard([&]() -> void* {
        // A missing path returns null without trying to open anything. The same null comes back
        // when the File constructor throws, and the callback that was used tells the two apart.
        if (IsMissing(path, Messages::PathConstReference))
            return nullptr;
        return new File(ObjectAt<Path>(path));
    });
}

// File(path, options): overload numbers would rename CSharp_new_File, so this constructor has
// a name of its own; the C# proxy offers it as a second constructor.
TESSALINK_EXPORT void* CSharp_new_File_WithOptions(void* path, void* options)
{
    return Guard([&]() -> void* {
        // Options are required in this form and a null is reported. The path is tested first, so
        // with both missing only the path is named.
        if (IsMissing(path, Messages::PathConstReference) || IsMissing(options, Messages::FileOptionsConstReference))
            return nullptr;
        return new File(ObjectAt<Path>(path), ObjectAt<FileOptions>(options));
    });
}

TESSALINK_EXPORT void* CSharp_File_GetPath(void* self)
{
    // The string does not leave as a C++ object: DeliverString passes it through the registered
    // callback and returns what the managed side needs, or null when no callback is registered.
    return Guard([&] { return DeliverString(ObjectAt<File>(self).GetPath()); });
}

TESSALINK_EXPORT void* CSharp_File_GetISOFile(void* self)
{
    return Guard([&] { return NewCopy(ObjectAt<File>(self).GetISOFile()); });
}

TESSALINK_EXPORT unsigned int CSharp_File_GetPrimaryItemID(void* self)
{
    // 0 is also what Guard returns after an exception, so the caller must look for a reported
    // error before trusting it.
    return Guard([&] { return ObjectAt<File>(self).GetPrimaryItemID(); });
}

TESSALINK_EXPORT unsigned int CSharp_File_GetPrimaryThumbnailID(void* self)
{
    return Guard([&] { return ObjectAt<File>(self).GetPrimaryThumbnailID(); });
}

TESSALINK_EXPORT void* CSharp_File_GetAllItemIDs(void* self)
{
    // The list belongs to the caller and has to be deleted through the wrapper of its own type,
    // since a void* no longer carries the type.
    return Guard([&] { return NewCopy(ObjectAt<File>(self).GetAllItemIDs()); });
}

TESSALINK_EXPORT void* CSharp_File_GetItemInfo(void* self, unsigned int itemID)
{
    // The item ID is not tested here. If File throws for it, Guard reports that and returns null,
    // as in the other item queries.
    return Guard([&] { return NewCopy(ObjectAt<File>(self).GetItemInfo(itemID)); });
}

TESSALINK_EXPORT void* CSharp_File_GetItemType(void* self, unsigned int itemID)
{
    return Guard([&] { return DeliverString(ObjectAt<File>(self).GetItemType(itemID)); });
}

TESSALINK_EXPORT void* CSharp_File_GetLinkedItemIDs(void* self, unsigned int itemID)
{
    return Guard([&] { return NewCopy(ObjectAt<File>(self).GetLinkedItemIDs(itemID)); });
}

TESSALINK_EXPORT void* CSharp_File_GetItemProperties(void* self, unsigned int itemID)
{
    return Guard([&] { return NewCopy(ObjectAt<File>(self).GetItemProperties(itemID)); });
}

TESSALINK_EXPORT void* CSharp_File_GetItemHEVCConfiguration(void* self, unsigned int itemID)
{
    return Guard([&] { return NewCopy(ObjectAt<File>(self).GetItemHEVCConfiguration(itemID)); });
}

TESSALINK_EXPORT void* CSharp_File_GetItemSpacialExtents(void* self, unsigned int itemID)
{
    return Guard([&] { return NewCopy(ObjectAt<File>(self).GetItemSpacialExtents(itemID)); });
}

TESSALINK_EXPORT void* CSharp_File_GetItemRotation(void* self, unsigned int itemID)
{
    return Guard([&] { return NewCopy(ObjectAt<File>(self).GetItemRotation(itemID)); });
}

TESSALINK_EXPORT void* CSharp_File_GetItemColorInformations(void* self, unsigned int itemID)
{
    return Guard([&] { return NewCopy(ObjectAt<File>(self).GetItemColorInformations(itemID)); });
}

TESSALINK_EXPORT void* CSharp_File_GetItemDimensions(void* self, unsigned int itemID)
{
    return Guard([&] { return NewCopy(ObjectAt<File>(self).GetItemDimensions(itemID)); });
}

TESSALINK_EXPORT void CSharp_File_GetItemData(void* self, unsigned int itemID, void* out)
{
    Guard([&] {
        // The bytes go into a vector the caller already owns, so nothing is allocated for the
        // caller to delete. The test comes first because ObjectAt would report a null vector as a
        // disposed object.
        if (!IsMissing(out, Messages::OutputBytesReference))
            ObjectAt<File>(self).GetItemData(itemID, ObjectAt<std::vector<std::uint8_t>>(out));
    });
}

TESSALINK_EXPORT void CSharp_File_GetItemHEVCTiles(void* self, unsigned int itemID, void* out)
{
    Guard([&] {
        // The target must be a std::vector<Tile>, the same type that CSharp_BitmapImage_WriteTiles
        // reads, so a list filled here can be passed straight on to it.
        if (!IsMissing(out, Messages::TileListReference))
            ObjectAt<File>(self).GetItemHEVCTiles(itemID, ObjectAt<std::vector<Tile>>(out));
    });
}

TESSALINK_EXPORT void* CSharp_File_GetItemUprightSize(void* self, unsigned int itemID)
{
    return Guard([&] { return NewCopy(ObjectAt<File>(self).GetItemUprightSize(itemID)); });
}

TESSALINK_EXPORT unsigned int CSharp_File_GetItemAlphaID(void* self, unsigned int itemID)
{
    // Guard gives 0 on failure here too, so a 0 with a pending error says nothing about alpha.
    return Guard([&] { return ObjectAt<File>(self).GetItemAlphaID(itemID); });
}

TESSALINK_EXPORT void* CSharp_File_GetConversionRefusal(void* self, unsigned int itemID)
{
    return Guard([&] { return DeliverString(ObjectAt<File>(self).GetConversionRefusal(itemID)); });
}

TESSALINK_EXPORT int CSharp_File_GetItemDynamicRange(void* self, unsigned int itemID)
{
    // The enum crosses as its integer value. A failure returns 0, which must not be read as a
    // dynamic range when an error was reported.
    return Guard([&] { return static_cast<int>(ObjectAt<File>(self).GetItemDynamicRange(itemID)); });
}

TESSALINK_EXPORT void* CSharp_File_GetTopLevelImageIDs(void* self)
{
    return Guard([&] { return NewCopy(ObjectAt<File>(self).GetTopLevelImageIDs()); });
}

TESSALINK_EXPORT unsigned int CSharp_File_GetAuxiliaryImageOwner(void* self, unsigned int itemID)
{
    return Guard([&] { return ObjectAt<File>(self).GetAuxiliaryImageOwner(itemID); });
}

TESSALINK_EXPORT void* CSharp_File_GetItemGainMap(void* self, unsigned int itemID)
{
    // The new object is the one that the CSharp_GainMapDescription getters read, and
    // CSharp_delete_GainMapDescription frees it.
    return Guard([&] { return NewCopy(ObjectAt<File>(self).GetItemGainMap(itemID)); });
}

TESSALINK_EXPORT void CSharp_delete_File(void* self)
{
    // Runs without Guard, since deleting null does nothing and a valid pointer is the caller's
    // duty. The File must not be used through any other wrapper afterwards.
    delete static_cast<File*>(self);
}
