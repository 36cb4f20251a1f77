// LimitSettings: the bounds a File and a conversion apply, a plain value of ten numbers, and the FileOptions
// member that holds them. Its setters ignore a null object, as ImageSize's do.
#include <Tessalume/Options.hpp>

#include "Frame.hpp"
#include "Messages.hpp"

using namespace Tessalink;
using HEIC::FileOptions;
using HEIC::LimitSettings;

TESSALINK_EXPORT void* CSharp_new_LimitSettings()
{
    return Guard([]() -> void* { return new LimitSettings(); });
}

#define TESSALINK_LIMIT_FIELD(field)                                                            \
    TESSALINK_EXPORT void CSharp_LimitSettings_##field##_set(void* self, unsigned long long value) \
    {                                                                                           \
        if (self)                                                                               \
            ObjectAt<LimitSettings>(self).field = value;                                        \
    }                                                                                           \
    TESSALINK_EXPORT unsigned long long CSharp_LimitSettings_##field##_get(void* self)          \
    {                                                                                           \
        return Guard([&] { return ObjectAt<LimitSettings>(self).field; });                      \
    }

TESSALINK_LIMIT_FIELD(maxImageArea)
TESSALINK_LIMIT_FIELD(maxItemDataSize)
TESSALINK_LIMIT_FIELD(tileStreamAllowance)
TESSALINK_LIMIT_FIELD(tileStreamExpansion)
TESSALINK_LIMIT_FIELD(maxICCProfileSize)
TESSALINK_LIMIT_FIELD(maxOverlayLayers)
TESSALINK_LIMIT_FIELD(maxEXIFSize)
TESSALINK_LIMIT_FIELD(maxConversionMemory)
TESSALINK_LIMIT_FIELD(overlayLayerAreaAllowance)
TESSALINK_LIMIT_FIELD(overlayLayerAreaFactor)

#undef TESSALINK_LIMIT_FIELD

TESSALINK_EXPORT void CSharp_delete_LimitSettings(void* self)
{
    delete static_cast<LimitSettings*>(self);
}

// The options' own limits (borrowed: valid while the options live); setting copies them in.
TESSALINK_EXPORT void CSharp_FileOptions_limits_set(void* self, void* limits)
{
    if (self && !IsMissing(limits, Messages::LimitSettingsValue))
        ObjectAt<FileOptions>(self).limits = ObjectAt<LimitSettings>(limits);
}

TESSALINK_EXPORT void* CSharp_FileOptions_limits_get(void* self)
{
    return Guard([&]() -> void* { return &ObjectAt<FileOptions>(self).limits; });
}
