// Vector_UnsignedInt and Vector_UnsignedChar: lists of item IDs and of bytes.
#include "Frame.hpp"
#include "Messages.hpp"
#include "VectorOperations.hpp"

using namespace Tessalink;
using namespace Tessalink::Vectors;

// Generates the complete set of exports for a list of numbers, a std::vector<T> held by the
// managed side as an untyped pointer. Name is pasted into each function's name, so
// Vector_UnsignedInt gives CSharp_Vector_UnsignedInt_Add, and renaming it changes the entry
// points. Calls taking a second list test it for null with ValuesMessage before using it. The
// constructors, GetRange and Repeat return a pointer that the caller must release with the
// matching delete. The body is one spliced line, so a // comment placed inside it would swallow
// everything after it; use the block form there.
#define TESSALINK_DEFINE_NUMBER_VECTOR(Name, T, ValuesMessage)                                            \
    TESSALINK_EXPORT void* CSharp_new_##Name##__SWIG_0()                                                    \
    {                                                                                                       \
        return GuardContainer([]() -> void* { return new std::vector<T>(); });                              \
    }                                                                                                       \
    TESSALINK_EXPORT void* CSharp_new_##Name##__SWIG_1(void* values)                                        \
    {                                                                                                       \
        return GuardContainer([&]() -> void* {                                                              \
            if (IsMissing(values, ValuesMessage))                                                           \
                return nullptr;                                                                             \
            return new std::vector<T>(Of<T>(values));                                                       \
        });                                                                                                 \
    }                                                                                                       \
    TESSALINK_EXPORT void* CSharp_new_##Name##__SWIG_2(int capacity)                                        \
    {                                                                                                       \
        return GuardContainer([&]() -> void* { return NewWithCapacity<T>(capacity); });                     \
    }                                                                                                       \
    TESSALINK_EXPORT void CSharp_##Name##_Clear(void* self)                                                 \
    {                                                                                                       \
        GuardContainer([&] { Of<T>(self).clear(); });                                                       \
    }                                                                                                       \
    TESSALINK_EXPORT void CSharp_##Name##_Add(void* self, T value)                                          \
    {                                                                                                       \
        GuardContainer([&] { Of<T>(self).push_back(value); });                                              \
    }                                                                                                       \
    TESSALINK_EXPORT unsigned int CSharp_##Name##_size(void* self)                                          \
    {                                                                                                       \
        return GuardContainer([&] { return Size(Of<T>(self)); });                                           \
    }                                                                                                       \
    TESSALINK_EXPORT unsigned int CSharp_##Name##_capacity(void* self)                                      \
    {                                                                                                       \
        return GuardContainer([&] { return Capacity(Of<T>(self)); });                                       \
    }                                                                                                       \
    TESSALINK_EXPORT void CSharp_##Name##_reserve(void* self, unsigned int n)                               \
    {                                                                                                       \
        GuardContainer([&] { Of<T>(self).reserve(n); });                                                    \
    }                                                                                                       \
    TESSALINK_EXPORT T CSharp_##Name##_getitemcopy(void* self, int index)                                   \
    {                                                                                                       \
        return GuardContainer([&] { return At(Of<T>(self), index); });                                      \
    }                                                                                                       \
    TESSALINK_EXPORT T CSharp_##Name##_getitem(void* self, int index)                                       \
    {                                                                                                       \
        return GuardContainer([&] { return At(Of<T>(self), index); });                                      \
    }                                                                                                       \
    TESSALINK_EXPORT void CSharp_##Name##_setitem(void* self, int index, T value)                           \
    {                                                                                                       \
        GuardContainer([&] { SetAt(Of<T>(self), index, value); });                                          \
    }                                                                                                       \
    TESSALINK_EXPORT void CSharp_##Name##_AddRange(void* self, void* values)                                \
    {                                                                                                       \
        GuardContainer([&] {                                                                                \
            if (!IsMissing(values, ValuesMessage))                                                          \
                AddRange(Of<T>(self), Of<T>(values));                                                       \
        });                                                                                                 \
    }                                                                                                       \
    TESSALINK_EXPORT void* CSharp_##Name##_GetRange(void* self, int index, int count)                       \
    {                                                                                                       \
        return GuardContainer([&]() -> void* { return GetRange(Of<T>(self), index, count); });              \
    }                                                                                                       \
    TESSALINK_EXPORT void CSharp_##Name##_Insert(void* self, int index, T value)                            \
    {                                                                                                       \
        GuardContainer([&] { Insert(Of<T>(self), index, value); });                                         \
    }                                                                                                       \
    TESSALINK_EXPORT void CSharp_##Name##_InsertRange(void* self, int index, void* values)                  \
    {                                                                                                       \
        GuardContainer([&] {                                                                                \
            if (!IsMissing(values, ValuesMessage))                                                          \
                InsertRange(Of<T>(self), index, Of<T>(values));                                             \
        });                                                                                                 \
    }                                                                                                       \
    TESSALINK_EXPORT void CSharp_##Name##_RemoveAt(void* self, int index)                                   \
    {                                                                                                       \
        GuardContainer([&] { RemoveAt(Of<T>(self), index); });                                              \
    }                                                                                                       \
    TESSALINK_EXPORT void CSharp_##Name##_RemoveRange(void* self, int index, int count)                     \
    {                                                                                                       \
        GuardContainer([&] { RemoveRange(Of<T>(self), index, count); });                                    \
    }                                                                                                       \
    TESSALINK_EXPORT void* CSharp_##Name##_Repeat(T value, int count)                                       \
    {                                                                                                       \
        return GuardContainer([&]() -> void* { return Repeat(value, count); });                             \
    }                                                                                                       \
    TESSALINK_EXPORT void CSharp_##Name##_Reverse__SWIG_0(void* self)                                       \
    {                                                                                                       \
        GuardContainer([&] { Reverse(Of<T>(self)); });                                                      \
    }                                                                                                       \
    TESSALINK_EXPORT void CSharp_##Name##_Reverse__SWIG_1(void* self, int index, int count)                 \
    {                                                                                                       \
        GuardContainer([&] { Reverse(Of<T>(self), index, count); });                                        \
    }                                                                                                       \
    TESSALINK_EXPORT void CSharp_##Name##_SetRange(void* self, int index, void* values)                     \
    {                                                                                                       \
        GuardContainer([&] {                                                                                \
            if (!IsMissing(values, ValuesMessage))                                                          \
                SetRange(Of<T>(self), index, Of<T>(values));                                                \
        });                                                                                                 \
    }                                                                                                       \
    TESSALINK_EXPORT unsigned int CSharp_##Name##_Contains(void* self, T value)                             \
    {                                                                                                       \
        return GuardContainer([&] { return FromBool(IndexOf(Of<T>(self), value) >= 0); });                  \
    }                                                                                                       \
    TESSALINK_EXPORT int CSharp_##Name##_IndexOf(void* self, T value)                                       \
    {                                                                                                       \
        return GuardContainer([&] { return IndexOf(Of<T>(self), value); });                                 \
    }                                                                                                       \
    TESSALINK_EXPORT int CSharp_##Name##_LastIndexOf(void* self, T value)                                   \
    {                                                                                                       \
        return GuardContainer([&] { return LastIndexOf(Of<T>(self), value); });                             \
    }                                                                                                       \
    TESSALINK_EXPORT unsigned int CSharp_##Name##_Remove(void* self, T value)                               \
    {                                                                                                       \
        return GuardContainer([&] { return FromBool(Remove(Of<T>(self), value)); });                        \
    }                                                                                                       \
    TESSALINK_EXPORT void CSharp_delete_##Name(void* self)                                                  \
    {                                                                                                       \
        delete static_cast<std::vector<T>*>(self);                                                          \
    }

// T and Name must stay paired, since delete and Of cast the pointer back to std::vector<T>. Repeat
// deduces its element type from value, which is declared as T, so its list matches that cast.
// Contains tests IndexOf with >= 0 because a match at the front has index 0: in a list of 7 and 9,
// looking for 7 gives 0, which counts as found. Indexes and counts are signed, so a negative one
// reaches the helpers unchanged. A reserve below the present capacity does nothing: reserve(3) on
// a capacity of 8 leaves 8.
TESSALINK_DEFINE_NUMBER_VECTOR(Vector_UnsignedInt, unsigned int, Messages::UnsignedIntListConstReference)
TESSALINK_DEFINE_NUMBER_VECTOR(Vector_UnsignedChar, unsigned char, Messages::ByteListConstReference)
