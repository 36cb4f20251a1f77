// Path: path texts, their parts and the file times of what they name.
#include <ctime>

#include <Tessalume/Path.hpp>

#include "Frame.hpp"
#include "Messages.hpp"
#include "WideString.hpp"

using namespace Tessalink;
using HEIC::Path;

TESSALINK_EXPORT void* CSharp_new_Path__SWIG_0()
{
    return Guard([]() -> void* { return new Path(); });
}

TESSALINK_EXPORT void* CSharp_new_Path__SWIG_1(const std::uint16_t* path)
{
    return Guard([&]() -> void* {
        // Tested before the conversion, which has to read the text up to its terminator. A null
        // text gives a null pointer and no Path is created.
        if (IsMissing(path, Messages::NullWideString))
            return nullptr;
        return new Path(WideStringFromUTF16(path));
    });
}

TESSALINK_EXPORT void* CSharp_Path_GetString(void* self)
{
    // The text goes through DeliverString, so the result is whatever the registered string
    // callback returns, or null while no callback is registered. The other text getters below work
    // the same way.
    return Guard([&] { return DeliverString(ObjectAt<Path>(self).GetString()); });
}

TESSALINK_EXPORT void* CSharp_Path_GetFilename(void* self)
{
    return Guard([&] { return DeliverString(ObjectAt<Path>(self).GetFilename()); });
}

TESSALINK_EXPORT void* CSharp_Path_GetFilenameWithoutExtension(void* self)
{
    return Guard([&] { return DeliverString(ObjectAt<Path>(self).GetFilenameWithoutExtension()); });
}

TESSALINK_EXPORT void* CSharp_Path_GetExtension(void* self)
{
    return Guard([&] { return DeliverString(ObjectAt<Path>(self).GetExtension()); });
}

TESSALINK_EXPORT void* CSharp_Path_GetCreationTime(void* self)
{
    // The time crosses as a pointer to a newly allocated time_t that passes to the caller, one for
    // each call. CSharp_Path_GetCreationTimeSeconds gives the same value without an allocation.
    return Guard([&]() -> void* { return new std::time_t(ObjectAt<Path>(self).GetCreationTime()); });
}

TESSALINK_EXPORT void* CSharp_Path_GetModificationTime(void* self)
{
    return Guard([&]() -> void* { return new std::time_t(ObjectAt<Path>(self).GetModificationTime()); });
}

TESSALINK_EXPORT void CSharp_Path_SetCreationTime(void* self, void* time)
{
    Guard([&] {
        // The time is read through the pointer only after this check; a missing one leaves the
        // file time alone.
        if (!IsMissing(time, Messages::TimeValue))
            ObjectAt<Path>(self).SetCreationTime(ObjectAt<std::time_t>(time));
    });
}

TESSALINK_EXPORT void CSharp_Path_SetModificationTime(void* self, void* time)
{
    Guard([&] {
        if (!IsMissing(time, Messages::TimeValue))
            ObjectAt<Path>(self).SetModificationTime(ObjectAt<std::time_t>(time));
    });
}

TESSALINK_EXPORT long long CSharp_Path_GetCreationTimeSeconds(void* self)
{
    // Returns the seconds by value, so nothing has to be freed: 86400 stands for the start of 2
    // January 1970 UTC, and a negative number for a time before 1970.
    return Guard([&] { return static_cast<long long>(ObjectAt<Path>(self).GetCreationTime()); });
}

TESSALINK_EXPORT long long CSharp_Path_GetModificationTimeSeconds(void* self)
{
    return Guard([&] { return static_cast<long long>(ObjectAt<Path>(self).GetModificationTime()); });
}

TESSALINK_EXPORT void CSharp_Path_SetCreationTimeSeconds(void* self, long long seconds)
{
    // A number cannot be missing, so no argument check is needed here as it is for the pointer
    // variant.
    Guard([&] { ObjectAt<Path>(self).SetCreationTime(static_cast<std::time_t>(seconds)); });
}

TESSALINK_EXPORT void CSharp_Path_SetModificationTimeSeconds(void* self, long long seconds)
{
    Guard([&] { ObjectAt<Path>(self).SetModificationTime(static_cast<std::time_t>(seconds)); });
}

TESSALINK_EXPORT void CSharp_delete_Path(void* self)
{
    // Frees a Path the caller owns, such as one from a constructor or from
    // CSharp_Vector_Path_getitemcopy. Borrowed paths inside a vector or map must not come here.
    delete static_cast<Path*>(self);
}
