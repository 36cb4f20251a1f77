// Tile streams: parameter sets from hvcC, then the item's NAL units, each behind the right
// start code; which items give tiles; and item data that is not a valid NAL unit sequence.
#include <gtest/gtest.h>

#include "ContainerFixtures.hpp"

using namespace ContainerTest;
using TessalumeTest::HEICWriter;
using TessalumeTest::HVCCArray;
using TessalumeTest::HVCCRecord;
using TessalumeTest::Storage;

namespace
{
    // The first header byte is the NAL unit type shifted left by one: 0x40 is 32, 0x42 is 33, 0x44
    // is 34. The three differ in size and content, so a mix-up shows in the expected streams.
    const Bytes VPS = {0x40, 0x01, 0x0C, 0x01, 0xFF};
    const Bytes SPS = {0x42, 0x01, 0x01, 0x01, 0x60, 0x00};
    const Bytes PPS = {0x44, 0x01, 0xC1, 0x73};

    HVCCRecord Record(const std::vector<HVCCArray>& arrays)
    {
        HVCCRecord record;
        record.sequence.profileIDC = 1;
        record.arrays = arrays;
        return record;
    }

    HVCCRecord ParameterSets() { return Record({{32, true, {VPS}}, {33, true, {SPS}}, {34, true, {PPS}}}); }

    // Makes a unit of the type header >> 1. size must be at least 1, as the first byte is written
    // unconditionally; a size of 1 leaves out the second header byte. The filler has no zero
    // bytes, so nothing in the body can look like a start code.
    Bytes Unit(std::uint8_t header, std::size_t size)
    {
        Bytes unit(size, 0xAB);
        unit[0] = header;
        if (size > 1)
            unit[1] = 0x01;
        return unit;
    }

    // Builds item data as an hvc1 item stores it: each unit behind its size in four big-endian
    // bytes, so 300 bytes get 0, 0, 1, 0x2C. Tests of invalid data append loose bytes to the
    // result.
    Bytes LengthPrefixed(const std::vector<Bytes>& units)
    {
        Bytes data;
        for (const Bytes& unit : units)
        {
            const auto n = static_cast<std::uint32_t>(unit.size());
            data.insert(data.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
            data.insert(data.end(), unit.begin(), unit.end());
        }
        return data;
    }

    // The form expected for parameter sets and for the first unit of a stream.
    Bytes Long(const Bytes& unit)
    {
        Bytes out = {0, 0, 0, 1};
        out.insert(out.end(), unit.begin(), unit.end());
        return out;
    }

    Bytes Short(const Bytes& unit)
    {
        Bytes out = {0, 0, 1};
        out.insert(out.end(), unit.begin(), unit.end());
        return out;
    }

    // An hvc1 item (ID 1, 8x8) with the given configuration and data.
    HEICWriter TileWriter(const HVCCRecord& record, const Bytes& data)
    {
        HEICWriter writer;
        writer.AddItem("hvc1", data, Storage::MediaData, 1);
        // hvcC is added before ispe, which makes them properties 1 and 2;
        // TilesBeforeAFailingOneStay relies on these numbers.
        writer.Associate(1, writer.AddProperty(TessalumeTest::HVCCBox(record)), true);
        writer.Associate(1, writer.AddProperty(TessalumeTest::ISPEBox(8, 8)));
        writer.primaryItemID = 1;
        return writer;
    }
}

TEST(HEVCTilesTest, StartCodesByteByByte)
{
    const Bytes slice = Unit(0x26, 100);  // type 19, IDR
    const Bytes sei = Unit(0x4E, 7);      // type 39, prefix SEI
    const Bytes suffixSEI = Unit(0x50, 5); // type 40
    const Bytes one = {0x28};             // type 20, a single byte
    struct Case
    {
        const char* name;
        HVCCRecord record;
        std::vector<Bytes> units;
        std::vector<Bytes> expected;
    };
    // The first unit written gets the long code, and so does each parameter set. For hvcC units
    // the array's type decides: VPS in an array of type 19 comes out short, while the slice in the
    // array of type 33 would be long anyway, being first. For units of the item data their own
    // header decides. Empty units and arrays write nothing, so sei is still first after two empty
    // arrays.
    const Case cases[] = {
        {"VPS SPS PPS then a slice", ParameterSets(), {slice}, {Long(VPS), Long(SPS), Long(PPS), Short(slice)}},
        {"SEI in hvcC gets the short code", Record({{32, true, {VPS}}, {39, true, {sei}}, {33, true, {SPS}}}), {slice},
         {Long(VPS), Short(sei), Long(SPS), Short(slice)}},
        {"SEI first in the stream gets the long code", Record({{39, false, {sei}}, {34, true, {PPS}}}), {slice},
         {Long(sei), Long(PPS), Short(slice)}},
        {"parameter set in the item data gets the long code", ParameterSets(), {sei, PPS, slice, suffixSEI},
         {Long(VPS), Long(SPS), Long(PPS), Short(sei), Long(PPS), Short(slice), Short(suffixSEI)}},
        {"no units in hvcC", Record({}), {slice, slice}, {Long(slice), Short(slice)}},
        {"empty arrays in hvcC", Record({{32, true, {}}, {33, true, {}}}), {sei, slice}, {Long(sei), Short(slice)}},
        {"empty unit in hvcC is skipped", Record({{32, true, {Bytes(), VPS}}, {33, true, {Bytes()}}}), {slice},
         {Long(VPS), Short(slice)}},
        {"array type decides, not the unit's header", Record({{33, true, {slice}}, {19, true, {VPS}}}), {slice},
         {Long(slice), Short(VPS), Short(slice)}},
        {"unit of length 1", ParameterSets(), {one}, {Long(VPS), Long(SPS), Long(PPS), Short(one)}},
        {"several units per array", Record({{32, true, {VPS, VPS}}, {34, true, {PPS, PPS}}}), {slice},
         {Long(VPS), Long(VPS), Long(PPS), Long(PPS), Short(slice)}},
    };
    Files files;
    for (const Case& c : cases)
    {
        const HEIC::File file = files.Open(TileWriter(c.record, LengthPrefixed(c.units)));
        std::vector<HEIC::Tile> tiles;
        file.GetItemHEVCTiles(1, tiles);
        ASSERT_EQ(tiles.size(), 1u) << c.name;
        EXPECT_EQ(tiles[0].first, (HEIC::ImageSize{8, 8})) << c.name;
        EXPECT_EQ(tiles[0].second, TessalumeTest::Concat(c.expected)) << c.name;
    }
    // The size of the first case, as counted out.
    const HEIC::File file = files.Open(TileWriter(ParameterSets(), LengthPrefixed({slice})));
    std::vector<HEIC::Tile> tiles;
    file.GetItemHEVCTiles(1, tiles);
    // 4 + 5 + 4 + 6 + 4 + 4 for the parameter sets and 3 + 100 for the slice: 130 bytes.
    EXPECT_EQ(tiles[0].second.size(), 4 + VPS.size() + 4 + SPS.size() + 4 + PPS.size() + 103);
}

TEST(HEVCTilesTest, InvalidNALUnits)
{
    struct Case
    {
        const char* name;
        Bytes data;
        bool throws;  // false: the tile is skipped
    };
    const Bytes slice = Unit(0x26, 10);
    // Four bytes or fewer cannot hold a length and a byte of a unit, so such data is passed over
    // even when its length says 9. Longer data must divide exactly into units of at least one
    // byte; anything else is an error. With the huge length, a 32-bit sum of position and length
    // would wrap and seem to fit.
    const Case cases[] = {
        {"exactly 4 bytes", Bytes{0, 0, 0, 9}, false},
        {"fewer than 4 bytes", Bytes{0, 0}, false},
        {"only a length field of 0", Bytes{0, 0, 0, 0, 0x26}, true},
        {"a length field of 0 after a unit", TessalumeTest::Concat({LengthPrefixed({slice}), Bytes{0, 0, 0, 0, 0x26}}), true},
        {"data ends right after a length field", TessalumeTest::Concat({LengthPrefixed({slice}), Bytes{0, 0, 0, 3}}), true},
        {"unit runs past the end of the data", Bytes{0, 0, 0, 9, 0x26, 1, 2}, true},
        {"huge length", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x26, 1, 2}, true},
        {"one trailing byte", TessalumeTest::Concat({LengthPrefixed({slice}), Bytes{0}}), true},
        {"three trailing bytes", TessalumeTest::Concat({LengthPrefixed({slice}), Bytes{0, 0, 1}}), true},
    };
    Files files;
    for (const Case& c : cases)
    {
        const HEIC::File file = files.Open(TileWriter(ParameterSets(), c.data));
        // Starts with three tiles, so that an empty list afterwards shows the call cleared it,
        // whether it threw or not.
        std::vector<HEIC::Tile> tiles(3);
        const std::string error = ErrorOf([&] { file.GetItemHEVCTiles(1, tiles); });
        EXPECT_EQ(error, c.throws ? "Invalid NAL unit" : "") << c.name;
        EXPECT_TRUE(tiles.empty()) << c.name;
    }
}

TEST(HEVCTilesTest, TilesBeforeAFailingOneStay)
{
    Files files;
    HEICWriter writer = TileWriter(ParameterSets(), LengthPrefixed({Unit(0x26, 20)}));
    writer.AddItem("hvc1", Bytes{0, 0, 0, 0, 0x26}, Storage::MediaData, 2);
    writer.AddItem("hvc1", LengthPrefixed({Unit(0x26, 20)}), Storage::MediaData, 3);
    // Items 2 and 3 share the hvcC (1) and ispe (2) that TileWriter added for item 1, so only the
    // data of item 2 can cause the error.
    for (std::uint32_t id : {2u, 3u})
        for (std::uint16_t property : {1, 2})
            writer.Associate(id, property, property == 1);
    writer.AddItem("grid", {}, Storage::MediaData, 9);
    writer.AddReference("dimg", 9, {1, 2, 3});
    const HEIC::File file = files.Open(writer);
    std::vector<HEIC::Tile> tiles;
    EXPECT_EQ(ErrorOf([&] { file.GetItemHEVCTiles(9, tiles); }), "Invalid NAL unit");
    // Item 1's tile was added before item 2 threw and is kept; item 3 is not reached. A caller
    // that catches the error can therefore find a partial list.
    ASSERT_EQ(tiles.size(), 1u);
}

TEST(HEVCTilesTest, WhichItemsGiveTiles)
{
    // Grid 10 refers to 1..6: 1 good, 2 Exif, 3 without ispe, 4 without hvcC, 5 with 4 bytes
    // of data, 6 good but 16x8. Item 7 is unknown.
    Files files;
    HEICWriter writer;
    const std::uint16_t hvcc = writer.AddProperty(TessalumeTest::HVCCBox(ParameterSets()));
    const std::uint16_t ispe = writer.AddProperty(TessalumeTest::ISPEBox(8, 8));
    const std::uint16_t wide = writer.AddProperty(TessalumeTest::ISPEBox(16, 8));
    const Bytes data = LengthPrefixed({Unit(0x26, 12)});
    writer.AddItem("hvc1", data, Storage::MediaData, 1);
    writer.AddItem("Exif", data, Storage::MediaData, 2);
    writer.AddItem("hvc1", data, Storage::MediaData, 3);
    writer.AddItem("hvc1", data, Storage::MediaData, 4);
    writer.AddItem("hvc1", Bytes{0, 0, 0, 8}, Storage::MediaData, 5);
    writer.AddItem("hvc1", data, Storage::MediaData, 6);
    writer.AddItem("grid", {}, Storage::MediaData, 10);
    writer.AddItem("hvc1", data, Storage::MediaData, 11);  // grid of one, stored in idat
    writer.Item(11).storage = Storage::ItemDataBox;
    // Item 2 gets both properties and valid data, so only its type keeps it out; item 5 likewise
    // fails on its data alone.
    for (std::uint32_t id : {1u, 2u, 5u, 11u})
    {
        writer.Associate(id, hvcc, true);
        writer.Associate(id, ispe);
    }
    writer.Associate(3, hvcc, true);
    writer.Associate(4, ispe);
    writer.Associate(6, wide);
    writer.Associate(6, ispe);  // the first ispe counts
    writer.Associate(6, hvcc, true);
    // Of 1, 2, 3, 4, 5, 7, 6, 1 the usable ones are 1, 6 and 1. Tiles follow the order of the
    // references, a repeated item gives a tile each time, and unusable items are left out without
    // an error or a gap.
    writer.AddReference("dimg", 10, {1, 2, 3, 4, 5, 7, 6, 1});
    writer.primaryItemID = 10;
    const HEIC::File file = files.Open(writer);

    std::vector<HEIC::Tile> tiles;
    file.GetItemHEVCTiles(10, tiles);
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0].first, (HEIC::ImageSize{8, 8}));
    EXPECT_EQ(tiles[1].first, (HEIC::ImageSize{16, 8}));
    EXPECT_EQ(tiles[2].second, tiles[0].second);

    // Asked for directly, the unusable items give an empty list and no error, as does ID 99, which
    // nothing mentions. The two tiles put in first show that the list is cleared.
    for (unsigned id : {2u, 3u, 4u, 5u, 7u, 99u})
    {
        tiles.resize(2);
        file.GetItemHEVCTiles(id, tiles);
        EXPECT_TRUE(tiles.empty()) << id;
    }
    file.GetItemHEVCTiles(11, tiles);
    EXPECT_EQ(tiles.size(), 1u);
}

TEST(HEVCTilesTest, FirstReferenceOfTheGridDecides)
{
    Files files;
    HEICWriter writer = TileWriter(ParameterSets(), LengthPrefixed({Unit(0x26, 12)}));
    writer.AddItem("grid", {}, Storage::MediaData, 5);
    writer.AddReference("cdsc", 5, {1});
    // Taking the dimg reference would give two tiles. One tile shows that the reference stored
    // first is used, whatever its type.
    writer.AddReference("dimg", 5, {1, 1});
    const HEIC::File file = files.Open(writer);
    std::vector<HEIC::Tile> tiles;
    file.GetItemHEVCTiles(5, tiles);
    EXPECT_EQ(tiles.size(), 1u);
}

TEST(HEVCTilesTest, ErrorsOfItemDataPassThrough)
{
    Files files;
    HEICWriter writer = TileWriter(ParameterSets(), LengthPrefixed({Unit(0x26, 12)}));
    // Item 1's data goes to idat and the box is then left out, so reading the data fails. The
    // message is the one GetItemData gives in MissingIDAT: it comes through the tile code
    // unchanged.
    writer.Item(1).storage = Storage::ItemDataBox;
    writer.omittedBoxes.insert("idat");
    const HEIC::File file = files.Open(writer);
    std::vector<HEIC::Tile> tiles;
    EXPECT_EQ(ErrorOf([&] { file.GetItemHEVCTiles(1, tiles); }), "META.IDAT box is missing");
}

TEST(HEVCTilesTest, RealEncodedGridRebuildsTheEncoderStream)
{
    Files files;
    TessalumeTest::PhoneLayoutOptions options;
    options.width = 96;
    options.height = 64;
    options.tileWidth = 32;
    options.tileHeight = 32;
    options.reuseOneTile = false;
    const TessalumeTest::PhoneLayout phone = TessalumeTest::MakePhoneLayout(options);
    const HEIC::File file = files.Open(phone.writer);
    std::vector<HEIC::Tile> tiles;
    file.GetItemHEVCTiles(phone.gridID, tiles);
    ASSERT_EQ(tiles.size(), 6u);
    for (std::size_t i = 0; i < tiles.size(); ++i)
    {
        EXPECT_EQ(tiles[i].first, (HEIC::ImageSize{32, 32}));
        // Same NAL units as the encoder wrote, in the same order.
        EXPECT_EQ(TessalumeTest::SplitAnnexB(tiles[i].second), TessalumeTest::SplitAnnexB(phone.tiles[i].annexB)) << i;
        // SplitAnnexB drops the start codes, so the comparison above cannot tell long from short;
        // this checks the first one.
        EXPECT_EQ(Slice(tiles[i].second, 0, 4), (Bytes{0, 0, 0, 1}));
    }
    file.GetItemHEVCTiles(phone.thumbnailID, tiles);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].first, (HEIC::ImageSize{320, 240}));
    EXPECT_EQ(TessalumeTest::SplitAnnexB(tiles[0].second), TessalumeTest::SplitAnnexB(phone.thumbnailPicture.annexB));
}

TEST(HEVCTilesTest, GridNamingOneItemOverAndOverIsBounded)
{
    // 65535 references to one 20 KB tile would make 1.3 GB of tile streams out of a 150 KB
    // file: refused before anything is read.
    Files files;
    HEICWriter writer = TileWriter(ParameterSets(), LengthPrefixed({Unit(0x26, 20000)}));
    writer.AddItem("grid", {}, Storage::MediaData, 2);
    // Parentheses make 65535 elements of value 1; braces would make the two elements 65535 and 1.
    // Each tile takes 27 bytes of parameter sets and 20003 of slice, so the sum is 65535 * 20030,
    // about 1.31 GB.
    writer.AddReference("dimg", 2, std::vector<std::uint32_t>(65535, 1));
    writer.primaryItemID = 2;
    const HEIC::File file = files.Open(writer);
    std::vector<HEIC::Tile> tiles;
    EXPECT_EQ(ErrorOf([&] { file.GetItemHEVCTiles(2, tiles); }), "HEVC tiles are larger than the library accepts");
    // The total is checked before the first tile is built. An invalid tile met on the way, by
    // contrast, leaves the earlier ones in the list.
    EXPECT_TRUE(tiles.empty());

    // The same with a large parameter set and tiny slices.
    HEICWriter configurationHeavy = TileWriter(Record({{32, true, {Bytes(60000, 0x40)}}}), LengthPrefixed({Unit(0x26, 2)}));
    configurationHeavy.AddItem("grid", {}, Storage::MediaData, 2);
    // 60000 bytes of VPS times 20000 tiles are 1.2 GB, while the item data comes to 20000 * 6
    // bytes, 120 KB. The bound must therefore count the hvcC units of each tile too.
    configurationHeavy.AddReference("dimg", 2, std::vector<std::uint32_t>(20000, 1));
    const HEIC::File heavy = files.Open(configurationHeavy, "heavy.heic");
    EXPECT_EQ(ErrorOf([&] { heavy.GetItemHEVCTiles(2, tiles); }), "HEVC tiles are larger than the library accepts");

    // 40000 references to the same tile make 800 MB of streams, under the library's item-size
    // limit but far out of proportion to a file of under 200 KB.
    HEICWriter repeated = TileWriter(ParameterSets(), LengthPrefixed({Unit(0x26, 20000)}));
    repeated.AddItem("grid", {}, Storage::MediaData, 2);
    repeated.AddReference("dimg", 2, std::vector<std::uint32_t>(40000, 1));
    const HEIC::File proportion = files.Open(repeated, "proportion.heic");
    EXPECT_EQ(ErrorOf([&] { proportion.GetItemHEVCTiles(2, tiles); }), "HEVC tiles are larger than the library accepts");

    // A few hundred repeats stay well inside the bound.
    writer.references.back().toItemIDs.resize(300);
    // 300 * 20030 bytes are about 6 MB, far more than the file holds, so outgrowing the file is
    // not an error in itself.
    const HEIC::File fine = files.Open(writer, "fine.heic");
    fine.GetItemHEVCTiles(2, tiles);
    EXPECT_EQ(tiles.size(), 300u);
}
