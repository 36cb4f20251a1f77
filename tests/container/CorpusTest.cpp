// Real files from other HEIF projects: each opens, or fails with the message its missing box
// calls for, and its items, references, properties, dimensions and tiles come out as stored.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "ContainerFixtures.hpp"

using namespace ContainerTest;

namespace
{
    // A row with an error fills the remaining fields with zeros and empty strings, since the test
    // compares only the message and moves on.
    struct CorpusCase
    {
        const char* file;
        const char* error;  // "" when it opens
        unsigned primary;
        const char* type;
        // 0 stands for no thumbnail and is compared like any other ID, so a thumbnail that turns
        // up unexpectedly fails the row.
        unsigned thumbnail;
        std::uint64_t width, height;
        std::size_t itemCount;
        std::size_t tileCount;
        // The size reported with the first tile, checked only when there is one. It may exceed the
        // image: the 29x100 grid has a single 64x100 tile.
        std::uint64_t tileWidth, tileHeight;
        const char* colourType;  // "" for none
        std::size_t iccSize;
    };

    // Image and tile sizes can be checked against each other: the 960x640 grid is 2 by 2 tiles of
    // 480x320, and the 2560x2560 one is 5 by 5 tiles of 512. The overlays (iovl) expect no tiles
    // at all. Sizes are the stored ones, not those in file names: rainbow-451x461 is stored as
    // 452x462.
    const CorpusCase corpusCases[] = {
        {"L_8__128x128.heif", "META.IREF box is missing", 0, "", 0, 0, 0, 0, 0, 0, 0, "", 0},
        {"RGB_8__128x128.heif", "META.IREF box is missing", 0, "", 0, 0, 0, 0, 0, 0, 0, "", 0},
        {"RGB_10__128x128.heif", "META.IREF box is missing", 0, "", 0, 0, 0, 0, 0, 0, 0, "", 0},
        {"L_exif_xmp_iptc.heic", "", 1, "hvc1", 0, 64, 64, 4, 1, 64, 64, "", 0},
        {"RGB_8__29x100.heif", "", 2, "grid", 0, 29, 100, 2, 1, 64, 100, "", 0},
        {"alpha_1440x960.heic", "", 1009, "iovl", 0, 1440, 960, 4, 0, 0, 0, "", 0},
        {"autumn_1440x960.heic", "", 1002, "hvc1", 1005, 1440, 960, 2, 1, 1440, 960, "", 0},
        {"bird_burst.heic", "", 1366, "hvc1", 0, 1280, 720, 4, 1, 1280, 720, "", 0},
        {"example.heic", "", 20004, "hvc1", 20005, 1280, 854, 4, 1, 1280, 854, "", 0},
        {"grid_960x640.heic", "", 1012, "grid", 0, 960, 640, 5, 4, 480, 320, "", 0},
        {"lights_1440x960.heic", "", 1002, "hvc1", 1005, 1440, 960, 2, 1, 1440, 960, "", 0},
        {"overlay_1000x680.heic", "", 1012, "iovl", 0, 1000, 680, 5, 0, 0, 0, "", 0},
        {"rainbow-451x461.heic", "", 1, "hvc1", 0, 452, 462, 2, 1, 452, 462, "prof", 672},
        {"random_collection_1440x960.heic", "", 1002, "hvc1", 1005, 1440, 960, 8, 1, 1440, 960, "", 0},
        {"spatial_photo.heic", "", 26, "grid", 0, 2560, 2560, 56, 25, 512, 512, "prof", 536},
        {"with-alpha-512x512.heic", "", 1, "hvc1", 0, 512, 512, 2, 1, 512, 512, "prof", 672},
        {"zPug_3.heic", "", 6, "hvc1", 8, 64, 64, 9, 1, 64, 64, "", 0},
    };

    // Keeps the order of the arrays and of the units within each, because the caller compares
    // whole sequences. Empty units are left out of the expectation.
    std::vector<Bytes> ConfigurationUnits(const ISOBMFF::HVCC& configuration)
    {
        std::vector<Bytes> units;
        for (const auto& array : configuration.GetArrays())
            for (const auto& unit : array->GetNALUnits())
                if (!unit->GetData().empty())
                    units.push_back(unit->GetData());
        return units;
    }

    // Every tile stream holds the hvcC units, then the item's NAL units, and begins with a
    // 4-byte start code.
    void CheckTileStream(const HEIC::File& file, unsigned id, const HEIC::Tile& tile)
    {
        // A failed ASSERT returns from this helper only, so the caller goes on with its next item.
        const auto configuration = file.GetItemHEVCConfiguration(id);
        ASSERT_NE(configuration, nullptr);
        EXPECT_EQ(tile.first, file.GetItemDimensions(id));
        ASSERT_GE(tile.second.size(), 4u);
        EXPECT_EQ(Slice(tile.second, 0, 4), (Bytes{0, 0, 0, 1}));
        std::vector<Bytes> expected = ConfigurationUnits(*configuration);
        Bytes data;
        file.GetItemData(id, data);
        // Walks units that each follow a four-byte big-endian length: the bytes 0, 0, 1, 2 give n
        // = 258, so the next length starts 262 bytes further on. Fewer than four bytes left over
        // end the walk.
        for (std::size_t at = 0; at + 4 <= data.size();)
        {
            // The casts matter: a byte alone promotes to int, and 0x80 or more shifted by 24 would
            // not fit in it.
            const std::size_t n = std::size_t(data[at]) << 24 | std::size_t(data[at + 1]) << 16 | std::size_t(data[at + 2]) << 8 | data[at + 3];
            expected.push_back(Slice(data, at + 4, n));
            // The step is at least 4, so a unit of length zero cannot stall the loop.
            at += 4 + n;
        }
        // Splitting drops zero bytes at the end of units; real NAL units never end in one.
        EXPECT_EQ(TessalumeTest::SplitAnnexB(tile.second), expected) << "item " << id;
    }
}

TEST(CorpusTest, EveryFileAsStored)
{
    if (TessalumeTest::CorpusDirectory().empty())
        GTEST_SKIP() << "no corpus at " << TESSALUME_CORPUS_DIR;
    for (const CorpusCase& c : corpusCases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = TessalumeTest::CorpusFile(c.file);
        if (path.empty())
        {
            // A listed file that is absent counts as a failure, unlike an absent corpus, and the
            // remaining rows still run.
            ADD_FAILURE() << "corpus file missing";
            continue;
        }
        // This first opening only collects the message, which is empty when nothing was thrown.
        // The file closes with the lambda and is opened again below for the queries.
        const std::string error = ErrorOf([&] { HEIC::File file{HEIC::Path(path)}; });
        EXPECT_EQ(error, c.error);
        // Stops on an expected error and also on an unexpected one. Without the second test the
        // opening below would throw and cut off the rest of the table.
        if (*c.error || !error.empty())
            continue;

        const HEIC::File file{HEIC::Path(path)};
        EXPECT_EQ(file.GetPrimaryItemID(), c.primary);
        EXPECT_EQ(file.GetItemType(c.primary), c.type);
        EXPECT_EQ(file.GetPrimaryThumbnailID(), c.thumbnail);
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(file.GetItemDimensions(c.primary), (HEIC::ImageSize{c.width, c.height}));
        EXPECT_EQ(file.GetAllItemIDs().size(), c.itemCount);
        std::vector<HEIC::Tile> tiles;
        file.GetItemHEVCTiles(c.primary, tiles);
        EXPECT_EQ(tiles.size(), c.tileCount);
        // Overlay rows have no first tile to look at.
        if (!tiles.empty())
        {
            EXPECT_EQ(tiles[0].first, (HEIC::ImageSize{c.tileWidth, c.tileHeight}));
        }
        const auto colour = file.GetItemColorInformations(c.primary);
        // A missing colour property becomes an empty string, which is how the table writes "none".
        EXPECT_EQ(colour ? colour->GetColourType() : std::string(), c.colourType);
        if (colour)
        {
            EXPECT_EQ(colour->GetICCProfile().size(), c.iccSize);
        }
    }
}

TEST(CorpusTest, GridTilesFollowTheDimgReference)
{
    const std::string path = TessalumeTest::CorpusFile("grid_960x640.heic");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    const HEIC::File file{HEIC::Path(path)};
    // The order is part of the check: the list gives the tiles' positions in the grid.
    EXPECT_EQ(file.GetLinkedItemIDs(1012), (std::vector<unsigned>{1002, 1005, 1008, 1011}));
    std::vector<HEIC::Tile> tiles;
    file.GetItemHEVCTiles(1012, tiles);
    // Must stop here on a mismatch, since the loop below indexes all four tiles.
    ASSERT_EQ(tiles.size(), 4u);
    const unsigned ids[] = {1002, 1005, 1008, 1011};
    for (std::size_t i = 0; i < 4; ++i)
    {
        std::vector<HEIC::Tile> single;
        file.GetItemHEVCTiles(ids[i], single);
        ASSERT_EQ(single.size(), 1u);
        // Asking for a tile's own item must give the same tile as asking for the grid: item 1008,
        // third in the list, has to equal tiles[2].
        EXPECT_EQ(single[0], tiles[i]);
    }
}

TEST(CorpusTest, ExifAndMetadataItems)
{
    struct Case
    {
        const char* file;
        unsigned id;
        const char* type;
        std::size_t size;
    };
    // The 22 bytes of the overlay are a 14-byte head (version, flags, four 16-bit fill values, two
    // 16-bit sizes) and two layers with 4 bytes of offsets each.
    const Case cases[] = {
        {"L_exif_xmp_iptc.heic", 2, "Exif", 40960}, {"L_exif_xmp_iptc.heic", 3, "mime", 15306},
        {"L_exif_xmp_iptc.heic", 4, "iptc", 99},    {"spatial_photo.heic", 54, "Exif", 606},
        {"spatial_photo.heic", 55, "Exif", 460},    {"rainbow-451x461.heic", 2, "mime", 3540},
        {"alpha_1440x960.heic", 1009, "iovl", 22},
    };
    if (TessalumeTest::CorpusDirectory().empty())
        GTEST_SKIP() << "no corpus";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + " item " + std::to_string(c.id));
        const HEIC::File file{HEIC::Path(TessalumeTest::CorpusFile(c.file))};
        EXPECT_EQ(file.GetItemType(c.id), c.type);
        Bytes data;
        file.GetItemData(c.id, data);
        EXPECT_EQ(data.size(), c.size);
        // Made a std::string so that the text is compared, not two pointers.
        if (std::string(c.type) == "Exif")
        {
            // The offset field, then the TIFF header it points past.
            ASSERT_GE(data.size(), 8u);
            // The offset counts from the end of its own four bytes. With the usual 6, which skips
            // "Exif" and two zeros, the TIFF header starts at byte 4 + 6 = 10.
            const std::size_t offset = std::size_t(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
            // Requires both bytes of the byte order mark, "MM" or "II", to lie inside the data.
            ASSERT_LT(4 + offset + 1, data.size());
            const std::uint8_t order = data[4 + offset];
            EXPECT_TRUE(order == 'M' || order == 'I');
        }
    }
}

TEST(CorpusTest, EveryItemOfEveryFile)
{
    // Whatever a file holds, its queries, data and tiles come out without a crash, and each
    // hvc1 item with hvcC and ispe gives one well-formed tile stream.
    const std::string directory = TessalumeTest::CorpusDirectory();
    if (directory.empty())
        GTEST_SKIP() << "no corpus";
    // An opening may fail only with one of these texts, so adding or rewording a message in the
    // library means changing this set too.
    const std::set<std::string> openingMessages = {
        "File is not a valid HEIC file", "FTYP box is missing", "META box is missing", "File is not HEVC encoded",
        "META.IINF box is missing", "META.ILOC box is missing", "META.IPRP box is missing", "META.IREF box is missing",
        "META.PITM box is missing", "META.IPRP.IPCO box is missing", "META.IPRP.IPMA box is missing"};
    std::size_t opened = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
    {
        const std::string path = entry.path().string();
        const std::string extension = entry.path().extension().string();
        if (extension != ".heic" && extension != ".heif")
            continue;
        SCOPED_TRACE(path);
        std::unique_ptr<HEIC::File> file;
        // The pointer lives outside the lambda so that the opened file is still there for the
        // queries after the error check.
        const std::string error = ErrorOf([&] { file.reset(new HEIC::File(HEIC::Path(path))); });
        if (!error.empty())
        {
            EXPECT_EQ(openingMessages.count(error), 1u) << error;
            continue;
        }
        ++opened;
        for (unsigned id : file->GetAllItemIDs())
        {
            // These results are dropped on purpose; the calls only have to return for any kind of
            // item, whether or not it has what is asked for.
            file->GetItemProperties(id);
            file->GetItemColorInformations(id);
            file->GetLinkedItemIDs(id);
            Bytes data;
            file->GetItemData(id, data);
            std::vector<HEIC::Tile> tiles;
            file->GetItemHEVCTiles(id, tiles);
            // Other types, such as grids, may give any number of tiles, so the count of one is
            // asked only of coded images with both properties.
            if (file->GetItemType(id) == "hvc1" && file->GetItemHEVCConfiguration(id) && file->GetItemSpacialExtents(id))
            {
                ASSERT_EQ(tiles.size(), 1u) << "item " << id;
                CheckTileStream(*file, id, tiles[0]);
            }
        }
    }
    // Keeps the test from passing when no file opened and the loop checked nothing.
    EXPECT_GT(opened, 0u);
}
