// The test-side writer: what it builds is what it was told to build, checked through the box
// parser and the bytes themselves.
#include <gtest/gtest.h>

#include "ContainerFixtures.hpp"

using namespace ContainerTest;
using TessalumeTest::HEICWriter;
using TessalumeTest::Storage;

namespace
{
    // The parser goes away on return, while the shared pointer keeps the parsed tree alive for the
    // caller.
    std::shared_ptr<ISOBMFF::File> Parse(const Bytes& bytes)
    {
        ISOBMFF::Parser parser;
        parser.Parse(bytes.data(), bytes.size());
        return parser.GetFile();
    }

    // Lists direct children only, in file order, so one comparison checks presence, order and
    // duplicates.
    std::vector<std::string> ChildNames(const ISOBMFF::Container& container)
    {
        std::vector<std::string> names;
        for (const auto& box : container.GetChildBoxes())
            names.push_back(box->GetName());
        return names;
    }

    // Gives null when there is no meta, no such child, or a child of another class than T. T must
    // therefore be the class the parser makes for that box type.
    template <typename T>
    std::shared_ptr<T> MetaChild(const ISOBMFF::File& root, const std::string& type)
    {
        const auto meta = std::dynamic_pointer_cast<ISOBMFF::META>(root.GetBox("meta"));
        return meta ? std::dynamic_pointer_cast<T>(meta->GetBox(type)) : nullptr;
    }
}

TEST(HEICWriterTest, DefaultLayoutAndBrands)
{
    HEICWriter writer = SingleImageWriter();
    writer.majorBrand = "mif1";
    writer.compatibleBrands = {"mif1", "miaf", "heic"};
    const auto root = Parse(writer.Build());
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"ftyp", "meta", "mdat"}));
    const auto ftyp = std::dynamic_pointer_cast<ISOBMFF::FTYP>(root->GetBox("ftyp"));
    ASSERT_NE(ftyp, nullptr);
    EXPECT_EQ(ftyp->GetMajorBrand(), "mif1");
    EXPECT_EQ(ftyp->GetCompatibleBrands(), (std::vector<std::string>{"mif1", "miaf", "heic"}));
    const auto meta = std::dynamic_pointer_cast<ISOBMFF::META>(root->GetBox("meta"));
    ASSERT_NE(meta, nullptr);
    // There is no idat, because no item is stored there and the writer was not told to write one
    // anyway.
    EXPECT_EQ(ChildNames(*meta), (std::vector<std::string>{"hdlr", "dinf", "pitm", "iinf", "iref", "iprp", "iloc"}));
}

TEST(HEICWriterTest, OrderOmissionAndReplacement)
{
    HEICWriter writer = SingleImageWriter();
    writer.metaOrder = {"iloc", "iinf", "pitm", "iprp", "iref", "idat"};
    // No item uses idat, so without this flag its place in metaOrder would not be enough to expect
    // the box.
    writer.alwaysWriteIDAT = true;
    writer.topLevelOrder = {"ftyp", "mdat", "meta"};
    // ipma lies inside iprp, so the omission has to reach nested boxes; further down, ipco is the
    // only child left.
    writer.omittedBoxes = {"ipma"};
    // Version 0 holds a 16-bit item ID, so the bytes 0, 42 read back as 42 and not as the writer's
    // own primary item.
    writer.replacedBoxes["pitm"] = TessalumeTest::MakeFullBox("pitm", 0, 0, Bytes{0, 42});
    writer.extraMetaBoxes.push_back(TessalumeTest::MakeBox("free", Bytes(3)));
    writer.extraTopLevelBoxes.push_back(TessalumeTest::MakeBox("free", Bytes()));
    const auto root = Parse(writer.Build());
    // The extra box is not named in topLevelOrder and comes after the boxes that are; the same
    // goes for the one in meta.
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"ftyp", "mdat", "meta", "free"}));
    const auto meta = std::dynamic_pointer_cast<ISOBMFF::META>(root->GetBox("meta"));
    EXPECT_EQ(ChildNames(*meta), (std::vector<std::string>{"iloc", "iinf", "pitm", "iprp", "iref", "idat", "free"}));
    const auto iprp = std::dynamic_pointer_cast<ISOBMFF::ContainerBox>(meta->GetBox("iprp"));
    EXPECT_EQ(ChildNames(*iprp), (std::vector<std::string>{"ipco"}));
    EXPECT_EQ(MetaChild<ISOBMFF::PITM>(*root, "pitm")->GetItemID(), 42u);
}

TEST(HEICWriterTest, BoxVersionsAndFieldSizes)
{
    struct Case
    {
        std::uint8_t iloc;
        int offsetSize, lengthSize, baseSize, indexSize;
        std::uint8_t infe, iinf, ipma, iref, pitm;
        bool largeIndices;
    };
    // The rows cover each iloc version, and each offset, length and base size is read back at more
    // than one width. Version 0 goes with an index size of 0, since it has no such field.
    const Case cases[] = {
        {0, 4, 4, 0, 0, 2, 0, 0, 0, 0, false},
        {1, 8, 4, 4, 4, 3, 1, 1, 1, 1, true},
        {2, 4, 8, 8, 8, 3, 0, 1, 0, 1, false},
    };
    for (const Case& c : cases)
    {
        HEICWriter writer = SingleImageWriter();
        // Gives iref a real entry, so its version decides how IDs are written. The item points at
        // itself because there is no other.
        writer.AddReference("thmb", 1, {1});
        // The writer takes its fields in another order than Case lists them: iinf and infe come
        // before iloc here.
        writer.versions = {c.iinf, c.infe, c.iloc, c.offsetSize, c.lengthSize, c.baseSize, c.indexSize,
                           c.ipma, c.largeIndices, c.iref, c.pitm};
        const Bytes bytes = writer.Build();
        const auto root = Parse(bytes);
        const auto iloc = MetaChild<ISOBMFF::ILOC>(*root, "iloc");
        ASSERT_NE(iloc, nullptr);
        EXPECT_EQ(iloc->GetVersion(), c.iloc);
        EXPECT_EQ(iloc->GetOffsetSize(), c.offsetSize);
        EXPECT_EQ(iloc->GetLengthSize(), c.lengthSize);
        EXPECT_EQ(iloc->GetBaseOffsetSize(), c.baseSize);
        EXPECT_EQ(iloc->GetIndexSize(), c.iloc == 0 ? 0 : c.indexSize);
        const auto iinf = MetaChild<ISOBMFF::IINF>(*root, "iinf");
        EXPECT_EQ(iinf->GetVersion(), c.iinf);
        ASSERT_EQ(iinf->GetEntries().size(), 1u);
        EXPECT_EQ(iinf->GetEntries()[0]->GetVersion(), c.infe);
        EXPECT_EQ(iinf->GetEntries()[0]->GetItemType(), "hvc1");
        const auto iprp = MetaChild<ISOBMFF::ContainerBox>(*root, "iprp");
        const auto ipma = std::dynamic_pointer_cast<ISOBMFF::IPMA>(iprp->GetBox("ipma"));
        EXPECT_EQ(ipma->GetVersion(), c.ipma);
        // Bit 0 of the flags announces 15-bit property indices in place of 7-bit ones.
        EXPECT_EQ(ipma->GetFlags(), c.largeIndices ? 1u : 0u);
        const auto associations = ipma->GetEntry(1)->GetAssociations();
        ASSERT_EQ(associations.size(), 2u);
        EXPECT_TRUE(associations[0].essential);  // hvcC
        // Indices count from 1, so 2 is the second property in ipco.
        EXPECT_EQ(associations[1].propertyIndex, 2);
        EXPECT_EQ(MetaChild<ISOBMFF::IREF>(*root, "iref")->GetVersion(), c.iref);
        EXPECT_EQ(MetaChild<ISOBMFF::PITM>(*root, "pitm")->GetVersion(), c.pitm);
        // Whatever the sizes, iloc points at the item's bytes.
        const auto item = iloc->GetItems().at(0);
        const auto extent = item->GetExtents().at(0);
        // The absolute position is the sum of both parts; either may be 0, depending on whether a
        // base offset is written.
        const std::size_t at = static_cast<std::size_t>(item->GetBaseOffset() + extent->GetOffset());
        EXPECT_EQ(Slice(bytes, at, static_cast<std::size_t>(extent->GetLength())), writer.items[0].data);
    }
}

TEST(HEICWriterTest, PiecesLieWhereTheLayoutSays)
{
    HEICWriter writer = SingleImageWriter();
    const Bytes data = SmallPicture().ItemData();
    // The zero-length extent in the middle must keep its own entry, which is why three pieces are
    // expected below.
    writer.Item(1).extentSizes = {7, 0, data.size() - 7};
    writer.Item(1).useBaseOffset = true;
    writer.AddItem("grid", TessalumeTest::GridRecord(1, 1, 16, 16), Storage::ItemDataBox, 2);
    // The grid record is 8 bytes long, so 3 and 5 cover it exactly.
    writer.Item(2).extentSizes = {3, 5};
    TessalumeTest::BuiltLayout layout;
    const Bytes bytes = writer.Build(layout);
    ASSERT_EQ(layout.pieces[1].size(), 3u);
    // Extents are listed in reading order: each piece must hold the bytes that follow the previous
    // one in the item, wherever it lies in the file.
    std::size_t start = 0;
    for (const auto& piece : layout.pieces[1])
    {
        EXPECT_EQ(Slice(bytes, piece.first, piece.second), Slice(data, start, piece.second));
        start += piece.second;
    }
    // Storing pieces backwards catches a reader that takes them to be adjacent or ordered by
    // offset.
    EXPECT_GT(layout.pieces[1][0].first, layout.pieces[1][2].first);  // stored in reverse
    const Bytes grid = TessalumeTest::GridRecord(1, 1, 16, 16);
    // Pieces in idat are counted from the start of that box's data, so itemDataStart is added
    // here. Those in mdat, above, are already file positions.
    EXPECT_EQ(Slice(bytes, layout.itemDataStart + layout.pieces[2][0].first, 3), Slice(grid, 0, 3));
    EXPECT_EQ(Slice(bytes, layout.itemDataStart + layout.pieces[2][1].first, 5), Slice(grid, 3, 5));
    const auto iloc = MetaChild<ISOBMFF::ILOC>(*Parse(bytes), "iloc");
    // Extent offsets are unsigned, so the base has to be the lowest position, which belongs to the
    // last piece in this reversed layout.
    EXPECT_EQ(iloc->GetItems()[0]->GetBaseOffset(), layout.pieces[1][2].first);
    // Method 1 places the data in idat, method 0 at file offsets.
    EXPECT_EQ(iloc->GetItems()[1]->GetConstructionMethod(), 1);
}

TEST(HEICWriterTest, MediaDataHeaders)
{
    // Form 0 writes a 64-bit size, which makes the header 16 bytes (size field, type, then 8 bytes
    // of size). Form 1 writes a size of 0 and keeps the usual 8.
    for (int form = 0; form < 2; ++form)
    {
        HEICWriter writer = SingleImageWriter();
        writer.mdatLargeSize = form == 0;
        writer.mdatSizeZero = form == 1;
        TessalumeTest::BuiltLayout layout;
        const Bytes bytes = writer.Build(layout);
        const auto mdat = Parse(bytes)->GetBox("mdat");
        ASSERT_NE(mdat, nullptr);
        EXPECT_EQ(mdat->GetOffset() + (form == 0 ? 16 : 8), layout.mediaDataStart);
        // Also holds for the size of 0: the parser must report the true extent up to the end of
        // the file, not the stored value.
        EXPECT_EQ(mdat->GetOffset() + mdat->GetSize(), bytes.size());
    }
}

TEST(HEICWriterTest, MisuseIsReported)
{
    HEICWriter tooLarge = SingleImageWriter();
    tooLarge.AddItem("hvc1", {}, Storage::MediaData, 70000);  // needs infe 3
    EXPECT_THROW(tooLarge.Build(), std::logic_error);
    HEICWriter badSplit = SingleImageWriter();
    // 1 + 2 covers only 3 bytes, less than the item's data.
    badSplit.Item(1).extentSizes = {1, 2};
    EXPECT_THROW(badSplit.Build(), std::logic_error);
    HEICWriter noMethod = SingleImageWriter();
    // iloc version 0 has no construction method field and so cannot say that data lies in idat.
    noMethod.versions.iloc = 0;
    noMethod.Item(1).storage = Storage::ItemDataBox;
    EXPECT_THROW(noMethod.Build(), std::logic_error);
    HEICWriter badType;
    // A box or item type takes exactly four characters.
    badType.AddItem("toolong");
    EXPECT_THROW(badType.Build(), std::logic_error);
}

TEST(HEICWriterTest, PayloadHelpers)
{
    // Rows and columns are stored less one, so 6 and 8 become 5 and 7. The sizes fit in 16 bits:
    // 4032 is 0x0FC0 and 3024 is 0x0BD0.
    EXPECT_EQ(TessalumeTest::GridRecord(6, 8, 4032, 3024), (Bytes{0, 0, 5, 7, 0x0F, 0xC0, 0x0B, 0xD0}));
    // 70000 is 0x00011170, so both sizes go to 32 bits and the second byte, the flags, becomes 1.
    EXPECT_EQ(TessalumeTest::GridRecord(1, 2, 70000, 3), (Bytes{0, 1, 0, 1, 0, 1, 0x11, 0x70, 0, 0, 0, 3}));
    const Bytes exif = TessalumeTest::ExifItemData(false, Bytes{9});
    // The leading 6 skips "Exif" and two zeros. "II" followed by 42, 0 is a little-endian TIFF
    // header.
    EXPECT_EQ(Slice(exif, 0, 14), (Bytes{0, 0, 0, 6, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0}));
    EXPECT_EQ(exif.back(), 9);
    const Bytes icc = TessalumeTest::MakeICCProfile(536);
    ASSERT_EQ(icc.size(), 536u);
    // An ICC profile starts with its own size: 0x218 is 536. The signature "acsp" belongs at byte
    // 36.
    EXPECT_EQ(Slice(icc, 0, 4), (Bytes{0, 0, 2, 0x18}));
    EXPECT_EQ(Slice(icc, 36, 4), (Bytes{'a', 'c', 's', 'p'}));
    // Two calls must give the same bytes, so tests may build the expected profile again instead of
    // keeping it.
    EXPECT_EQ(icc, TessalumeTest::MakeICCProfile(536));
}

TEST(HEICWriterTest, PhoneLayoutSizes)
{
    // Tiles of 64: the same proportions as 4032x3024 in 48 tiles and 12240x16320 in 768.
    struct Case
    {
        unsigned width, height;
        unsigned columns, rows;
    };
    // Counts round up: 504 / 64 = 7.875 gives 8 columns and 378 / 64 = 5.9 gives 6 rows. An exact
    // 64 stays at one tile, and 65 already needs two.
    const Case cases[] = {{504, 378, 8, 6}, {1530, 2040, 24, 32}, {64, 64, 1, 1}, {65, 10, 2, 1}};
    TessalumeTest::PhoneLayoutOptions options;
    options.tileWidth = options.tileHeight = 64;
    for (const Case& c : cases)
    {
        options.width = c.width;
        options.height = c.height;
        const TessalumeTest::PhoneLayout phone = TessalumeTest::MakePhoneLayout(options);
        EXPECT_EQ(phone.columns, c.columns) << c.width;
        EXPECT_EQ(phone.rows, c.rows) << c.height;
        EXPECT_EQ(phone.tileIDs.size(), c.columns * c.rows);
    }
    options.width = 12240;
    options.height = 16320;
    options.tileWidth = options.tileHeight = 512;
    options.thumbnail = false;
    // 12240 / 512 = 23.9 gives 24 columns and 16320 / 512 = 31.875 gives 32 rows, so there are 768
    // tile items. A single coded picture serves them all, which keeps the file small.
    const TessalumeTest::PhoneLayout big = TessalumeTest::MakePhoneLayout(options);
    EXPECT_EQ(big.columns, 24u);
    EXPECT_EQ(big.rows, 32u);
    ASSERT_EQ(big.tileIDs.size(), 768u);
    EXPECT_EQ(big.tiles.size(), 1u);
    EXPECT_TRUE(big.writer.Item(big.tileIDs[0]).hidden);
    Files files;
    const HEIC::File file = files.Open(big.writer);
    // The output size from the grid record counts, not the 12288x16384 that the tiles cover.
    EXPECT_EQ(file.GetItemDimensions(big.gridID), (HEIC::ImageSize{12240, 16320}));
    std::vector<HEIC::Tile> tiles;
    file.GetItemHEVCTiles(big.gridID, tiles);
    ASSERT_EQ(tiles.size(), 768u);
    // All tile items share one picture, so the first and last streams must match.
    EXPECT_EQ(tiles.front(), tiles.back());
}

TEST(HEICWriterTest, DistinctTilesAreCutFromOnePattern)
{
    TessalumeTest::PhoneLayoutOptions options;
    options.width = 60;
    options.height = 30;
    options.tileWidth = options.tileHeight = 32;
    // Each tile now gets its own picture, cut from a common canvas.
    options.reuseOneTile = false;
    options.thumbnail = false;
    options.exif = false;
    const TessalumeTest::PhoneLayout phone = TessalumeTest::MakePhoneLayout(options);
    ASSERT_EQ(phone.tiles.size(), 2u);
    // The canvas covers whole tiles, 2 x 32 by 1 x 32, and is therefore larger than the 60x30
    // image.
    EXPECT_EQ(phone.canvasPattern.width, 64u);
    EXPECT_EQ(phone.canvasPattern.height, 32u);
    const TessalumeTest::YUV420Picture right = TessalumeTest::CropPicture(phone.canvasPattern, 32, 0, 32, 32);
    EXPECT_EQ(right.y[0], phone.canvasPattern.y[32]);
    // Chroma planes are half as wide: 32 samples for the canvas and 16 for the tile. Sample 16 of
    // the tile starts its second row, which is canvas row 1, column 16: 32 + 16 = 48.
    EXPECT_EQ(right.cb[16], phone.canvasPattern.cb[32 + 16]);  // second chroma row
    EXPECT_NE(phone.tiles[0].ItemData(), phone.tiles[1].ItemData());
    // An ID of 0 means the layout was made without that item.
    EXPECT_EQ(phone.thumbnailID, 0u);
    EXPECT_EQ(phone.exifID, 0u);
}
