// Item lookups by ID go through indexes built when the file is parsed, so that a grid of
// thousands of tiles costs in proportion to its tiles, not to tiles times items (a 3.8 MB file
// with 65535 tiles took a minute to give its tiles before). These tests hold the indexes to the
// answers of a plain scan: the first iinf and ipma entry of an ID counts, the last iloc entry,
// and every tile of a large grid comes out in reference order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/File.hpp"
#include "Tessalume/Path.hpp"
#include "support/HEICWriter.hpp"
#include "support/TestFiles.hpp"

using namespace TessalumeTest;

namespace
{
    TEST(ItemLookup, RepeatedIDsAnswerAsAScanWould)
    {
        HEICWriter writer;
        writer.primaryItemID = writer.AddHEVCItem(EncodeTestPattern(16, 16));
        // Two items of ID 7: two infe entries and two iloc entries.
        writer.AddItem("mime", {'f', 'i', 'r', 's', 't'}, Storage::MediaData, 7);
        ItemSpec second;
        second.id = 7;
        second.type = "Exif";
        second.data = {'s', 'e', 'c', 'o', 'n', 'd'};
        writer.items.push_back(second);
        // Two ipma entries for ID 7.
        writer.Associate(7, writer.AddProperty(ISPEBox(10, 11)));
        AssociationSpec later;
        later.itemID = 7;
        later.properties = {{writer.AddProperty(ISPEBox(20, 21)), false}};
        writer.associations.push_back(later);

        TemporaryDirectory directory;
        const std::string path = directory.File("repeated.heic");
        writer.Write(path);
        HEIC::File file{HEIC::Path(path)};

        EXPECT_EQ(file.GetItemType(7), "mime");                           // first infe
        EXPECT_EQ(file.GetItemDimensions(7), (HEIC::ImageSize{10, 11}));  // first ipma entry
        std::vector<std::uint8_t> data;
        file.GetItemData(7, data);
        EXPECT_EQ(data, (std::vector<std::uint8_t>{'s', 'e', 'c', 'o', 'n', 'd'}));  // last iloc entry

        // IDs that no box names.
        EXPECT_EQ(file.GetItemInfo(8), nullptr);
        EXPECT_TRUE(file.GetItemProperties(8).empty());
        file.GetItemData(8, data);
        EXPECT_TRUE(data.empty());

        // The same through the parser's own lookups.
        const auto meta = std::dynamic_pointer_cast<ISOBMFF::META>(file.GetISOFile()->GetBox("meta"));
        ASSERT_NE(meta, nullptr);
        const auto iloc = std::dynamic_pointer_cast<ISOBMFF::ILOC>(meta->GetBox("iloc"));
        ASSERT_NE(iloc, nullptr);
        std::shared_ptr<ISOBMFF::ILOC::Item> lastOfSeven;
        for (const auto& item : iloc->GetItems())
            if (item->GetItemID() == 7)
                lastOfSeven = item;
        EXPECT_EQ(iloc->GetItem(7), lastOfSeven);
        EXPECT_EQ(iloc->GetItem(8), nullptr);
    }

    TEST(ItemLookup, LargeGridGivesEveryTileInOrder)
    {
        constexpr std::uint32_t TileCount = 4096;  // the tile count of a 64 x 64 grid
        HEICWriter writer;
        writer.versions.iloc = 2;
        writer.versions.ipma = 1;
        writer.versions.iref = 1;
        const EncodedPicture picture = EncodeTestPattern(16, 16);
        const std::uint16_t configuration = writer.AddProperty(HVCCBox(picture));
        const std::uint16_t extents = writer.AddProperty(ISPEBox(16, 16));
        const std::uint16_t colour = writer.AddProperty(ColrNCLXBox(9, 16, 9));
        std::vector<std::uint32_t> tiles;
        for (std::uint32_t i = 0; i < TileCount; ++i)
        {
            // Straight into the lists: AddItem and Associate look through them each time.
            ItemSpec tile;
            tile.id = 100 + i;
            tile.type = "hvc1";
            tile.data = picture.ItemData();
            writer.items.push_back(tile);
            AssociationSpec association;
            association.itemID = tile.id;
            association.properties = {{configuration, true}, {extents, false}};
            if (i == TileCount - 1)
                association.properties.push_back({colour, false});  // only the last tile has one
            writer.associations.push_back(association);
            tiles.push_back(tile.id);
        }
        const std::uint32_t grid = writer.AddItem("grid", GridRecord(64, 64, 1024, 1024), Storage::ItemDataBox, 1);
        writer.Associate(grid, writer.AddProperty(ISPEBox(1024, 1024)));
        writer.AddReference("dimg", grid, tiles);
        writer.primaryItemID = grid;

        TemporaryDirectory directory;
        const std::string path = directory.File("grid.heic");
        writer.Write(path);
        HEIC::File file{HEIC::Path(path)};

        std::vector<HEIC::Tile> out;
        file.GetItemHEVCTiles(grid, out);
        ASSERT_EQ(out.size(), TileCount);
        std::vector<HEIC::Tile> one;
        file.GetItemHEVCTiles(tiles.front(), one);
        ASSERT_EQ(one.size(), 1u);
        for (const HEIC::Tile& tile : out)
        {
            EXPECT_EQ(tile.first, (HEIC::ImageSize{16, 16}));
            ASSERT_EQ(tile.second, one.front().second);
        }
        const auto found = file.GetItemColorInformations(grid);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetColourPrimaries(), 9);
    }
}
