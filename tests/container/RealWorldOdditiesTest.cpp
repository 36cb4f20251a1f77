// Harmless oddities that real files carry and other readers accept: a file with one of them
// opens and gives its image; where the odd part holds bytes that are needed, reading them
// fails clearly instead.
#include <functional>

#include <gtest/gtest.h>

#include "ContainerFixtures.hpp"

using namespace ContainerTest;

namespace
{
    // Overwrites size bytes in place, most significant first: value 9 with size 2 becomes 00 09.
    // The vector never grows, so it must already hold at + size bytes, and higher bits of a value
    // that doesn't fit are dropped.
    void PutBigEndian(Bytes& bytes, std::uint64_t at, std::uint64_t value, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
    }

    // Parses the bytes as they stand, so it has to run before a change that would upset the
    // parser. The cases below call it while working out an argument of PutBigEndian, that is,
    // before the write.
    std::uint64_t MetaChildOffset(const Bytes& file, const std::string& type)
    {
        ISOBMFF::Parser parser;
        parser.Parse(file.data(), file.size());
        const auto meta = std::dynamic_pointer_cast<ISOBMFF::META>(parser.GetFile()->GetBox("meta"));
        return meta->GetBox(type)->GetOffset();
    }

    struct OddityCase
    {
        const char* name;
        // Alters the built file; gets the position of the mdat body.
        std::function<void(Bytes& file, std::uint64_t mediaDataStart)> change;
        const char* dataError;  // what reading the image's data gives ("" for its bytes)
    };

    // The mdat header is the 8 bytes before its body: with the body at 500 in a 600-byte file, the
    // size field is at 492, the true size is 108 and 1108 gets written. In iinf, 8 bytes of header
    // and 4 of version and flags come before the 2-byte count, hence + 12.
    const OddityCase oddityCases[] = {
        {"stray bytes after the last box", [](Bytes& f, std::uint64_t) { f.insert(f.end(), {0x0D, 0x0A, 0x00}); }, ""},
        {"seven zero bytes after the last box", [](Bytes& f, std::uint64_t) { f.insert(f.end(), 7, 0); }, ""},
        {"mdat declaring more than the file holds",
         [](Bytes& f, std::uint64_t mdat) { PutBigEndian(f, mdat - 8, f.size() - (mdat - 8) + 1000, 4); }, ""},
        {"mdat cut short inside the image's data",
         [](Bytes& f, std::uint64_t) { f.resize(f.size() - 1); }, "Item data extent reaches past the end of the file"},
        {"iinf counting more entries than it holds",
         [](Bytes& f, std::uint64_t) { PutBigEndian(f, MetaChildOffset(f, "iinf") + 12, 9, 2); }, ""},
        {"iinf counting no entries", [](Bytes& f, std::uint64_t) { PutBigEndian(f, MetaChildOffset(f, "iinf") + 12, 0, 2); }, ""},
    };
}

TEST(RealWorldOdditiesTest, FilesOpenAndGiveTheirImage)
{
    Files files;
    const TessalumeTest::HEICWriter writer = SingleImageWriter();
    for (const OddityCase& c : oddityCases)
    {
        SCOPED_TRACE(c.name);
        TessalumeTest::BuiltLayout layout;
        Bytes bytes = writer.Build(layout);
        c.change(bytes, layout.mediaDataStart);
        const std::string path = files.Write(bytes);
        // Opened once just to get the error as text, so that a failure shows the message and ends
        // the test before the plain open below could throw.
        std::string error = ErrorOf([&] { HEIC::File file{HEIC::Path(path)}; });
        ASSERT_EQ(error, "");

        const HEIC::File file{HEIC::Path(path)};
        ASSERT_EQ(file.GetAllItemIDs(), (std::vector<unsigned int>{writer.primaryItemID}));
        EXPECT_EQ(file.GetItemType(writer.primaryItemID), "hvc1");
        Bytes data;
        error = ErrorOf([&] { file.GetItemData(writer.primaryItemID, data); });
        EXPECT_EQ(error, c.dataError);
        std::vector<HEIC::Tile> tiles;
        EXPECT_EQ(ErrorOf([&] { file.GetItemHEVCTiles(writer.primaryItemID, tiles); }), c.dataError);
        // A non-empty dataError means both reads failed; they must then leave their outputs empty,
        // and there are no bytes to compare.
        if (*c.dataError)
        {
            EXPECT_TRUE(data.empty());
            EXPECT_TRUE(tiles.empty());
            continue;
        }
        EXPECT_EQ(data, SmallPicture().ItemData());
        ASSERT_EQ(tiles.size(), 1u);
        EXPECT_EQ(tiles[0].first, (HEIC::ImageSize{16, 16}));
    }
}
