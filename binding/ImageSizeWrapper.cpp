// ImageSize: a plain value with two data members.
#include <Tessalume/Types.hpp>

#include "Frame.hpp"

using namespace Tessalink;
using HEIC::ImageSize;

// Hands the managed side an ImageSize on the heap, whose two numbers it then reads and writes one
// by one before passing the object to calls such as the JPEG encoder's. The caller owns it until
// CSharp_delete_ImageSize.
TESSALINK_EXPORT void* CSharp_new_ImageSize()
{
    return Guard([]() -> void* { return new ImageSize(); });
}

TESSALINK_EXPORT void CSharp_ImageSize_width_set(void* self, unsigned long long width)
{
    // A null object is skipped without a report, so the setter needs no Guard, while the getter
    // has to return something and goes through it.
    if (self)
        ObjectAt<ImageSize>(self).width = width;
}

TESSALINK_EXPORT unsigned long long CSharp_ImageSize_width_get(void* self)
{
    return Guard([&] { return ObjectAt<ImageSize>(self).width; });
}

// Follows the width's rule: null is ignored and the number is stored as given, with no range check
// at this point.
TESSALINK_EXPORT void CSharp_ImageSize_height_set(void* self, unsigned long long height)
{
    if (self)
        ObjectAt<ImageSize>(self).height = height;
}

TESSALINK_EXPORT unsigned long long CSharp_ImageSize_height_get(void* self)
{
    return Guard([&] { return ObjectAt<ImageSize>(self).height; });
}

TESSALINK_EXPORT void CSharp_delete_ImageSize(void* self)
{
    // Takes only a pointer from CSharp_new_ImageSize that has not been deleted yet; null does
    // nothing.
    delete static_cast<ImageSize*>(self);
}
