// Converter's settings of the output's size, colour and format: the longer side, the
// thumbnail's size, the sRGB conversion (a plain value, as LimitSettings is), TIFF's
// compression and WebP's lossless mode. An enum value the library does not know is reported as
// out of range and changes nothing, as the other settings' are.
#include <Tessalume/Converter.hpp>
#include <Tessalume/Options.hpp>

#include "Frame.hpp"
#include "Messages.hpp"

using namespace Tessalink;
using HEIC::Converter;
using HEIC::RenderingIntent;
using HEIC::SRGBConversion;
using HEIC::TIFFCompression;

namespace
{
    // Accepts the whole span between two enumerators, which holds only while Perceptual is the
    // lowest, RelativeColorimetric the highest and the values between them have no gaps. An intent
    // added outside that span is refused until the bounds here are moved.
    bool IsRenderingIntent(int intent)
    {
        return intent >= static_cast<int>(RenderingIntent::Perceptual) && intent <= static_cast<int>(RenderingIntent::RelativeColorimetric);
    }

    // Rests on the enum's order in the same way, with Deflate as the lowest value and None as the
    // highest. Reordering the enum would change which numbers pass.
    bool IsTIFFCompression(int compression)
    {
        return compression >= static_cast<int>(TIFFCompression::Deflate) && compression <= static_cast<int>(TIFFCompression::None);
    }
}

// The side is handed to the converter as it comes, with no check here, unlike the enum settings
// below.
TESSALINK_EXPORT void CSharp_Converter_SetMaxSide(void* self, unsigned int longestSide)
{
    Guard([&] { ObjectAt<Converter>(self).SetMaxSide(longestSide); });
}

TESSALINK_EXPORT unsigned int CSharp_Converter_GetMaxSide(void* self)
{
    return Guard([&] { return ObjectAt<Converter>(self).GetMaxSide(); });
}

// Kept apart from the longest side of the main output: setting one makes no call that sets the
// other.
TESSALINK_EXPORT void CSharp_Converter_SetThumbnailSize(void* self, unsigned int longestSide)
{
    Guard([&] { ObjectAt<Converter>(self).SetThumbnailSize(longestSide); });
}

TESSALINK_EXPORT unsigned int CSharp_Converter_GetThumbnailSize(void* self)
{
    return Guard([&] { return ObjectAt<Converter>(self).GetThumbnailSize(); });
}

TESSALINK_EXPORT void CSharp_Converter_SetTIFFCompression(void* self, int compression, int level)
{
    Guard([&] {
        // Only the compression is checked here; the level goes to the library as given. A refused
        // compression also drops the level that came with it, so the earlier pair stays together.
        if (!IsTIFFCompression(compression))
            ReportOutOfRange("compression");
        else
            ObjectAt<Converter>(self).SetTIFFCompression(static_cast<TIFFCompression>(compression), level);
    });
}

TESSALINK_EXPORT int CSharp_Converter_GetTIFFCompression(void* self)
{
    return Guard([&] { return static_cast<int>(ObjectAt<Converter>(self).GetTIFFCompression()); });
}

// The level is set together with the compression but read on its own, because an export returns a
// single number.
TESSALINK_EXPORT int CSharp_Converter_GetTIFFCompressionLevel(void* self)
{
    return Guard([&] { return ObjectAt<Converter>(self).GetTIFFCompressionLevel(); });
}

TESSALINK_EXPORT void CSharp_Converter_SetWebPLossless(void* self, unsigned int lossless)
{
    // Booleans cross the boundary as unsigned int: ToBool converts them on the way in and FromBool
    // on the way out.
    Guard([&] { ObjectAt<Converter>(self).SetWebPLossless(ToBool(lossless)); });
}

TESSALINK_EXPORT unsigned int CSharp_Converter_GetWebPLossless(void* self)
{
    return Guard([&] { return FromBool(ObjectAt<Converter>(self).GetWebPLossless()); });
}

TESSALINK_EXPORT void CSharp_Converter_SetSRGBConversion(void* self, void* conversion)
{
    Guard([&] {
        // A null conversion is reported and the converter keeps the one it has. To switch the
        // conversion off, pass an object whose enabled field is false.
        if (!IsMissing(conversion, Messages::SRGBConversionConstReference))
            ObjectAt<Converter>(self).SetSRGBConversion(ObjectAt<SRGBConversion>(conversion));
    });
}

// Returns a copy that the caller owns and must delete, not a view into the converter. Changing its
// fields has no effect on the converter until it is passed to SetSRGBConversion. The limits of a
// FileOptions work the other way: their getter lends the object inside.
TESSALINK_EXPORT void* CSharp_Converter_GetSRGBConversion(void* self)
{
    return Guard([&]() -> void* { return new SRGBConversion(ObjectAt<Converter>(self).GetSRGBConversion()); });
}

// Makes a standalone value tied to no converter; fill its fields first, then hand it to
// SetSRGBConversion.
TESSALINK_EXPORT void* CSharp_new_SRGBConversion()
{
    return Guard([]() -> void* { return new SRGBConversion(); });
}

// The field setters ignore a null object, as LimitSettings' do.
TESSALINK_EXPORT void CSharp_SRGBConversion_enabled_set(void* self, unsigned int enabled)
{
    if (self)
        ObjectAt<SRGBConversion>(self).enabled = ToBool(enabled);
}

TESSALINK_EXPORT unsigned int CSharp_SRGBConversion_enabled_get(void* self)
{
    return Guard([&] { return FromBool(ObjectAt<SRGBConversion>(self).enabled); });
}

TESSALINK_EXPORT void CSharp_SRGBConversion_intent_set(void* self, int intent)
{
    // The object is tested before the intent, so a null object is ignored without a report even
    // when the intent is out of range too.
    if (!self)
        return;
    // The check comes before the cast so that the field only ever receives a value within the
    // known span; a refused one leaves the old intent.
    if (!IsRenderingIntent(intent))
        ReportOutOfRange("intent");
    else
        ObjectAt<SRGBConversion>(self).intent = static_cast<RenderingIntent>(intent);
}

// Goes back as the enumerator's plain int, the same numbering that the setter accepts, so a value
// read here can be written back.
TESSALINK_EXPORT int CSharp_SRGBConversion_intent_get(void* self)
{
    return Guard([&] { return static_cast<int>(ObjectAt<SRGBConversion>(self).intent); });
}

// Changes this object only; a converter that was given it earlier needs another SetSRGBConversion
// call to be told.
TESSALINK_EXPORT void CSharp_SRGBConversion_writeProfile_set(void* self, unsigned int writeProfile)
{
    if (self)
        ObjectAt<SRGBConversion>(self).writeProfile = ToBool(writeProfile);
}

TESSALINK_EXPORT unsigned int CSharp_SRGBConversion_writeProfile_get(void* self)
{
    return Guard([&] { return FromBool(ObjectAt<SRGBConversion>(self).writeProfile); });
}

TESSALINK_EXPORT void CSharp_delete_SRGBConversion(void* self)
{
    // Serves both sources of the pointer, CSharp_new_SRGBConversion and the copy from
    // CSharp_Converter_GetSRGBConversion, since each is made with new. Null does nothing.
    delete static_cast<SRGBConversion*>(self);
}
