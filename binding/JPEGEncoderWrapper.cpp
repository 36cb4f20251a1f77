// JPEGEncoder: pixels to JPEG files in memory, with quality, EXIF block and ICC profile.
#include <vector>

#include <Tessalume/JPEGEncoder.hpp>

#include "EncoderArguments.hpp"

using namespace Tessalink;
using HEIC::ImageSize;
using HEIC::JPEGEncoder;

namespace
{
    using Bytes = std::vector<std::uint8_t>;
}

// Drives a JPEGEncoder for the managed side. Quality, EXIF data and ICC profile are set on the
// object, and the encode calls then run on that same object with pixels, a size and an output list
// that the caller supplies. The caller owns the encoder and must release it with
// CSharp_delete_JPEGEncoder.
TESSALINK_EXPORT void* CSharp_new_JPEGEncoder()
{
    return Guard([]() -> void* { return new JPEGEncoder(); });
}

TESSALINK_EXPORT unsigned int CSharp_JPEGEncoder_GetQuality(void* self)
{
    return Guard([&] { return ObjectAt<JPEGEncoder>(self).GetQuality(); });
}

// The quality is passed on unchecked here; any limit on it is the library's to apply, so read it
// back with GetQuality to learn what the encoder holds.
TESSALINK_EXPORT void CSharp_JPEGEncoder_SetQuality(void* self, unsigned int quality)
{
    Guard([&] { ObjectAt<JPEGEncoder>(self).SetQuality(quality); });
}

// Returns a new list holding a copy of the bytes, which the caller must delete. Editing that list
// leaves the encoder as it was; the change has to be given back through SetEXIFData.
TESSALINK_EXPORT void* CSharp_JPEGEncoder_GetEXIFData(void* self)
{
    return Guard([&]() -> void* { return new Bytes(ObjectAt<JPEGEncoder>(self).GetEXIFData()); });
}

// A separate copy owned by the caller, on the same terms as the EXIF data's.
TESSALINK_EXPORT void* CSharp_JPEGEncoder_GetICCProfile(void* self)
{
    return Guard([&]() -> void* { return new Bytes(ObjectAt<JPEGEncoder>(self).GetICCProfile()); });
}

TESSALINK_EXPORT void CSharp_JPEGEncoder_SetEXIFData(void* self, void* data)
{
    Guard([&] {
        // A null list is reported and leaves the current EXIF data in place, so it is no way to
        // clear it.
        if (!IsMissing(data, Messages::InputBytesValue))
            ObjectAt<JPEGEncoder>(self).SetEXIFData(ObjectAt<Bytes>(data));
    });
}

TESSALINK_EXPORT void CSharp_JPEGEncoder_SetICCProfile(void* self, void* data)
{
    Guard([&] {
        // As with the EXIF data, null stops the call before the encoder is touched, and the
        // earlier profile stays.
        if (!IsMissing(data, Messages::InputBytesValue))
            ObjectAt<JPEGEncoder>(self).SetICCProfile(ObjectAt<Bytes>(data));
    });
}

TESSALINK_EXPORT void CSharp_JPEGEncoder_EncodeRGB(void* self, void* data, void* size, void* out)
{
    Guard([&] {
        // One test covers all three pointers, because each of them is turned into a reference in
        // the call below. If one is null, nothing is encoded and the output list is not touched.
        if (!IsAnyBufferArgumentMissing(data, size, out))
            ObjectAt<JPEGEncoder>(self).EncodeRGB(ObjectAt<Bytes>(data), ObjectAt<ImageSize>(size), ObjectAt<Bytes>(out));
    });
}

// Takes the same arguments as EncodeRGB and differs only in the library call, so the caller must
// choose the export that matches the layout of its pixels.
TESSALINK_EXPORT void CSharp_JPEGEncoder_EncodeYCbCr(void* self, void* data, void* size, void* out)
{
    Guard([&] {
        if (!IsAnyBufferArgumentMissing(data, size, out))
            ObjectAt<JPEGEncoder>(self).EncodeYCbCr(ObjectAt<Bytes>(data), ObjectAt<ImageSize>(size), ObjectAt<Bytes>(out));
    });
}

// A managed enum can hold any int; the library would encode an unknown one as RGB, so only its
// two layouts are passed on and another is reported as out of range "colorSpace", encoding nothing.
TESSALINK_EXPORT void CSharp_JPEGEncoder_Encode(void* self, void* data, void* size, int colorSpace, void* out)
{
    Guard([&] {
        // The buffers are tested before the colour space, so a call that is wrong in both ways is
        // reported for its missing buffer.
        if (IsAnyBufferArgumentMissing(data, size, out))
            return;
        // Compares as int, before the cast to the enum further down, so that an unknown number
        // never becomes a ColorSpace. A layout added to the library has to be added to this test
        // too, or it is refused.
        if (colorSpace != static_cast<int>(JPEGEncoder::ColorSpace::RGB) && colorSpace != static_cast<int>(JPEGEncoder::ColorSpace::YCbCr))
        {
            ReportOutOfRange("colorSpace");
            return;
        }
        ObjectAt<JPEGEncoder>(self).Encode(ObjectAt<Bytes>(data), ObjectAt<ImageSize>(size), static_cast<JPEGEncoder::ColorSpace>(colorSpace),
                                           ObjectAt<Bytes>(out));
    });
}

TESSALINK_EXPORT void CSharp_delete_JPEGEncoder(void* self)
{
    // Releases the encoder only. Lists returned by GetEXIFData and GetICCProfile are copies, so
    // they stay valid and need their own delete.
    delete static_cast<JPEGEncoder*>(self);
}
