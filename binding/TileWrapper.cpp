// Tiles and tile lists: not part of the classes' interface, added so that a managed caller can
// take an item's tiles, decode them, convert them and place them on a canvas.
#include <vector>

#include <Tessalume/Types.hpp>

#include "Frame.hpp"
#include "Messages.hpp"
#include "VectorOperations.hpp"

using namespace Tessalink;
using HEIC::Tile;

namespace
{
    using Tiles = std::vector<Tile>;
}

TESSALINK_EXPORT void* CSharp_new_Tile()
{
    return Guard([]() -> void* { return new Tile(); });
}

TESSALINK_EXPORT void* CSharp_Tile_GetSize(void* self)
{
    return Guard([&]() -> void* { return &ObjectAt<Tile>(self).first; });
}

TESSALINK_EXPORT void* CSharp_Tile_GetData(void* self)
{
    return Guard([&]() -> void* { return &ObjectAt<Tile>(self).second; });
}

TESSALINK_EXPORT void CSharp_delete_Tile(void* self)
{
    delete static_cast<Tile*>(self);
}

TESSALINK_EXPORT void* CSharp_new_TileList()
{
    return Guard([]() -> void* { return new Tiles(); });
}

TESSALINK_EXPORT unsigned int CSharp_TileList_size(void* self)
{
    return Guard([&] { return static_cast<unsigned int>(ObjectAt<Tiles>(self).size()); });
}

TESSALINK_EXPORT void* CSharp_TileList_getitem(void* self, int index)
{
    return GuardContainer([&]() -> void* { return const_cast<Tile*>(&Vectors::At(ObjectAt<Tiles>(self), index)); });
}

TESSALINK_EXPORT void CSharp_TileList_Add(void* self, void* tile)
{
    GuardContainer([&] {
        if (!IsMissing(tile, Messages::TileConstReference))
            ObjectAt<Tiles>(self).push_back(ObjectAt<Tile>(tile));
    });
}

TESSALINK_EXPORT void CSharp_delete_TileList(void* self)
{
    delete static_cast<Tiles*>(self);
}
