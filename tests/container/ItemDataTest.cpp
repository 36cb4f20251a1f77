// Item data: from the file (method 0) and from idat (method 1), extents in order, the last
// iloc entry, empty results, and extents that reach past the bytes really there.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "ContainerFixtures.hpp"
#include "support/Causes.hpp"
#include "Tessalume/Limits.hpp"

using namespace ContainerTest;
using TessalumeTest::ExtentSpec;
using TessalumeTest::HEICWriter;
using TessalumeTest::LocationSpec;
using TessalumeTest::Storage;

namespace
{
    // Byte i is first + 7 * i modulo 256, so Counting(3, 11) is 11, 18, 25. As 7 is odd, the
    // values repeat only after 256 bytes, and a read that is off by a few bytes does not compare
    // equal. Different first values tell the items of one file apart.
    Bytes Counting(std::size_t size, std::uint8_t first = 0)
    {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(first + i * 7);
        return bytes;
    }

    // A file with one located filler item (ID 1), so literal offsets point at known bytes.
    HEICWriter FillerWriter(std::size_t fillerSize = 300)
    {
        // Several tests read item 1 back as Counting(300, 11), so the default size and the start
        // value 11 must change together with those checks.
        HEICWriter writer;
        writer.AddItem("mime", Counting(fillerSize, 11), Storage::MediaData, 1);
        writer.primaryItemID = 1;
        return writer;
    }

    const std::string pastFileEnd = "Item data extent reaches past the end of the file";
    const std::string pastIDATEnd = "Item data extent reaches past the end of the META.IDAT box";
}

TEST(ItemDataTest, BaseOffsetAndExtentsFromTheFile)
{
    Files files;
    HEICWriter writer = FillerWriter();
    // The fields that matter here are the item ID, the construction method (second), the base
    // offset (fourth) and the extents of offset and length. They give 100 + 10 = 110 for 4 bytes
    // and 100 + 20 = 120 for 2. Item 2 has no AddItem call: its iloc entry alone is enough for
    // GetItemData.
    writer.extraLocations.push_back(LocationSpec{2, 0, 0, 100, {ExtentSpec{10, 4}, ExtentSpec{20, 2}}});
    const std::string path = files.Write(writer);
    const Bytes fileBytes = TessalumeTest::ReadFile(path);
    // With parentheses in place of the braces this line would declare a function.
    const HEIC::File file{HEIC::Path(path)};
    Bytes out = {9, 9, 9};
    file.GetItemData(2, out);
    Bytes expected = Slice(fileBytes, 110, 4);
    const Bytes tail = Slice(fileBytes, 120, 2);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(out, expected);
}

TEST(ItemDataTest, SplitExtentsComeOutInStoredOrder)
{
    struct Case
    {
        const char* name;
        Storage storage;
        // An empty list leaves the data in one extent; otherwise the sizes add up to the 100 bytes
        // of data.
        std::vector<std::uint64_t> sizes;
        bool baseOffset;
    };
    const Case cases[] = {
        {"mdat, one extent", Storage::MediaData, {}, false},
        {"mdat, three extents", Storage::MediaData, {5, 40, 55}, false},
        {"mdat, base offset", Storage::MediaData, {30, 70}, true},
        {"mdat, empty extents between", Storage::MediaData, {0, 50, 0, 0, 50, 0}, true},
        {"idat, one extent", Storage::ItemDataBox, {}, false},
        {"idat, several extents", Storage::ItemDataBox, {1, 1, 98}, false},
        {"idat, base offset", Storage::ItemDataBox, {60, 0, 40}, true},
    };
    Files files;
    const Bytes data = Counting(100, 3);
    for (const Case& c : cases)
    {
        HEICWriter writer = FillerWriter();
        const std::uint32_t id = writer.AddItem("mime", data, c.storage);
        writer.Item(id).extentSizes = c.sizes;
        writer.Item(id).useBaseOffset = c.baseOffset;
        writer.AddItem("mime", Counting(10, 200), c.storage);  // more data behind
        const HEIC::File file = files.Open(writer);
        Bytes out;
        file.GetItemData(id, out);
        EXPECT_EQ(out, data) << c.name;
    }
}

TEST(ItemDataTest, EveryILOCVersionAndFieldSize)
{
    struct Case
    {
        std::uint8_t version;
        int offsetSize, lengthSize, baseOffsetSize, indexSize;
        bool baseOffset;
    };
    // The index size is non-zero only in rows of versions 1 and 2, the ones that have an extent
    // index. Rows without a base offset give it a width of 0. An offset width of 0 works only
    // together with a base offset, which then carries the whole position.
    const Case cases[] = {
        {0, 4, 4, 0, 0, false}, {0, 8, 8, 8, 0, true}, {0, 4, 8, 4, 0, true},
        {1, 4, 4, 0, 0, false}, {1, 8, 4, 4, 4, true}, {1, 4, 4, 8, 8, true},
        {2, 4, 4, 0, 0, false}, {2, 8, 8, 8, 8, true}, {2, 0, 4, 4, 0, true},
    };
    Files files;
    const Bytes data = Counting(64, 1);
    for (const Case& c : cases)
    {
        HEICWriter writer = FillerWriter();
        writer.versions.iloc = c.version;
        writer.versions.ilocOffsetSize = c.offsetSize;
        writer.versions.ilocLengthSize = c.lengthSize;
        writer.versions.ilocBaseOffsetSize = c.baseOffsetSize;
        writer.versions.ilocIndexSize = c.indexSize;
        const std::uint32_t id = writer.AddItem("mime", data);
        writer.Item(id).useBaseOffset = c.baseOffset;
        if (c.offsetSize == 0)
            writer.Item(1).useBaseOffset = true;  // offsets must all be 0
        const HEIC::File file = files.Open(writer);
        Bytes out;
        file.GetItemData(id, out);
        EXPECT_EQ(out, data) << "iloc " << int(c.version) << " sizes " << c.offsetSize << c.lengthSize
                             << c.baseOffsetSize << c.indexSize;
    }
}

TEST(ItemDataTest, FromIDATBodyNotCountingItsHeader)
{
    Files files;
    HEICWriter writer = FillerWriter();
    const Bytes body = Counting(32, 50);
    writer.AddItem("grid", body, Storage::ItemDataBox, 2);
    // Offset 8 equals the size of the idat box header: counted from the start of the box, it would
    // give body[0] and not body[8].
    writer.extraLocations.push_back(LocationSpec{3, 1, 0, 0, {ExtentSpec{8, 16}}});
    // Base 30 plus 0 for two bytes gives body[30] and body[31]; plus 1 for one byte gives body[31]
    // again. Extents may overlap and may end on the last of the 32 bytes.
    writer.extraLocations.push_back(LocationSpec{4, 1, 0, 30, {ExtentSpec{0, 2}, ExtentSpec{1, 1}}});
    const HEIC::File file = files.Open(writer);
    Bytes out;
    file.GetItemData(3, out);
    EXPECT_EQ(out, Slice(body, 8, 16));
    file.GetItemData(4, out);
    EXPECT_EQ(out, (Bytes{body[30], body[31], body[31]}));
    file.GetItemData(2, out);
    EXPECT_EQ(out, body);
}

TEST(ItemDataTest, EmptyResults)
{
    Files files;
    HEICWriter writer = FillerWriter();
    writer.AddItem("mime", Counting(20), Storage::MediaData, 2);
    writer.Item(2).constructionMethod = 2;  // item-relative: not read
    writer.AddItem("mime", Counting(20), Storage::NotLocated, 3);
    // Item 4 has only extents of length 0, item 5 has none, item 6 names method 7. Like item 3,
    // which is not located, and the unknown 99, they give an empty result and no error.
    writer.extraLocations.push_back(LocationSpec{4, 0, 0, 0, {ExtentSpec{0, 0}, ExtentSpec{5, 0}}});
    writer.extraLocations.push_back(LocationSpec{5, 0, 0, 0, {}});
    writer.extraLocations.push_back(LocationSpec{6, 7, 0, 0, {ExtentSpec{0, 10}}});
    const HEIC::File file = files.Open(writer);
    for (unsigned id : {2u, 3u, 4u, 5u, 6u, 99u})
    {
        Bytes out = {1, 2, 3};
        file.GetItemData(id, out);
        EXPECT_TRUE(out.empty()) << id;
    }
}

TEST(ItemDataTest, LastILOCEntryWins)
{
    Files files;
    HEICWriter writer = FillerWriter();
    const Bytes first = Counting(40, 1), second = Counting(25, 100);
    writer.AddItem("mime", first, Storage::MediaData, 2);
    writer.AddItem("mime", second, Storage::MediaData, 3);
    // Item 2 again, this time pointing at item 3's bytes; then an entry for item 3 in idat.
    ExtentSpec piece;
    piece.sourceItem = 3;
    piece.length = second.size();
    writer.extraLocations.push_back(LocationSpec{2, 0, 0, 0, {piece}});
    writer.AddItem("mime", Counting(8, 77), Storage::ItemDataBox, 4);
    ExtentSpec idatPiece;
    idatPiece.sourceItem = 4;
    idatPiece.length = 8;
    // The later entry moves item 3 from the file to idat, so the method is taken from the last
    // entry as well.
    writer.extraLocations.push_back(LocationSpec{3, 1, 0, 0, {idatPiece}});
    const HEIC::File file = files.Open(writer);
    Bytes out;
    // Still the bytes in mdat: the extent of item 2 points at the place, not at item 3's current
    // entry.
    file.GetItemData(2, out);
    EXPECT_EQ(out, second);
    file.GetItemData(3, out);
    EXPECT_EQ(out, Counting(8, 77));
}

TEST(ItemDataTest, MissingIDAT)
{
    Files files;
    HEICWriter writer = FillerWriter();
    writer.AddItem("grid", TessalumeTest::GridRecord(1, 1, 8, 8), Storage::ItemDataBox, 2);
    // No extents at all, yet reading it must fail: the missing box is an error even when nothing
    // would be taken from it. With method 0 such an entry gives an empty result, as item 5 does in
    // EmptyResults.
    writer.extraLocations.push_back(LocationSpec{3, 1, 0, 0, {}});
    writer.omittedBoxes.insert("idat");
    const HEIC::File file = files.Open(writer);  // opens: only the read fails
    for (unsigned id : {2u, 3u})
    {
        Bytes out = {1};
        EXPECT_EQ(ErrorOf([&] { file.GetItemData(id, out); }), "META.IDAT box is missing");
        EXPECT_TRUE(out.empty());
    }
    Bytes out;
    file.GetItemData(1, out);  // method 0 still reads
    EXPECT_EQ(out, Counting(300, 11));
}

TEST(ItemDataTest, ExtentsPastTheEnd)
{
    const std::uint64_t huge = 16ull << 30;
    struct Case
    {
        const char* name;
        LocationSpec location;
        std::string message;
    };
    // The sums must not wrap in 64 bits: ~0 - 4 + 10 would come to 5 and ~0 + 2 to 1, both inside
    // the data. The idat body has 32 bytes, so 20 + 13 = 33 is one too many, and offset 33 is
    // refused even with a length of 0. A bad extent after a good one leaves no partial result.
    const Case cases[] = {
        {"16 GB extent in a small file", {2, 0, 0, 0, {ExtentSpec{0, huge}}}, pastFileEnd},
        {"offset past the end", {2, 0, 0, 0, {ExtentSpec{1u << 20, 1}}}, pastFileEnd},
        {"base offset past the end", {2, 0, 0, 1u << 20, {ExtentSpec{0, 1}}}, pastFileEnd},
        {"one byte too many", {2, 0, 0, 0, {ExtentSpec{0, 0}}}, pastFileEnd},  // length set below
        {"offset wraps around", {2, 0, 0, ~0ull - 4, {ExtentSpec{10, 1}}}, pastFileEnd},
        {"good extent, then a bad one", {2, 0, 0, 0, {ExtentSpec{0, 8}, ExtentSpec{8, huge}}}, pastFileEnd},
        {"16 GB extent in idat", {2, 1, 0, 0, {ExtentSpec{0, huge}}}, pastIDATEnd},
        {"idat offset past the body", {2, 1, 0, 0, {ExtentSpec{33, 0}}}, pastIDATEnd},
        {"idat one byte too many", {2, 1, 0, 0, {ExtentSpec{20, 13}}}, pastIDATEnd},
        {"idat base offset wraps around", {2, 1, 0, ~0ull, {ExtentSpec{2, 1}}}, pastIDATEnd},
    };
    Files files;
    for (Case c : cases)
    {
        HEICWriter writer = FillerWriter();
        writer.AddItem("grid", Counting(32), Storage::ItemDataBox, 3);  // idat body of 32 bytes
        // 16 GB is 2^34 and needs more than 32 bits. Fixed widths of 8 also keep the file size the
        // same when a length is filled in later.
        writer.versions.ilocOffsetSize = writer.versions.ilocLengthSize = writer.versions.ilocBaseOffsetSize = 8;
        writer.extraLocations.push_back(c.location);
        if (std::string(c.name) == "one byte too many")  // 8-byte fields: the size stays
            writer.extraLocations.back().extents[0].length = writer.Build().size() + 1;
        const HEIC::File file = files.Open(writer);
        Bytes out = {5};
        EXPECT_EQ(ErrorOf([&] { file.GetItemData(2, out); }), c.message) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
        file.GetItemData(1, out);  // later reads still work
        EXPECT_EQ(out, Counting(300, 11)) << c.name;
    }
}

// Extents may overlap, but together they cannot take more bytes than there are: a small
// file must not make us allocate its size times its extent count.
TEST(ItemDataTest, OverlappingExtentsUpToTheBytesThereAre)
{
    const std::uint64_t wholeFile = ~0ull;  // stands for the file's size
    struct Case
    {
        const char* name;
        std::uint8_t method;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;  // offset, length
        std::string message;  // "": the extents come out one after another
    };
    // The failing rows use extents that are each in range; only the sum is too large, 32 + 1 = 33
    // for idat. A sum equal to the size is accepted: 16 + 16 = 32, or the whole file plus an empty
    // extent.
    const Case cases[] = {
        {"file: one byte twice", 0, {{0, 1}, {0, 1}}, ""},
        {"file: the whole file and an empty extent", 0, {{0, wholeFile}, {0, 0}}, ""},
        {"file: the whole file, then a byte again", 0, {{0, wholeFile}, {7, 1}},
         "Item data extents add up to more than the file holds"},
        {"idat: halves twice", 1, {{0, 16}, {0, 16}}, ""},
        {"idat: its body, then a byte again", 1, {{0, 32}, {5, 1}},
         "Item data extents add up to more than the META.IDAT box holds"},
    };
    Files files;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HEICWriter writer = FillerWriter();
        writer.AddItem("grid", Counting(32), Storage::ItemDataBox, 3);  // idat body of 32 bytes
        writer.versions.ilocOffsetSize = writer.versions.ilocLengthSize = 8;
        writer.extraLocations.push_back(LocationSpec{2, c.method, 0, 0, {}});
        for (const auto& extent : c.extents)
            writer.extraLocations.back().extents.push_back(ExtentSpec{extent.first, extent.second});
        const std::uint64_t fileSize = writer.Build().size();  // fixed-size fields: the size stays
        for (ExtentSpec& extent : writer.extraLocations.back().extents)
            if (extent.length == wholeFile)
                extent.length = fileSize;
        const std::string path = files.Write(writer);
        const HEIC::File file{HEIC::Path(path)};
        Bytes out = {5};
        EXPECT_EQ(ErrorOf([&] { file.GetItemData(2, out); }), c.message);
        if (!c.message.empty())
        {
            EXPECT_TRUE(out.empty());
            continue;
        }
        // An extent's offset counts from the start of the file for method 0 and from the start of
        // the idat body for method 1.
        const Bytes source = c.method == 0 ? TessalumeTest::ReadFile(path) : Counting(32);
        Bytes expected;
        for (const ExtentSpec& extent : writer.extraLocations.back().extents)
            expected.insert(expected.end(), source.begin() + static_cast<std::ptrdiff_t>(extent.offset),
                            source.begin() + static_cast<std::ptrdiff_t>(extent.offset + extent.length));
        EXPECT_EQ(out, expected);
    }
}

TEST(ItemDataTest, ExtentUpToTheLastByte)
{
    Files files;
    HEICWriter writer = FillerWriter();
    writer.versions.ilocOffsetSize = writer.versions.ilocLengthSize = 8;
    writer.extraLocations.push_back(LocationSpec{2, 0, 0, 0, {ExtentSpec{0, 10}}});
    // Offset size - 10 plus length 10 ends exactly at the file size, which must still be accepted;
    // ExtentsPastTheEnd covers one byte more.
    writer.extraLocations.back().extents[0].offset = writer.Build().size() - 10;  // fixed-size fields
    const std::string path = files.Write(writer);
    const Bytes fileBytes = TessalumeTest::ReadFile(path);
    const HEIC::File file{HEIC::Path(path)};
    Bytes out;
    file.GetItemData(2, out);
    EXPECT_EQ(out, Slice(fileBytes, fileBytes.size() - 10, 10));
}

TEST(ItemDataTest, ItemDataLimitIsCheckedBeforeAllocating)
{
    // A sparse file larger than the limit: the extent lies inside the file, but more than
    // the library takes for one item.
    Files files;
    HEICWriter writer = FillerWriter();
    // An mdat with size 0 runs to the end of the file, so the boxes stay valid when the file is
    // made longer below.
    writer.mdatSizeZero = true;
    writer.versions.ilocOffsetSize = writer.versions.ilocLengthSize = 8;
    const std::uint64_t tooLarge = HEIC::Limits::MaxItemDataSize + 1;
    // Two halves, each under the limit, add up to one byte over it; the second takes the odd byte
    // if there is one. The total must be checked, not just each extent. Both start at 0 and
    // overlap, which is allowed.
    writer.extraLocations.push_back(LocationSpec{2, 0, 0, 0, {ExtentSpec{0, tooLarge / 2}, ExtentSpec{0, tooLarge - tooLarge / 2}}});
    const std::string path = files.Write(writer);
    // The file gets 100 bytes more than the extents add up to, so neither the check against its
    // end nor the one on the sum of the extents fires first.
    std::filesystem::resize_file(path, tooLarge + 100);
    const HEIC::File file{HEIC::Path(path)};
    Bytes out;
    EXPECT_EQ(ErrorOf([&] { file.GetItemData(2, out); }), "Item data is larger than the library accepts");
    EXPECT_TRUE(out.empty());
}

TEST(ItemDataTest, FileThatShrinksAfterOpening)
{
    Files files;
    HEICWriter writer = FillerWriter();
    const std::string path = files.Write(writer);
    const HEIC::File file{HEIC::Path(path)};
    const std::uint64_t size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size - 100);  // cuts into the filler's bytes
    Bytes out = {1};
    // The message is that of a failed read, not of an extent past the end: the extent still fits
    // the size the file had when it was opened.
    EXPECT_EQ(ErrorOf([&] { file.GetItemData(1, out); }), "Cannot read item data from the file");
    EXPECT_TRUE(out.empty());
    // Run again to look at the causes: exactly one is attached, and rfind with position 0 tests
    // that it starts with the given words. The rest of its text is left open.
    const TessalumeTest::Failure failure = TessalumeTest::FailureOf([&] { file.GetItemData(1, out); });
    EXPECT_EQ(failure.message, "Cannot read item data from the file");
    ASSERT_EQ(failure.causes.size(), 1u);
    EXPECT_EQ(failure.causes[0].rfind("Cannot read ", 0), 0u) << failure.causes[0];
    std::filesystem::resize_file(path, size);  // bytes again, zeros now
    // The same File works again after two failed reads. Only the size is compared, since the last
    // 100 bytes of the file are zeros now.
    file.GetItemData(1, out);
    EXPECT_EQ(out.size(), 300u);
}

// One File read from several threads at once: item data from the file in several extents and
// from idat, the tiles of a grid, and copies made meanwhile all give what one thread reads.
TEST(ConcurrentItemReads, OneFileFromManyThreads)
{
    TessalumeTest::PhoneLayoutOptions options;
    options.width = 64;
    options.height = 64;
    options.tileWidth = 32;
    options.tileHeight = 32;
    options.thumbnail = false;
    TessalumeTest::PhoneLayout phone = TessalumeTest::MakePhoneLayout(options);
    const std::uint32_t split = phone.writer.AddItem("mime", Counting(5000, 9));
    // 1000 + 2500 + 1 + 1499 = 5000, so the extents cover the data exactly and one read takes four
    // pieces.
    phone.writer.Item(split).extentSizes = {1000, 2500, 1, 1499};
    const std::uint32_t inIDAT = phone.writer.AddItem("mime", Counting(200, 40), Storage::ItemDataBox);
    Files files;
    const HEIC::File file = files.Open(phone.writer);

    const std::vector<std::uint32_t> items = {split, inIDAT, phone.exifID, phone.tileIDs.front(), phone.tileIDs.back()};
    std::vector<Bytes> expectedData;
    for (std::uint32_t id : items)
    {
        expectedData.emplace_back();
        file.GetItemData(id, expectedData.back());
    }
    EXPECT_EQ(expectedData[0], Counting(5000, 9));
    EXPECT_EQ(expectedData[1], Counting(200, 40));
    std::vector<HEIC::Tile> expectedTiles;
    file.GetItemHEVCTiles(phone.gridID, expectedTiles);
    ASSERT_EQ(expectedTiles.size(), 4u);

    constexpr int threadCount = 6, rounds = 40;
    // One counter per thread, so no two threads write the same element, and the expectations run
    // on the main thread after the joins.
    std::vector<int> mismatches(threadCount, 0);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it. data and tiles are local to each thread;
    // file and the expected values are shared and only read.
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            Bytes data;
            std::vector<HEIC::Tile> tiles;
            for (int round = 0; round < rounds; ++round)
            {
                // With five items, neighbouring threads start on different ones: in round 3,
                // thread 0 reads item 3 and thread 4 reads item 7 % 5 = 2.
                const std::size_t which = static_cast<std::size_t>(t + round) % items.size();
                file.GetItemData(items[which], data);
                mismatches[t] += data != expectedData[which];
                if (round % 4 == t % 4)
                {
                    file.GetItemHEVCTiles(phone.gridID, tiles);
                    mismatches[t] += tiles != expectedTiles;
                }
                if (round % 10 == 0)
                {
                    // Made in rounds 0, 10, 20 and 30 while other threads may be reading file, and
                    // destroyed at the end of the block; neither may disturb their reads.
                    const HEIC::File copy(file);
                    copy.GetItemData(items[0], data);
                    mismatches[t] += data != expectedData[0];
                }
            }
        });
    // The joins also keep file and the vectors alive until the last thread is done with them.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
