// The test-side reader: a writer-built file reads back into a description that builds the
// same bytes; a real file rebuilt from what was read holds the same items, data and
// references; broken files read as far as they go.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "ContainerFixtures.hpp"
#include "support/HEICReader.hpp"
#include "support/WideFixtures.hpp"

using namespace ContainerTest;
using TessalumeTest::HEICWriter;
using TessalumeTest::ReadHEICWriter;
using TessalumeTest::Storage;

namespace
{
    // A width of 96 in tiles of 64 rounds up to two columns and one row, so the right tile is only
    // half covered by the image. The picture stays small while the layout still has a grid, tiles,
    // a thumbnail and a rotation.
    TessalumeTest::PhoneLayout SmallPhone()
    {
        TessalumeTest::PhoneLayoutOptions options;
        options.width = 96;
        options.height = 64;
        options.tileWidth = 64;
        options.tileHeight = 64;
        options.thumbnailWidth = 32;
        options.thumbnailHeight = 32;
        options.rotation = 1;
        return TessalumeTest::MakePhoneLayout(options);
    }

    struct RoundTripCase
    {
        const char* name;
        // A function, not a finished writer, so each description is built only when its row runs.
        std::function<HEICWriter()> make;
    };

    const RoundTripCase roundTripCases[] = {
        {"single image", [] { return SingleImageWriter(); }},
        {"phone layout", [] { return SmallPhone().writer; }},
        {"wide versions, 8-byte fields, extents over a base offset, large mdat",
         [] {
             TessalumeTest::PhoneLayout phone = SmallPhone();
             // In order: versions of iinf, infe and iloc; offset, length, base and index sizes;
             // version of ipma and its large indices; versions of iref and pitm.
             phone.writer.versions = {1, 3, 2, 8, 8, 8, 4, 1, true, 1, 1};
             phone.writer.mdatLargeSize = true;
             // A reference into phone.writer, so the edits below reach the copy that is returned.
             TessalumeTest::ItemSpec& tile = phone.writer.Item(phone.tileIDs.front());
             // The sizes must add up to the item's data, or Build throws. The extent of 0 bytes
             // has to survive the reading too.
             tile.extentSizes = {3, 0, tile.data.size() - 3};
             tile.useBaseOffset = true;
             return phone.writer;
         }},
        {"idat extents, mdat of size 0, no iref",
         [] {
             HEICWriter writer = SingleImageWriter();
             writer.Item(1).storage = Storage::ItemDataBox;
             writer.Item(1).extentSizes = {2, writer.Item(1).data.size() - 2};
             // A size of 0 means the box runs to the end of the file, so this works only with mdat
             // last, as in the default order.
             writer.mdatSizeZero = true;
             writer.omittedBoxes.insert("iref");
             return writer;
         }},
        {"mdat first, boxes reordered, extra boxes, hidden item outside iinf",
         [] {
             HEICWriter writer = SingleImageWriter();
             // With mdat in front of meta the media offsets change, and iloc has to follow them.
             writer.topLevelOrder = {"ftyp", "mdat", "meta"};
             writer.metaOrder = {"hdlr", "iloc", "pitm", "iprp", "iinf", "dinf", "iref"};
             writer.extraMetaBoxes.push_back(TessalumeTest::MakeBox("free", Bytes(5, 1)));
             writer.extraTopLevelBoxes.push_back(TessalumeTest::MakeBox("skip", Bytes(3, 2)));
             const std::uint32_t exif = writer.AddItem("Exif", TessalumeTest::ExifItemData(false));
             // The item keeps its location and its reference but has no infe entry, so the reader
             // must find it some other way than through iinf.
             writer.Item(exif).listedInIINF = false;
             writer.AddItem("mime", Bytes{'<', 'x', '/', '>'});
             // back() is the item just added, so these lines must come before any further AddItem.
             writer.items.back().contentType = "application/rdf+xml";
             writer.items.back().hidden = true;
             writer.items.back().name = "XMP";
             writer.AddReference("cdsc", exif, {1});
             return writer;
         }},
        {"overlay with alpha layers", [] {
             TessalumeTest::OverlayOptions options;
             options.wideFields = true;
             // The negative x of -4 puts the first layer partly left of the canvas and checks that
             // offsets are read as signed.
             options.layers = {{16, 16, 1, {-4, 8}, true}, {16, 16, 2, {20, 10}, false}};
             return TessalumeTest::MakeOverlayFile(options).writer;
         }},
        {"construction method 2 kept literally",
         [] {
             HEICWriter writer = SingleImageWriter();
             writer.versions.ilocIndexSize = 4;
             // Item 7 is not among the writer's items, so there is no data to collect for it; the
             // reader must carry the location record over as it stands.
             writer.extraLocations.push_back({7, 2, 0, 0, {{0, 5, 1, 0, 0}}});
             return writer;
         }},
    };
}

TEST(HEICReaderTest, WriterBuiltFilesReadBackToTheSameBytes)
{
    for (const RoundTripCase& test : roundTripCases)
    {
        SCOPED_TRACE(test.name);
        const Bytes built = test.make().Build();
        const std::optional<HEICWriter> read = ReadHEICWriter(built);
        ASSERT_TRUE(read.has_value());
        // Comparing bytes instead of fields means that whatever the reader drops or reorders shows
        // up, including box versions and field sizes.
        EXPECT_EQ(read->Build(), built);
    }
}

TEST(HEICReaderTest, CorpusFilesRebuildWithTheSameItems)
{
    const std::string corpus = TessalumeTest::CorpusDirectory();
    if (corpus.empty())
        GTEST_SKIP() << "no shared corpus";
    Files files;
    HEIC::FileOptions wide;
    // Some corpus files lack an iref and fail to open with default options. The openings below
    // catch nothing, so each file has to open in this mode.
    wide.wideMode = true;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
    {
        const std::string name = entry.path().filename().string();
        // Only notes are skipped. Every other entry in the directory has to be readable, whatever
        // its extension.
        if (entry.path().extension() == ".md")
            continue;
        SCOPED_TRACE(name);
        const Bytes original = TessalumeTest::ReadFile(entry.path().string());
        const std::optional<HEICWriter> read = ReadHEICWriter(original);
        ASSERT_TRUE(read.has_value());
        const HEIC::File before(HEIC::Path(entry.path().string()), wide);
        // The rebuilt file may be laid out differently from the original, so the two are compared
        // through the library's queries and not byte by byte.
        const HEIC::File after(HEIC::Path(files.Write(read->Build(), name)), wide);
        EXPECT_EQ(after.GetPrimaryItemID(), before.GetPrimaryItemID());
        // Compares the order of the IDs as well, and stops on a difference because the loop uses
        // one list to query both files.
        ASSERT_EQ(after.GetAllItemIDs(), before.GetAllItemIDs());
        for (unsigned int id : before.GetAllItemIDs())
        {
            SCOPED_TRACE(id);
            EXPECT_EQ(after.GetItemType(id), before.GetItemType(id));
            Bytes dataBefore, dataAfter;
            before.GetItemData(id, dataBefore);
            after.GetItemData(id, dataAfter);
            EXPECT_EQ(dataAfter, dataBefore);
            for (const char* type : {"dimg", "auxl", "thmb", "cdsc"})
                EXPECT_EQ(after.GetReferencedItemIDs(id, type), before.GetReferencedItemIDs(id, type)) << type;
            // Only the number of properties is compared here, not what they hold.
            EXPECT_EQ(after.GetItemProperties(id).size(), before.GetItemProperties(id).size());
        }
    }
}

TEST(HEICReaderTest, BrokenFilesReadAsFarAsTheyGo)
{
    const Bytes good = SingleImageWriter().Build();
    struct Case
    {
        const char* name;
        std::function<Bytes()> make;
        bool reads;
    };
    // The line between the two results is the item description: without a usable meta there is
    // nothing to return, while damage in the media data still leaves one. The cut of 10 bytes
    // falls in mdat because that box comes last.
    const Case cases[] = {
        {"no boxes at all", [] { return Bytes{'n', 'o', 't', ' ', 'H', 'E', 'I', 'F'}; }, false},
        {"no meta", [] { return TessalumeTest::MakeBox("ftyp", Bytes{'h', 'e', 'i', 'c', 0, 0, 0, 0}); }, false},
        {"cut in the middle of mdat", [&] { return Bytes(good.begin(), good.end() - 10); }, true},
        {"mdat size beyond the end", [&] {
             Bytes bytes = good;
             // The header claims 0xFFFF = 65535 bytes, but the file ends right after its 8 bytes.
             bytes.insert(bytes.end(), {0, 0, 0xFF, 0xFF, 'm', 'd', 'a', 't'});
             return bytes;
         }, true},
        {"an infe of version 1", [] {
             HEICWriter writer = SingleImageWriter();
             // The 0, 1 in front is the 16-bit entry count of an iinf of version 0. An infe of
             // version 1 has no item type field, so its item cannot be described.
             writer.replacedBoxes["iinf"] = TessalumeTest::MakeFullBox(
                 "iinf", 0, 0, TessalumeTest::Concat({Bytes{0, 1}, TessalumeTest::MakeFullBox("infe", 1, 0, Bytes{0, 1, 0, 0, 0, 0, 0})}));
             return writer.Build();
         }, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::optional<HEICWriter> read = ReadHEICWriter(test.make());
        EXPECT_EQ(read.has_value(), test.reads);
        if (read)
        {
            // Build throws when an item's extents do not fit its data, so what was read from a
            // damaged file must still agree with itself.
            EXPECT_NO_THROW(read->Build());
        }
    }
}

TEST(HEICReaderTest, GridAndOverlayRecordFields)
{
    // 70000 does not fit in 16 bits, so the record uses 32-bit sizes and sets flag 1. value()
    // throws when nothing was read, which fails the test.
    const TessalumeTest::GridFields grid = TessalumeTest::ReadGridFields(TessalumeTest::GridRecord(3, 4, 70000, 20)).value();
    EXPECT_EQ(grid.flags, 1);
    EXPECT_EQ(grid.rows, 3u);
    EXPECT_EQ(grid.columns, 4u);
    EXPECT_EQ(grid.outputWidth, 70000u);
    EXPECT_EQ(grid.outputHeight, 20u);
    EXPECT_EQ(TessalumeTest::WriteGridFields(grid), TessalumeTest::GridRecord(3, 4, 70000, 20));
    // Five bytes end inside the output width; even the narrow form takes eight.
    EXPECT_FALSE(TessalumeTest::ReadGridFields(Bytes{0, 0, 1, 1, 0}).has_value());

    for (const bool wide : {false, true})
    {
        SCOPED_TRACE(wide);
        // The second layer has the largest and smallest 16-bit values, so both must survive in the
        // narrow form as well as in the wide one.
        const Bytes record = TessalumeTest::OverlayRecord({1, 2, 3, 4}, 300, 200, {{-5, 7}, {32767, -32768}}, wide);
        const TessalumeTest::OverlayFields overlay = TessalumeTest::ReadOverlayFields(record).value();
        EXPECT_EQ(overlay.fillRGBA, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
        EXPECT_EQ(overlay.outputWidth, 300u);
        EXPECT_EQ(overlay.outputHeight, 200u);
        ASSERT_EQ(overlay.offsets.size(), 2u);
        EXPECT_EQ(overlay.offsets[0].x, -5);
        EXPECT_EQ(overlay.offsets[1].y, -32768);
        // 300x200 would fit either form, so the same bytes come back only if the fields remember
        // which one was read.
        EXPECT_EQ(TessalumeTest::WriteOverlayFields(overlay), record);
    }
    // The narrow head alone takes 14 bytes: version, flags, 8 of fill colour and 4 of size.
    EXPECT_FALSE(TessalumeTest::ReadOverlayFields(Bytes(11, 0)).has_value());
}
