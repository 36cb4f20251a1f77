// The codec-neutral tile query beside the HEVC one: the same tiles for HEVC images and grids,
// AV1 ones under the wide mode, each named by the item type of its codec; under the strict
// rules an AV1 file is refused as it always was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessalume/Error.hpp"
#include "Tessalume/File.hpp"
#include "support/AV1Fixtures.hpp"
#include "support/HEICWriter.hpp"
#include "support/TestFiles.hpp"
#include "../conversion/ScratchDirectory.hpp"

using namespace TessalumeTest;

TEST(CodedTilesQuery, EachCodecsTilesWithItsItemType)
{
    ScratchDirectory scratch;
    PhoneLayoutOptions phone;
    phone.width = 96;
    phone.height = 64;
    phone.tileWidth = phone.tileHeight = 32;
    phone.thumbnail = phone.exif = false;
    MakePhoneLayout(phone).writer.Write(scratch / "grid.heic");
    AV1ImageOptions av1;
    MakeAV1ImageFile(av1).writer.Write(scratch / "image.avif");

    struct Case
    {
        const char* file;
        bool wide;
        std::string type;
        std::size_t tiles;
    };
    const Case cases[] = {
        {"grid.heic", false, "hvc1", 6},
        {"grid.heic", true, "hvc1", 6},
        {"image.avif", true, "av01", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + (c.wide ? " wide" : " strict"));
        HEIC::FileOptions options;
        options.wideMode = c.wide;
        const HEIC::File file(HEIC::Path(scratch / c.file), options);
        std::vector<HEIC::Tile> tiles;
        EXPECT_EQ(file.GetItemCodedTiles(file.GetPrimaryItemID(), tiles), c.type);
        EXPECT_EQ(tiles.size(), c.tiles);
        if (c.type == "hvc1")
        {
            std::vector<HEIC::Tile> hevc;
            file.GetItemHEVCTiles(file.GetPrimaryItemID(), hevc);
            EXPECT_TRUE(tiles == hevc);
        }
    }
    EXPECT_THROW(
        {
            const HEIC::File strict(HEIC::Path(scratch / "image.avif"));
            std::vector<HEIC::Tile> tiles;
            strict.GetItemCodedTiles(strict.GetPrimaryItemID(), tiles);
        },
        HEIC::Error);
}
