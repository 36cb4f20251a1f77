// The item directory: primary and thumbnail, item lists and types, references, properties,
// colour information with its fallback through grid tiles, and dimensions.
#include <gtest/gtest.h>

#include "ContainerFixtures.hpp"

using namespace ContainerTest;
using TessalumeTest::HEICWriter;
using TessalumeTest::Storage;

namespace
{
    // A null box becomes the name "(null)", so it shows up as a mismatch in a list of names
    // instead of crashing the test.
    std::string NameOf(const std::shared_ptr<ISOBMFF::Box>& box) { return box ? box->GetName() : "(null)"; }

    // Items 1 (primary) and 2..n without data; references as given.
    HEICWriter ItemsWithReferences(unsigned count, const std::vector<TessalumeTest::ReferenceSpec>& references)
    {
        HEICWriter writer;
        // The IDs run from 1 to count without gaps. The tables below use four items, so IDs such
        // as 9, 55 and 77 name none. The three bytes are not a picture, as these tests ask about
        // references and not about pixels.
        for (unsigned id = 1; id <= count; ++id)
            writer.AddItem("hvc1", Bytes{1, 2, 3}, Storage::MediaData, id);
        writer.primaryItemID = 1;
        writer.references = references;
        return writer;
    }
}

TEST(ItemQueriesTest, PrimaryThumbnail)
{
    struct Case
    {
        const char* name;
        std::vector<TessalumeTest::ReferenceSpec> references;
        // The ID of the thumbnail, or 0 when the primary has none.
        unsigned expected;
    };
    // In "first qualifying thmb wins", the box of item 2 points at 4 and is passed over; items 3
    // and 4 both point at the primary, and 3 stands first in the file. A reference of another
    // type, or to another item, must neither match nor end the search.
    const Case cases[] = {
        {"no references", {}, 0},
        {"thmb to the primary", {{"thmb", 2, {1}}}, 2},
        {"thmb to another item", {{"thmb", 2, {3}}}, 0},
        {"cdsc and dimg to the primary do not count", {{"cdsc", 3, {1}}, {"dimg", 2, {1}}}, 0},
        {"primary among several to-IDs", {{"thmb", 3, {2, 4, 1}}}, 3},
        {"first qualifying thmb wins", {{"thmb", 2, {4}}, {"thmb", 3, {1}}, {"thmb", 4, {1}}}, 3},
        {"other references before it", {{"dimg", 1, {2}}, {"cdsc", 4, {1}}, {"thmb", 4, {1}}}, 4},
    };
    Files files;
    for (const Case& c : cases)
    {
        const HEIC::File file = files.Open(ItemsWithReferences(4, c.references));
        EXPECT_EQ(file.GetPrimaryItemID(), 1u) << c.name;
        EXPECT_EQ(file.GetPrimaryThumbnailID(), c.expected) << c.name;
    }
}

TEST(ItemQueriesTest, ThumbnailTypeIsNotLookedAt)
{
    Files files;
    HEICWriter writer = ItemsWithReferences(2, {{"thmb", 2, {1}}});
    // The thmb reference alone decides. A caller that needs a picture has to look at the type of
    // the returned item itself.
    writer.Item(2).type = "mime";
    EXPECT_EQ(files.Open(writer).GetPrimaryThumbnailID(), 2u);
}

TEST(ItemQueriesTest, PrimaryIDIsTakenAsStored)
{
    Files files;
    struct Case
    {
        std::uint32_t primary;
        std::uint8_t pitmVersion;
    };
    // A version 0 pitm holds a 16-bit ID and version 1 a 32-bit one, so 0xFFFF is the largest
    // value for the first and 0x12345678 needs the second. The ID comes back as it stands in the
    // box, 0 included.
    for (const Case c : {Case{5, 0}, Case{0xFFFF, 0}, Case{0x12345678, 1}, Case{0, 1}})
    {
        HEICWriter writer = SingleImageWriter();
        writer.primaryItemID = c.primary;
        writer.versions.pitm = c.pitmVersion;
        EXPECT_EQ(files.Open(writer).GetPrimaryItemID(), c.primary);
    }
}

TEST(ItemQueriesTest, ItemIDsAndTypes)
{
    Files files;
    HEICWriter writer;
    writer.AddItem("grid", {}, Storage::MediaData, 7);
    writer.AddItem("hvc1", {}, Storage::MediaData, 3);
    writer.AddItem("Exif", {}, Storage::MediaData, 12);
    writer.AddItem("mime", {}, Storage::MediaData, 3);  // duplicate ID
    writer.Item(12).name = "Exif";
    writer.AddItem("hvc1", {}, Storage::MediaData, 20);
    writer.Item(20).listedInIINF = false;  // located, but not listed
    writer.primaryItemID = 7;
    const HEIC::File file = files.Open(writer);
    // The list follows the iinf entries in file order: it is not sorted, the repeated 3 stays, and
    // the located but unlisted 20 is missing.
    EXPECT_EQ(file.GetAllItemIDs(), (std::vector<unsigned>{7, 3, 12, 3}));
    EXPECT_EQ(file.GetItemType(7), "grid");
    EXPECT_EQ(file.GetItemType(3), "hvc1");  // the first entry of that ID
    EXPECT_EQ(file.GetItemType(12), "Exif");
    // An item without an iinf entry and an ID that does not exist answer alike, so an empty type
    // does not tell the two apart.
    EXPECT_EQ(file.GetItemType(20), "");
    EXPECT_EQ(file.GetItemType(99), "");
    // The entry is followed on the next line, so a null must stop the test here.
    ASSERT_NE(file.GetItemInfo(12), nullptr);
    EXPECT_EQ(file.GetItemInfo(12)->GetItemID(), 12u);
    EXPECT_EQ(file.GetItemInfo(99), nullptr);
    EXPECT_EQ(file.GetItemInfo(20), nullptr);
}

TEST(ItemQueriesTest, EmptyItemList)
{
    Files files;
    HEICWriter writer;
    // The primary names an item that is not there. The file must still open, and the queries
    // answer with empty values rather than an error.
    writer.primaryItemID = 1;
    const HEIC::File file = files.Open(writer);
    EXPECT_TRUE(file.GetAllItemIDs().empty());
    EXPECT_EQ(file.GetItemType(1), "");
    EXPECT_TRUE(file.GetItemProperties(1).empty());
    // Without an ispe the dimensions are 0 x 0, which callers must be ready for.
    EXPECT_EQ(file.GetItemDimensions(1), (HEIC::ImageSize{0, 0}));
}

TEST(ItemQueriesTest, ItemIDsOfEveryBoxVersion)
{
    // 32-bit IDs through infe 3, iinf 1, iloc 2, ipma 1 with flag 1, iref 1, pitm 1.
    Files files;
    HEICWriter writer;
    writer.versions.infe = 3;
    writer.versions.iinf = 1;
    writer.versions.iloc = 2;
    writer.versions.ipma = 1;
    writer.versions.ipmaLargeIndices = true;
    writer.versions.iref = 1;
    writer.versions.pitm = 1;
    // Neither ID fits in 16 bits: cut to 16, 0x10000 would become 0 and 0x7FFFFFFF would become
    // 0xFFFF, so a reader that used the narrow form for any of these boxes would lose the item.
    const std::uint32_t grid = 0x10000, tile = 0x7FFFFFFF;
    writer.AddItem("grid", TessalumeTest::GridRecord(1, 1, 16, 16), Storage::ItemDataBox, grid);
    writer.AddHEVCItem(SmallPicture(), tile);
    writer.AddReference("dimg", grid, {tile});
    // Short ipma associations have 7 bits for the index, and those with flag 1 have 15. These
    // boxes push the ispe added next past index 200, which only the long form can hold.
    for (int i = 0; i < 200; ++i)  // property indices above 127
        writer.AddProperty(TessalumeTest::PIXIBox());
    writer.Associate(grid, writer.AddProperty(TessalumeTest::ISPEBox(16, 16)));
    writer.primaryItemID = grid;
    const HEIC::File file = files.Open(writer);
    EXPECT_EQ(file.GetAllItemIDs(), (std::vector<unsigned>{grid, tile}));
    EXPECT_EQ(file.GetPrimaryItemID(), grid);
    EXPECT_EQ(file.GetLinkedItemIDs(grid), (std::vector<unsigned>{tile}));
    // Right only if the long index was read whole; a shortened one would lead to another property.
    EXPECT_EQ(file.GetItemDimensions(grid), (HEIC::ImageSize{16, 16}));
    std::vector<HEIC::Tile> tiles;
    file.GetItemHEVCTiles(grid, tiles);
    // The 1 x 1 grid has one tile, reached through the 32-bit iref.
    EXPECT_EQ(tiles.size(), 1u);
}

TEST(ItemQueriesTest, LinkedItemIDs)
{
    struct Case
    {
        const char* name;
        std::vector<TessalumeTest::ReferenceSpec> references;
        unsigned item;
        std::vector<unsigned> expected;
    };
    // GetLinkedItemIDs answers from one box, the first reference that starts at the item, and does
    // not look at its type: with cdsc to 9 before dimg to 2 and 3, the answer is 9 and not the
    // tiles. IDs are not checked against the item list, so 77 stays.
    const Case cases[] = {
        {"none", {}, 1, {}},
        {"dimg in stored order", {{"dimg", 1, {4, 2, 3}}}, 1, {4, 2, 3}},
        {"first reference from the item, whatever its type", {{"cdsc", 1, {9}}, {"dimg", 1, {2, 3}}}, 1, {9}},
        {"references from other items are passed over", {{"thmb", 2, {1}}, {"dimg", 1, {3}}}, 1, {3}},
        {"to-IDs that name no item stay", {{"dimg", 1, {2, 77}}}, 1, {2, 77}},
        {"item without references", {{"dimg", 1, {2}}}, 2, {}},
        {"item that does not exist", {{"dimg", 1, {2}}}, 55, {}},
    };
    Files files;
    for (const Case& c : cases)
        EXPECT_EQ(files.Open(ItemsWithReferences(4, c.references)).GetLinkedItemIDs(c.item), c.expected) << c.name;
}

TEST(ItemQueriesTest, EveryReferenceFromAnItemInFileOrder)
{
    using Lists = std::vector<std::pair<std::string, std::vector<unsigned>>>;
    struct Case
    {
        const char* name;
        std::vector<TessalumeTest::ReferenceSpec> references;
        unsigned item;
        Lists expected;
    };
    // Unlike GetLinkedItemIDs, this query returns each box from the item as a list of its own. Two
    // auxl boxes from item 2 stay two entries and are not merged into one with targets 1 and 4.
    const Case cases[] = {
        {"none", {}, 1, {}},
        {"each box in file order, its items in stored order", {{"dimg", 1, {4, 2, 3}}, {"cdsc", 1, {9}}}, 1, {{"dimg", {4, 2, 3}}, {"cdsc", {9}}}},
        {"two boxes of one type both kept", {{"auxl", 2, {1}}, {"dimg", 1, {3}}, {"auxl", 2, {4}}}, 2, {{"auxl", {1}}, {"auxl", {4}}}},
        {"an item named twice, and one that does not exist", {{"dimg", 1, {2, 2, 77}}}, 1, {{"dimg", {2, 2, 77}}}},
        {"references to the item are not from it", {{"thmb", 2, {1}}}, 1, {}},
        {"item that does not exist", {{"dimg", 1, {2}}}, 55, {}},
    };
    Files files;
    for (const Case& c : cases)
    {
        // Copied into pairs of standard types so that the whole answer can be compared, and
        // printed on failure, in one step.
        Lists lists;
        for (const HEIC::ItemReferenceList& list : files.Open(ItemsWithReferences(4, c.references)).GetItemReferences(c.item))
            lists.emplace_back(list.type, std::vector<unsigned>(list.itemIDs.begin(), list.itemIDs.end()));
        EXPECT_EQ(lists, c.expected) << c.name;
    }
}

TEST(ItemQueriesTest, EveryReferenceToAnItemOnceInFileOrder)
{
    using Lists = std::vector<std::pair<std::string, std::vector<unsigned>>>;
    struct Case
    {
        const char* name;
        std::vector<TessalumeTest::ReferenceSpec> references;
        unsigned item;
        // Here the IDs are those of the items the references come from, not of their targets.
        Lists expected;
    };
    // The list type is shared with the other direction, but its meaning turns round: thmb from 2
    // to 1, asked for item 1, gives thmb with 2. A dimg from 1 to 2, 3 and 2, asked for item 2,
    // gives a single 1, as the box counts and not each mention.
    const Case cases[] = {
        {"none", {}, 1, {}},
        {"each box that names it, with the item it is from", {{"thmb", 2, {1}}, {"dimg", 1, {3}}, {"cdsc", 4, {1}}}, 1, {{"thmb", {2}}, {"cdsc", {4}}}},
        {"a box that names it twice counts once", {{"dimg", 1, {2, 3, 2}}}, 2, {{"dimg", {1}}}},
        {"references from the item are not to it", {{"dimg", 1, {2}}}, 1, {}},
        {"an item that does not exist", {{"dimg", 1, {2}}}, 55, {}},
    };
    Files files;
    for (const Case& c : cases)
    {
        // Each list should hold one ID, the source of its box.
        Lists lists;
        for (const HEIC::ItemReferenceList& list : files.Open(ItemsWithReferences(4, c.references)).GetItemReferencesTo(c.item))
            lists.emplace_back(list.type, std::vector<unsigned>(list.itemIDs.begin(), list.itemIDs.end()));
        EXPECT_EQ(lists, c.expected) << c.name;
    }
}

TEST(ItemQueriesTest, PropertiesInAssociationOrderAndShared)
{
    Files files;
    HEICWriter writer;
    // Two ispe and two irot boxes with different values, so a result shows which of them was
    // taken.
    const std::uint16_t ispeA = writer.AddProperty(TessalumeTest::ISPEBox(10, 20));
    const std::uint16_t hvcc = writer.AddProperty(TessalumeTest::HVCCBox(SmallPicture()));
    const std::uint16_t ispeB = writer.AddProperty(TessalumeTest::ISPEBox(30, 40));
    const std::uint16_t irot = writer.AddProperty(TessalumeTest::IROTBox(3));
    const std::uint16_t irot2 = writer.AddProperty(TessalumeTest::IROTBox(1));
    const std::uint16_t colr = writer.AddProperty(TessalumeTest::ColrNCLXBox());
    const std::uint16_t pixi = writer.AddProperty(TessalumeTest::PIXIBox());
    writer.AddItem("hvc1", {}, Storage::MediaData, 1);
    writer.AddItem("hvc1", {}, Storage::MediaData, 2);
    writer.AddItem("hvc1", {}, Storage::MediaData, 3);
    writer.primaryItemID = 1;
    // Item 2 first in ipma, associations in an odd order; item 1 shares most of them.
    for (std::uint16_t p : {pixi, ispeB, irot, hvcc, ispeA, colr, irot2})
        writer.Associate(2, p, p == hvcc);
    // Item 1 has its two ispe boxes in the opposite order to item 2 and has no irot, so the same
    // boxes must give the two items different answers.
    for (std::uint16_t p : {hvcc, ispeA, ispeB, colr})
        writer.Associate(1, p, p == hvcc);
    writer.Associate(3, 0);    // index 0 names no property
    writer.Associate(3, 100);  // nor does one past the end
    const HEIC::File file = files.Open(writer);

    std::vector<std::string> names;
    for (const auto& box : file.GetItemProperties(2))
        names.push_back(NameOf(box));
    // The names follow the association order of item 2, which is neither the order of the boxes in
    // the file nor sorted.
    EXPECT_EQ(names, (std::vector<std::string>{"pixi", "ispe", "irot", "hvcC", "ispe", "colr", "irot"}));
    EXPECT_EQ(file.GetItemDimensions(2), (HEIC::ImageSize{30, 40}));  // first ispe in association order
    EXPECT_EQ(file.GetItemDimensions(1), (HEIC::ImageSize{10, 20}));
    ASSERT_NE(file.GetItemRotation(2), nullptr);
    // Item 2 has irot boxes with angles 3 and 1; the one associated first wins.
    EXPECT_EQ(file.GetItemRotation(2)->GetAngle(), 3);
    EXPECT_EQ(file.GetItemRotation(1), nullptr);
    // Compares pointers, so an equal copy of the hvcC would fail. The next line rules out that
    // both are null, which would pass here as well.
    EXPECT_EQ(file.GetItemHEVCConfiguration(1), file.GetItemHEVCConfiguration(2));  // one shared box
    EXPECT_NE(file.GetItemHEVCConfiguration(1), nullptr);
    EXPECT_EQ(file.GetItemColorInformations(1), file.GetItemColorInformations(2));
    // Item 3 does have associations, but neither index leads to a box. They must be dropped, not
    // kept as null entries that callers would trip over.
    EXPECT_TRUE(file.GetItemProperties(3).empty());
    EXPECT_EQ(file.GetItemSpacialExtents(3), nullptr);
}

TEST(ItemQueriesTest, ItemWithoutAssociations)
{
    Files files;
    HEICWriter writer = SingleImageWriter();
    // No association names this item at all, unlike the one above whose indices lead nowhere.
    writer.AddItem("hvc1", {}, Storage::MediaData, 5);
    const HEIC::File file = files.Open(writer);
    EXPECT_TRUE(file.GetItemProperties(5).empty());
    EXPECT_EQ(file.GetItemHEVCConfiguration(5), nullptr);
    EXPECT_EQ(file.GetItemSpacialExtents(5), nullptr);
    EXPECT_EQ(file.GetItemRotation(5), nullptr);
    EXPECT_EQ(file.GetItemColorInformations(5), nullptr);
    EXPECT_EQ(file.GetItemDimensions(5), (HEIC::ImageSize{0, 0}));
    // The item with properties still answers beside the one without.
    EXPECT_EQ(file.GetItemDimensions(1), (HEIC::ImageSize{16, 16}));
}

TEST(ItemQueriesTest, LargeDimensionsWiden)
{
    Files files;
    HEICWriter writer;
    writer.AddItem("grid", {}, Storage::MediaData, 1);
    // Both values have the top bit of their 32 bits set. Passed through a signed 32-bit integer on
    // the way, they would turn negative and then widen to huge numbers instead of keeping their
    // value.
    writer.Associate(1, writer.AddProperty(TessalumeTest::ISPEBox(0xFFFFFFFFu, 0x80000000u)));
    writer.primaryItemID = 1;
    EXPECT_EQ(files.Open(writer).GetItemDimensions(1), (HEIC::ImageSize{0xFFFFFFFFull, 0x80000000ull}));
}

TEST(ItemQueriesTest, ColourInformation)
{
    const Bytes icc = TessalumeTest::MakeICCProfile(540, 3);
    // Grid 1 refers to items 2, 3, 4 (and 5 when asked); the tiles' colr depends on the case.
    struct Case
    {
        const char* name;
        unsigned item;
        bool gridColr;
        const char* tile2Type;
        bool tile2Colr;
        bool tile3Colr;
        int expectedFrom;  // 0 none, 1 grid's own, 2 tile 2's, 3 tile 3's, 4 the Exif item's
    };
    // The fallback applies to a grid without a colr of its own and takes the first hvc1 tile that
    // has one. With tile 2 as an Exif item, its colr is ignored even though it stands first, and
    // tile 3 answers. An item that is not a grid gets only what is associated with it.
    const Case cases[] = {
        {"grid with its own colr", 1, true, "hvc1", true, true, 1},
        {"grid falls back to first tile", 1, false, "hvc1", true, true, 2},
        {"tile without colr is skipped", 1, false, "hvc1", false, true, 3},
        {"non-hvc1 tile is skipped", 1, false, "Exif", true, true, 3},
        {"no tile has one", 1, false, "hvc1", false, false, 0},
        {"hvc1 item does not follow references", 4, false, "hvc1", true, true, 0},
    };
    Files files;
    for (const Case& c : cases)
    {
        HEICWriter writer;
        // All the boxes are written in every case and only the associations change. The three colr
        // boxes are separate, so comparing pointers later tells whose came back.
        const std::uint16_t gridColr = writer.AddProperty(TessalumeTest::ColrNCLXBox(9, 16, 9, false));
        const std::uint16_t colr2 = writer.AddProperty(TessalumeTest::ColrICCBox(icc));
        const std::uint16_t colr3 = writer.AddProperty(TessalumeTest::ColrNCLXBox(1, 1, 1, true));
        const std::uint16_t ispe = writer.AddProperty(TessalumeTest::ISPEBox(8, 8));
        writer.AddItem("grid", {}, Storage::MediaData, 1);
        writer.AddItem(c.tile2Type, {}, Storage::MediaData, 2);
        writer.AddItem("hvc1", {}, Storage::MediaData, 3);
        writer.AddItem("hvc1", {}, Storage::MediaData, 4);
        writer.Associate(1, ispe);
        if (c.gridColr)
            writer.Associate(1, gridColr);
        writer.Associate(2, ispe);
        if (c.tile2Colr)
            writer.Associate(2, colr2);
        // In each of these items the colr is associated after the ispe; the comparison at the end
        // depends on it being the last property.
        writer.Associate(3, ispe);
        if (c.tile3Colr)
            writer.Associate(3, colr3);
        // Items 2 and 3 are the grid's tiles, in the order in which the fallback tries them.
        writer.AddReference("dimg", 1, {2, 3});
        // This makes the last case meaningful: following references from item 4 would find a colr,
        // yet the answer must be null.
        writer.AddReference("cdsc", 4, {2});  // item 4 refers to a tile with colr
        writer.primaryItemID = 1;
        const HEIC::File file = files.Open(writer);
        const auto colour = file.GetItemColorInformations(c.item);
        if (c.expectedFrom == 0)
        {
            EXPECT_EQ(colour, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(colour, nullptr) << c.name;
        // Values above 0 double as the ID of the item that owns the expected box.
        const unsigned owner = static_cast<unsigned>(c.expectedFrom);
        const auto properties = file.GetItemProperties(owner);
        // The last property of the owner is its colr, and the pointers must match. If another
        // property were associated after the colr, the cast would give null and the case would
        // fail.
        EXPECT_EQ(colour, std::dynamic_pointer_cast<ISOBMFF::COLR>(properties.back())) << c.name;
    }
}

TEST(ItemQueriesTest, OnlyTheFirstColrCounts)
{
    Files files;
    const Bytes icc = TessalumeTest::MakeICCProfile(200);
    HEICWriter writer = SingleImageWriter();
    // The nclx box comes first in association order, so the profile added next must not be seen.
    writer.Associate(1, writer.AddProperty(TessalumeTest::ColrNCLXBox()));
    writer.Associate(1, writer.AddProperty(TessalumeTest::ColrICCBox(icc)));
    const HEIC::File file = files.Open(writer);
    const auto colour = file.GetItemColorInformations(1);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetColourType(), "nclx");
    // The answer is one box, not a blend: the profile of the second colr must not be carried over.
    EXPECT_TRUE(colour->GetICCProfile().empty());
}

// The nclx code points count wherever they stand among the colour properties, and a grid
// without its own takes its first coded tile's.
TEST(ItemQueriesTest, NCLXColourInformation)
{
    const Bytes icc = TessalumeTest::MakeICCProfile(200);
    struct Case
    {
        const char* name;
        // Whole colr boxes in association order; an empty list leaves the item without colour.
        std::vector<Bytes> gridColours;
        std::vector<Bytes> tileColours;
        // When false, the query must return null and the two values below are not looked at.
        bool expected;
        std::uint16_t matrix;
        bool fullRange;
    };
    // The third argument is the matrix and the fourth the range flag. Where two nclx boxes
    // compete, their values differ, so the matrix tells which answered: 5 is the tile's and 2 the
    // grid's own. In "from the tile" the grid has a profile, which would satisfy
    // GetItemColorInformations but does not stop the search for code points here.
    const Case cases[] = {
        {"none at all", {}, {}, false, 0, false},
        {"ICC profile only", {TessalumeTest::ColrICCBox(icc)}, {}, false, 0, false},
        {"nclx alone", {TessalumeTest::ColrNCLXBox(1, 1, 1, false)}, {}, true, 1, false},
        {"nclx after an ICC profile", {TessalumeTest::ColrICCBox(icc), TessalumeTest::ColrNCLXBox(9, 16, 9, true)}, {}, true, 9, true},
        {"the first nclx of two", {TessalumeTest::ColrNCLXBox(1, 1, 1, true), TessalumeTest::ColrNCLXBox(1, 1, 6, false)}, {}, true, 1, true},
        {"from the tile", {TessalumeTest::ColrICCBox(icc)}, {TessalumeTest::ColrNCLXBox(1, 1, 5, false)}, true, 5, false},
        {"the grid's own first", {TessalumeTest::ColrNCLXBox(2, 2, 2, true)}, {TessalumeTest::ColrNCLXBox(1, 1, 5, false)}, true, 2, true},
    };
    Files files;
    for (const Case& c : cases)
    {
        // Names the case in each failure of this pass, so the checks below need no message of
        // their own.
        SCOPED_TRACE(c.name);
        HEICWriter writer;
        const std::uint16_t ispe = writer.AddProperty(TessalumeTest::ISPEBox(8, 8));
        writer.AddItem("grid", {}, Storage::MediaData, 1);
        writer.AddItem("hvc1", {}, Storage::MediaData, 2);
        writer.Associate(1, ispe);
        writer.Associate(2, ispe);
        // Adding and associating in list order keeps the order that "the first nclx of two"
        // depends on.
        for (const Bytes& box : c.gridColours)
            writer.Associate(1, writer.AddProperty(box));
        for (const Bytes& box : c.tileColours)
            writer.Associate(2, writer.AddProperty(box));
        writer.AddReference("dimg", 1, {2});
        writer.primaryItemID = 1;
        const HEIC::File file = files.Open(writer);
        const auto colour = file.GetItemNCLXColorInformation(1);
        if (!c.expected)
        {
            EXPECT_EQ(colour, nullptr);
            continue;
        }
        // The checks below follow the pointer, so a missing box ends the test here.
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->GetColourType(), "nclx");
        EXPECT_EQ(colour->GetMatrixCoefficients(), c.matrix);
        EXPECT_EQ(colour->GetFullRangeFlag(), c.fullRange);
    }
    // An hvc1 item has only its own.
    HEICWriter writer = SingleImageWriter();
    EXPECT_EQ(files.Open(writer).GetItemNCLXColorInformation(1), nullptr);
    // The same writer is extended and opened again. The profile goes in first, so finding the nclx
    // shows that an hvc1 item is searched beyond its first colr too.
    writer.Associate(1, writer.AddProperty(TessalumeTest::ColrICCBox(icc)));
    writer.Associate(1, writer.AddProperty(TessalumeTest::ColrNCLXBox(1, 1, 1, false)));
    const auto colour = files.Open(writer).GetItemNCLXColorInformation(1);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetMatrixCoefficients(), 1);
}

TEST(ItemQueriesTest, ICCProfileComesThrough)
{
    Files files;
    // ICC profiles come under two colour types, and both must keep their type and give back the
    // profile byte for byte.
    for (const char* type : {"prof", "rICC"})
    {
        const Bytes icc = TessalumeTest::MakeICCProfile(548, 5);
        // A new writer for each type: with both boxes on one item, the first colr would answer
        // both times.
        HEICWriter writer = SingleImageWriter();
        writer.Associate(1, writer.AddProperty(TessalumeTest::ColrICCBox(icc, type)));
        const auto colour = files.Open(writer).GetItemColorInformations(1);
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->GetColourType(), type);
        EXPECT_EQ(colour->GetICCProfile(), icc);
    }
}

TEST(ItemQueriesTest, PhoneLayout)
{
    Files files;
    TessalumeTest::PhoneLayoutOptions options;
    options.width = 200;
    options.height = 130;
    options.tileWidth = 64;
    options.tileHeight = 64;
    // Goes to the grid as its irot; the checks below expect the tiles to have none.
    options.rotation = 3;
    const TessalumeTest::PhoneLayout phone = TessalumeTest::MakePhoneLayout(options);
    const HEIC::File file = files.Open(phone.writer);
    // The tiles have to cover the picture, so partial ones count in full: 200 / 64 rounds up to 4
    // columns and 130 / 64 to 3 rows.
    EXPECT_EQ(phone.tileIDs.size(), 12u);  // 4 columns, 3 rows
    EXPECT_EQ(file.GetPrimaryItemID(), phone.gridID);
    EXPECT_EQ(file.GetItemType(phone.gridID), "grid");
    EXPECT_EQ(file.GetPrimaryThumbnailID(), phone.thumbnailID);
    EXPECT_EQ(file.GetItemType(phone.exifID), "Exif");
    // The size is that of the picture, not the 256 x 192 that the 4 x 3 tiles cover together.
    EXPECT_EQ(file.GetItemDimensions(phone.gridID), (HEIC::ImageSize{200, 130}));
    // The size of the thumbnail is not set in the options above, so this number rests on the
    // defaults of the layout.
    EXPECT_EQ(file.GetItemDimensions(phone.thumbnailID), (HEIC::ImageSize{320, 240}));
    EXPECT_EQ(file.GetItemDimensions(phone.tileIDs[5]), (HEIC::ImageSize{64, 64}));
    // Copied to a vector of unsigned because the comparison needs both sides to be of the same
    // type.
    std::vector<unsigned> tiles(phone.tileIDs.begin(), phone.tileIDs.end());
    EXPECT_EQ(file.GetLinkedItemIDs(phone.gridID), tiles);
    ASSERT_NE(file.GetItemRotation(phone.gridID), nullptr);
    EXPECT_EQ(file.GetItemRotation(phone.gridID)->GetAngle(), 3);
    // A tile does not take over the rotation of the grid it belongs to.
    EXPECT_EQ(file.GetItemRotation(phone.tileIDs[0]), nullptr);
    const auto colour = file.GetItemColorInformations(phone.gridID);  // from the first tile
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetICCProfile(), phone.iccProfile);
    // The same box, not an equal one: the grid answers through its first tile, and the last tile
    // shares that property.
    EXPECT_EQ(colour, file.GetItemColorInformations(phone.tileIDs.back()));  // shared
    // The first and last of the 12 tiles share one hvcC, while the thumbnail has a box of its own.
    EXPECT_EQ(file.GetItemHEVCConfiguration(phone.tileIDs[0]), file.GetItemHEVCConfiguration(phone.tileIDs[11]));
    EXPECT_NE(file.GetItemHEVCConfiguration(phone.tileIDs[0]), file.GetItemHEVCConfiguration(phone.thumbnailID));
    Bytes exif;
    file.GetItemData(phone.exifID, exif);
    EXPECT_EQ(exif, phone.exifData);
    // An Exif item opens with a four-byte big-endian offset to the TIFF header, counted from the
    // byte after it. Here it is 6, the length of "Exif" and its two zero bytes.
    EXPECT_EQ(Slice(exif, 0, 10), (Bytes{0, 0, 0, 6, 'E', 'x', 'i', 'f', 0, 0}));
    Bytes grid;
    file.GetItemData(phone.gridID, grid);
    // The record takes rows before columns, then width and height: 3 rows of 4 tiles for a 200 x
    // 130 picture.
    EXPECT_EQ(grid, TessalumeTest::GridRecord(3, 4, 200, 130));
}
