// The auxiliary images of an image (alpha, depth, disparity, gain maps): File's IDs of them,
// each described by an AuxiliaryImage read through getters; and the AV1 configuration of an
// item, which File gives as it gives the HEVC one.
#include <memory>
#include <vector>

#include <Tessalume/AuxiliaryImage.hpp>
#include <Tessalume/Error.hpp>
#include <Tessalume/File.hpp>

#include "Frame.hpp"

using namespace Tessalink;
using HEIC::AuxiliaryImage;
using HEIC::File;

namespace
{
    // An auxiliary image is described among its image's (File::GetAuxiliaryImageOwner).
    AuxiliaryImage DescriptionOf(const File& file, unsigned int auxiliaryID)
    {
        // An owner of 0 means that no image claims this ID; the search is then skipped and the
        // throw below reports it.
        const unsigned int owner = file.GetAuxiliaryImageOwner(auxiliaryID);
        // The match is returned by value, so the result does not depend on the list that is being
        // walked.
        if (owner != 0)
            for (AuxiliaryImage& auxiliary : file.GetAuxiliaryImages(owner))
                if (auxiliary.itemID == auxiliaryID)
                    return auxiliary;
        // Reached in two cases: the item has no owner, or its owner's list does not hold the ID.
        throw HEIC::Error(HEIC::ErrorCode::NoSuchItem, "Item " + std::to_string(auxiliaryID) + " is no auxiliary image");
    }
}

TESSALINK_EXPORT void* CSharp_File_GetAuxiliaryImageIDs(void* self, unsigned int itemID)
{
    return Guard([&]() -> void* {
        // The vector lives on the heap because it outlasts this call: the caller receives the
        // pointer and has to release it. An image without auxiliary images gives an empty vector,
        // not a null pointer.
        auto* ids = new std::vector<unsigned int>();
        for (const AuxiliaryImage& auxiliary : ObjectAt<File>(self).GetAuxiliaryImages(itemID))
            ids->push_back(auxiliary.itemID);
        return ids;
    });
}

TESSALINK_EXPORT void* CSharp_File_GetAuxiliaryImage(void* self, unsigned int auxiliaryID)
{
    // The caller gets its own heap copy of the description, to be released with
    // CSharp_delete_AuxiliaryImage.
    return Guard([&]() -> void* { return new AuxiliaryImage(DescriptionOf(ObjectAt<File>(self), auxiliaryID)); });
}

TESSALINK_EXPORT void* CSharp_File_GetItemAV1Configuration(void* self, unsigned int itemID)
{
    // What is returned is the address of a shared_ptr, not of the AV1C itself. That shared_ptr
    // keeps the configuration alive until it is deleted, and a null one still arrives as a
    // non-null address, so the caller has to look inside.
    return Guard([&]() -> void* { return new std::shared_ptr<ISOBMFF::AV1C>(ObjectAt<File>(self).GetItemAV1Configuration(itemID)); });
}

TESSALINK_EXPORT unsigned int CSharp_AuxiliaryImage_GetItemID(void* self)
{
    return Guard([&] { return ObjectAt<AuxiliaryImage>(self).itemID; });
}

TESSALINK_EXPORT int CSharp_AuxiliaryImage_GetKind(void* self)
{
    // The enumerator crosses as its plain number, so renumbering the kinds would change what
    // callers on the other side read.
    return Guard([&] { return static_cast<int>(ObjectAt<AuxiliaryImage>(self).kind); });
}

TESSALINK_EXPORT void* CSharp_AuxiliaryImage_GetKindName(void* self)
{
    return Guard([&] { return DeliverString(HEIC::AuxiliaryKindName(ObjectAt<AuxiliaryImage>(self).kind)); });
}

TESSALINK_EXPORT void* CSharp_AuxiliaryImage_GetAuxiliaryType(void* self)
{
    return Guard([&] { return DeliverString(ObjectAt<AuxiliaryImage>(self).type); });
}

TESSALINK_EXPORT unsigned int CSharp_AuxiliaryImage_HasDepthRepresentation(void* self)
{
    return Guard([&] { return FromBool(ObjectAt<AuxiliaryImage>(self).depth.has_value()); });
}

TESSALINK_EXPORT void* CSharp_AuxiliaryImage_DescribeDepth(void* self)
{
    return Guard([&] {
        const AuxiliaryImage& auxiliary = ObjectAt<AuxiliaryImage>(self);
        // Without a depth representation the text is empty;
        // CSharp_AuxiliaryImage_HasDepthRepresentation tells that case apart from a description.
        return DeliverString(auxiliary.depth ? auxiliary.depth->Describe() : std::string());
    });
}

TESSALINK_EXPORT void CSharp_delete_AuxiliaryImage(void* self)
{
    // The cast back to the real type is needed for the destructor to run, as deleting a void
    // pointer is undefined. Null does nothing, and a pointer may be passed only once.
    delete static_cast<AuxiliaryImage*>(self);
}
