// Vector_Path: lists of paths; elements cross as pointers to Path objects.
#include <Tessalume/Path.hpp>

#include "Frame.hpp"
#include "Messages.hpp"
#include "VectorOperations.hpp"

using namespace Tessalink;
using namespace Tessalink::Vectors;
using HEIC::Path;

namespace
{
    // Does no check of its own: callers test the pointer with IsMissing before they come here.
    const Path& PathAt(void* path) { return *static_cast<const Path*>(path); }
}

TESSALINK_EXPORT void* CSharp_new_Vector_Path__SWIG_0()
{
    return GuardContainer([]() -> void* { return new std::vector<Path>(); });
}

TESSALINK_EXPORT void* CSharp_new_Vector_Path__SWIG_1(void* values)
{
    return GuardContainer([&]() -> void* {
        if (IsMissing(values, Messages::PathListConstReference))
            return nullptr;
        // The new list holds copies of the paths, so later changes to either list do not show in
        // the other.
        return new std::vector<Path>(Of<Path>(values));
    });
}

TESSALINK_EXPORT void* CSharp_new_Vector_Path__SWIG_2(int capacity)
{
    return GuardContainer([&]() -> void* { return NewWithCapacity<Path>(capacity); });
}

TESSALINK_EXPORT void CSharp_Vector_Path_Clear(void* self)
{
    // Destroys the elements, so pointers obtained from getitem are dangling afterwards.
    GuardContainer([&] { Of<Path>(self).clear(); });
}

TESSALINK_EXPORT void CSharp_Vector_Path_Add(void* self, void* value)
{
    GuardContainer([&] {
        // push_back stores a copy and the caller keeps its own Path. When size has reached
        // capacity the elements are reallocated, which invalidates every pointer that getitem gave
        // out.
        if (!IsMissing(value, Messages::PathConstReference))
            Of<Path>(self).push_back(PathAt(value));
    });
}

TESSALINK_EXPORT unsigned int CSharp_Vector_Path_size(void* self)
{
    return GuardContainer([&] { return Size(Of<Path>(self)); });
}

// Capacity is how many elements fit before a reallocation. With capacity 8 and size 5, three more
// Adds leave borrowed element pointers valid and the fourth does not.
TESSALINK_EXPORT unsigned int CSharp_Vector_Path_capacity(void* self)
{
    return GuardContainer([&] { return Capacity(Of<Path>(self)); });
}

TESSALINK_EXPORT void CSharp_Vector_Path_reserve(void* self, unsigned int n)
{
    // Changes capacity but not size, so no new index becomes readable; a value at or below the
    // current capacity has no effect. Growing moves the elements and invalidates borrowed
    // pointers.
    GuardContainer([&] { Of<Path>(self).reserve(n); });
}

TESSALINK_EXPORT void* CSharp_Vector_Path_getitemcopy(void* self, int index)
{
    // The copy belongs to the caller, who frees it with CSharp_delete_Path. It stays valid
    // whatever happens to the vector, unlike the pointer from getitem.
    return GuardContainer([&]() -> void* { return new Path(At(Of<Path>(self), index)); });
}

// Because the pointer leads into the vector's own storage, the caller must not delete it, and
// writing through it changes the element. It may be used only until the vector reallocates, shifts
// its elements, is cleared or is deleted.
TESSALINK_EXPORT void* CSharp_Vector_Path_getitem(void* self, int index)
{
    // Borrowed: points at the element inside the vector.
    return GuardContainer([&]() -> void* { return const_cast<Path*>(&At(Of<Path>(self), index)); });
}

TESSALINK_EXPORT void CSharp_Vector_Path_setitem(void* self, int index, void* value)
{
    GuardContainer([&] {
        // The value is tested before the index is used, so a null value together with a bad index
        // is reported only as a missing value, and the list stays as it was.
        if (!IsMissing(value, Messages::PathConstReference))
            SetAt(Of<Path>(self), index, PathAt(value));
    });
}

TESSALINK_EXPORT void CSharp_Vector_Path_AddRange(void* self, void* values)
{
    GuardContainer([&] {
        if (!IsMissing(values, Messages::PathListConstReference))
            AddRange(Of<Path>(self), Of<Path>(values));
    });
}

TESSALINK_EXPORT void* CSharp_Vector_Path_GetRange(void* self, int index, int count)
{
    return GuardContainer([&]() -> void* { return GetRange(Of<Path>(self), index, count); });
}

TESSALINK_EXPORT void CSharp_Vector_Path_Insert(void* self, int index, void* value)
{
    GuardContainer([&] {
        // As in setitem, the null test comes first and a missing value leaves the list unchanged.
        if (!IsMissing(value, Messages::PathConstReference))
            Insert(Of<Path>(self), index, PathAt(value));
    });
}

TESSALINK_EXPORT void CSharp_Vector_Path_InsertRange(void* self, int index, void* values)
{
    GuardContainer([&] {
        if (!IsMissing(values, Messages::PathListConstReference))
            InsertRange(Of<Path>(self), index, Of<Path>(values));
    });
}

TESSALINK_EXPORT void CSharp_Vector_Path_RemoveAt(void* self, int index)
{
    GuardContainer([&] { RemoveAt(Of<Path>(self), index); });
}

TESSALINK_EXPORT void CSharp_Vector_Path_RemoveRange(void* self, int index, int count)
{
    GuardContainer([&] { RemoveRange(Of<Path>(self), index, count); });
}

TESSALINK_EXPORT void* CSharp_Vector_Path_Repeat(void* value, int count)
{
    return GuardContainer([&]() -> void* {
        // There is no list to act on here: the result is built from the value alone, and a missing
        // value gives a null pointer instead of a list.
        if (IsMissing(value, Messages::PathConstReference))
            return nullptr;
        return Repeat(PathAt(value), count);
    });
}

TESSALINK_EXPORT void CSharp_Vector_Path_Reverse__SWIG_0(void* self)
{
    GuardContainer([&] { Reverse(Of<Path>(self)); });
}

TESSALINK_EXPORT void CSharp_Vector_Path_Reverse__SWIG_1(void* self, int index, int count)
{
    GuardContainer([&] { Reverse(Of<Path>(self), index, count); });
}

TESSALINK_EXPORT void CSharp_Vector_Path_SetRange(void* self, int index, void* values)
{
    GuardContainer([&] {
        // The list is checked before Of makes a reference of it; a missing one leaves the target
        // unchanged.
        if (!IsMissing(values, Messages::PathListConstReference))
            SetRange(Of<Path>(self), index, Of<Path>(values));
    });
}

TESSALINK_EXPORT void CSharp_delete_Vector_Path(void* self)
{
    // The cast back to the full type is what makes the element destructors run. All borrowed
    // element pointers end here, while copies from getitemcopy live on.
    delete static_cast<std::vector<Path>*>(self);
}
