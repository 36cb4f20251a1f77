// Map_Path_Path: maps from input to output path, in ascending byte-wise key order.
#include <map>

#include <Tessalume/Path.hpp>

#include "Frame.hpp"
#include "Messages.hpp"

using namespace Tessalink;
using HEIC::Path;

namespace
{
    using PathMap = std::map<Path, Path>;

    PathMap& MapAt(void* map) { return ObjectAt<PathMap>(map); }
    // Dereferences at once, so callers run IsMissing on the pointer first; a null here would be
    // undefined behaviour.
    const Path& PathAt(void* path) { return *static_cast<const Path*>(path); }
    // Returns a reference to the heap-allocated iterator, not a copy, so that a step made in
    // get_next_key is still there on the next call.
    PathMap::iterator& IteratorAt(void* iterator) { return *static_cast<PathMap::iterator*>(iterator); }
}

TESSALINK_EXPORT void* CSharp_new_Map_Path_Path__SWIG_0()
{
    return GuardContainer([]() -> void* { return new PathMap(); });
}

TESSALINK_EXPORT void* CSharp_new_Map_Path_Path__SWIG_1(void* other)
{
    return GuardContainer([&]() -> void* {
        if (IsMissing(other, Messages::PathMapConstReference))
            return nullptr;
        // Copies all entries, so the two maps are independent afterwards and each needs its own
        // delete.
        return new PathMap(MapAt(other));
    });
}

TESSALINK_EXPORT unsigned int CSharp_Map_Path_Path_size(void* self)
{
    return GuardContainer([&] { return static_cast<unsigned int>(MapAt(self).size()); });
}

TESSALINK_EXPORT unsigned int CSharp_Map_Path_Path_empty(void* self)
{
    return GuardContainer([&] { return FromBool(MapAt(self).empty()); });
}

TESSALINK_EXPORT void CSharp_Map_Path_Path_Clear(void* self)
{
    // Ends the life of all keys and values, so pointers from getitem and get_next_key, and
    // iterators standing on an entry, must not be used afterwards.
    GuardContainer([&] { MapAt(self).clear(); });
}

TESSALINK_EXPORT void* CSharp_Map_Path_Path_getitem(void* self, void* key)
{
    // Borrowed: points at the value inside the map.
    return GuardContainer([&]() -> void* {
        if (IsMissing(key, Messages::MapKeyConstReference))
            return nullptr;
        // find leaves the map unchanged when the key is absent, whereas operator[] would insert an
        // empty entry.
        const auto found = MapAt(self).find(PathAt(key));
        if (found == MapAt(self).end())
            throw std::out_of_range("key not found");
        // Entries of a std::map do not move, so this pointer survives adding and removing other
        // keys. It dies when its own entry is removed or the map is cleared or deleted.
        return &found->second;
    });
}

TESSALINK_EXPORT void CSharp_Map_Path_Path_setitem(void* self, void* key, void* value)
{
    GuardContainer([&] {
        if (IsMissing(key, Messages::MapKeyConstReference) || IsMissing(value, Messages::MapValueConstReference))
            return;
        PathMap& map = MapAt(self);
        // emplace does not overwrite an existing value, so a present key needs the assignment
        // branch. Assigning in place also keeps borrowed pointers and iterators to that entry
        // valid; they then show the new value.
        const auto found = map.find(PathAt(key));
        if (found == map.end())
            map.emplace(PathAt(key), PathAt(value));
        else
            found->second = PathAt(value);
    });
}

TESSALINK_EXPORT unsigned int CSharp_Map_Path_Path_ContainsKey(void* self, void* key)
{
    return GuardContainer([&] {
        if (IsMissing(key, Messages::MapKeyConstReference))
            return 0u;
        return FromBool(MapAt(self).count(PathAt(key)) != 0);
    });
}

TESSALINK_EXPORT void CSharp_Map_Path_Path_Add(void* self, void* key, void* value)
{
    GuardContainer([&] {
        if (IsMissing(key, Messages::MapKeyConstReference) || IsMissing(value, Messages::MapValueConstReference))
            return;
        PathMap& map = MapAt(self);
        // Without this check a duplicate key would go unnoticed, because emplace keeps the old
        // value and reports it only through its result. Use setitem to replace a value.
        if (map.count(PathAt(key)) != 0)
            throw std::out_of_range("key already exists");
        map.emplace(PathAt(key), PathAt(value));
    });
}

TESSALINK_EXPORT unsigned int CSharp_Map_Path_Path_Remove(void* self, void* key)
{
    return GuardContainer([&] {
        if (IsMissing(key, Messages::MapKeyConstReference))
            return 0u;
        // erase by key returns 0 or 1 for a map, so an absent key gives false and is not an error.
        return FromBool(MapAt(self).erase(PathAt(key)) != 0);
    });
}

TESSALINK_EXPORT void* CSharp_Map_Path_Path_create_iterator_begin(void* self)
{
    // The iterator lives on the heap until destroy_iterator frees it. For an empty map it already
    // equals end, so the first get_next_key throws.
    return GuardContainer([&]() -> void* { return new PathMap::iterator(MapAt(self).begin()); });
}

TESSALINK_EXPORT void* CSharp_Map_Path_Path_get_next_key(void* self, void* iterator)
{
    // Borrowed: points at the key inside the map. A call past the last entry is reported as
    // out of range ("iterator") instead of reading beyond the map.
    return GuardContainer([&]() -> void* {
        // Each call returns the current key and steps on: with keys a and b, the first call gives
        // a, the second b, and the third throws.
        PathMap::iterator& position = IteratorAt(iterator);
        if (position == MapAt(self).end())
            throw std::out_of_range("iterator");
        // The reference is bound to the key in the map's entry before the step, so it still names
        // the old key once position has moved on.
        const Path& key = position->first;
        ++position;
        // The cast only lets the key cross as void*. Changing the key through this pointer would
        // break the map's ordering and with it every lookup.
        return const_cast<Path*>(&key);
    });
}

TESSALINK_EXPORT void CSharp_Map_Path_Path_destroy_iterator(void*, void* iterator)
{
    // Frees only the iterator; the map and its entries are untouched, which is why the first
    // parameter is unused.
    delete static_cast<PathMap::iterator*>(iterator);
}

TESSALINK_EXPORT void CSharp_delete_Map_Path_Path(void* self)
{
    delete static_cast<PathMap*>(self);
}
