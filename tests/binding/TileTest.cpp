// The tile and tile-list exports that this binding adds to the interface.
#include <climits>
#include <vector>

#include <Tessalume/Types.hpp>

#include "BindingTestSupport.hpp"

using namespace TessalinkTest;

namespace
{
    class Tiles : public BindingTest
    {
    };
}

TEST_F(Tiles, TilePartsAreBorrowedFromTheTile)
{
    void* tile = CSharp_new_Tile();
    auto* size = static_cast<HEIC::ImageSize*>(CSharp_Tile_GetSize(tile));
    auto* data = CSharp_Tile_GetData(tile);
    // Equal addresses show that both getters return pointers into the tile's own pair, so size and
    // data must not be used after the tile is deleted.
    EXPECT_EQ(size, &static_cast<HEIC::Tile*>(tile)->first);
    EXPECT_EQ(data, &static_cast<HEIC::Tile*>(tile)->second);
    EXPECT_EQ(*size, (HEIC::ImageSize{0, 0}));
    CSharp_ImageSize_width_set(size, 3);
    CSharp_Vector_UnsignedChar_Add(data, 7);
    // Reading back through the native tile proves the writes of 3 and 7 reached it; a getter that
    // handed out a copy would fail here.
    EXPECT_EQ(static_cast<HEIC::Tile*>(tile)->first.width, 3u);
    EXPECT_EQ(static_cast<HEIC::Tile*>(tile)->second, std::vector<unsigned char>{7});
    CSharp_delete_Tile(tile);
    CSharp_delete_Tile(nullptr);
    ExpectNoReport();
}

TEST_F(Tiles, ListCopiesAddedTilesAndLendsItsElements)
{
    void* list = CSharp_new_TileList();
    void* tile = CSharp_new_Tile();
    CSharp_ImageSize_height_set(CSharp_Tile_GetSize(tile), 2);
    CSharp_TileList_Add(list, tile);
    CSharp_TileList_Add(list, tile);
    // Deleted before the list is read, so the height of 2 found below can only come from the
    // list's own copy.
    CSharp_delete_Tile(tile);
    EXPECT_EQ(CSharp_TileList_size(list), 2u);

    // Points into the vector's storage, so it is taken after both adds: a later one that
    // reallocates would leave it dangling.
    void* element = CSharp_TileList_getitem(list, 1);
    EXPECT_EQ(element, &(*static_cast<std::vector<HEIC::Tile>*>(list))[1]);
    EXPECT_EQ(CSharp_ImageSize_height_get(CSharp_Tile_GetSize(element)), 2u);
    ExpectNoReport();

    // With two elements, 2 is the first index past the end; -1 must not wrap round to an element.
    for (int index : {2, -1, INT_MAX})
    {
        RegisterRecordingCallbacks();
        EXPECT_EQ(CSharp_TileList_getitem(list, index), nullptr);
        ExpectOnlyOutOfRange("index");
    }
    RegisterRecordingCallbacks();
    CSharp_TileList_Add(list, nullptr);
    ExpectOnlyNullArgument("HEIC::Tile const & type is null");
    // The refused null adds no element, so the size stays 2.
    EXPECT_EQ(CSharp_TileList_size(list), 2u);
    CSharp_delete_TileList(list);
    CSharp_delete_TileList(nullptr);
}
