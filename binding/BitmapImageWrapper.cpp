// BitmapImage: the pixel canvas.
#include <Tessalume/BitmapImage.hpp>

#include "Frame.hpp"
#include "Messages.hpp"

using namespace Tessalink;
using HEIC::BitmapImage;
using HEIC::ImageSize;
using HEIC::Tile;

// The caller owns the returned image and gives it back to CSharp_delete_BitmapImage; when
// construction throws, Guard reports the exception and null is returned.
TESSALINK_EXPORT void* CSharp_new_BitmapImage__SWIG_0()
{
    return Guard([]() -> void* { return new BitmapImage(); });
}

TESSALINK_EXPORT void* CSharp_new_BitmapImage__SWIG_1(void* size)
{
    return Guard([&]() -> void* {
        // Tested before ObjectAt, which would otherwise report a null size as a disposed object
        // instead of a null argument.
        if (IsMissing(size, Messages::ImageSizeValue))
            return nullptr;
        return new BitmapImage(ObjectAt<ImageSize>(size));
    });
}

TESSALINK_EXPORT void* CSharp_BitmapImage_GetDimensions(void* self)
{
    return Guard([&]() -> void* { return new ImageSize(ObjectAt<BitmapImage>(self).GetDimensions()); });
}

TESSALINK_EXPORT void* CSharp_BitmapImage_GetData(void* self)
{
    // Borrowed: the image's own pixel vector, no copy.
    return Guard([&]() -> void* {
        // The cast drops const only because a void* cannot carry it. The pointer is valid no
        // longer than the image, and the caller must not delete it.
        return const_cast<std::vector<std::uint8_t>*>(&ObjectAt<BitmapImage>(self).GetData());
    });
}

TESSALINK_EXPORT void CSharp_BitmapImage_WriteTiles(void* self, void* tiles)
{
    Guard([&] {
        // With both pointers null only the tile list is reported, because self is not looked at
        // until this test has passed.
        if (!IsMissing(tiles, Messages::TileListConstReference))
            ObjectAt<BitmapImage>(self).WriteTiles(ObjectAt<std::vector<Tile>>(tiles));
    });
}

// The argument is used twice, pasted into the exported name and as the member called, so it must
// be spelled exactly like the BitmapImage method.
#define TESSALINK_DEFINE_ROTATION(Rotation)                                   \
    TESSALINK_EXPORT void CSharp_BitmapImage_##Rotation(void* self)           \
    {                                                                         \
        Guard([&] { ObjectAt<BitmapImage>(self).Rotation(); });               \
    }

TESSALINK_DEFINE_ROTATION(Rotate90DegreesCW)
TESSALINK_DEFINE_ROTATION(Rotate180DegreesCW)
TESSALINK_DEFINE_ROTATION(Rotate270DegreesCW)
TESSALINK_DEFINE_ROTATION(Rotate90DegreesCCW)
TESSALINK_DEFINE_ROTATION(Rotate180DegreesCCW)
TESSALINK_DEFINE_ROTATION(Rotate270DegreesCCW)

TESSALINK_EXPORT void CSharp_delete_BitmapImage(void* self)
{
    delete static_cast<BitmapImage*>(self);
}
