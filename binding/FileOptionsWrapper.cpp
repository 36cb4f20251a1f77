// FileOptions: what a File accepts, a plain value like ImageSize; its wide mode flag is the
// member that the managed side sets.
#include <Tessalume/Options.hpp>

#include "Frame.hpp"

using namespace Tessalink;
using HEIC::FileOptions;

TESSALINK_EXPORT void* CSharp_new_FileOptions()
{
    return Guard([]() -> void* { return new FileOptions(); });
}

TESSALINK_EXPORT void CSharp_FileOptions_wideMode_set(void* self, unsigned int wideMode)
{
    if (self)
        ObjectAt<FileOptions>(self).wideMode = ToBool(wideMode);
}

TESSALINK_EXPORT unsigned int CSharp_FileOptions_wideMode_get(void* self)
{
    return Guard([&] { return FromBool(ObjectAt<FileOptions>(self).wideMode); });
}

TESSALINK_EXPORT void CSharp_delete_FileOptions(void* self)
{
    delete static_cast<FileOptions*>(self);
}
