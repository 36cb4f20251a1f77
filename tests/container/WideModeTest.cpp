// The File under the wide mode: what opens, the tiles it gives (NAL length sizes, the grid's
// own reference), the queries of the wider image model, and the judgement of what can be
// converted under either rules.
#include <gtest/gtest.h>

#include <ISOBMFF/ISOBMFF.hpp>

#include "ContainerFixtures.hpp"
#include "container/CleanAperture.hpp"
#include "support/WideFixtures.hpp"

using namespace ContainerTest;
using namespace TessalumeTest;
using HEIC::ImageTransform;

namespace
{
    // Only wideMode changes here. The limits keep their defaults, so a test that needs a tighter
    // bound starts from this result and lowers one limit, as the overlay test does.
    HEIC::FileOptions Wide()
    {
        HEIC::FileOptions options;
        options.wideMode = true;
        return options;
    }

    // Relies on default-constructed options leaving wideMode off. The corpus test leans on the
    // same default when it opens a File with no options at all.
    HEIC::FileOptions Strict() { return HEIC::FileOptions(); }

    // Opens the writer's file under the options (each call a file of its own name).
    class WideFiles
    {
    public:
        // Writes the file anew on each call, then opens it from that path. An error from the
        // File's constructor passes through to the caller, which is what OpenError catches.
        // Leaving the options out means the wide mode, so strict opens have to be spelled out.
        HEIC::File Open(const HEICWriter& writer, const HEIC::FileOptions& options = Wide())
        {
            return HEIC::File(HEIC::Path(files.Write(writer, "file" + std::to_string(next++) + ".heic")), options);
        }
        // Gives the message of the exception that opening throws, or an empty string when the file
        // opens. The File itself is dropped at once, so this suits tests of opening alone;
        // refusals need a File that is kept.
        std::string OpenError(const HEICWriter& writer, const HEIC::FileOptions& options)
        {
            return ErrorOf([&] { Open(writer, options); });
        }

    private:
        Files files;
        // Goes up with each Open, so a later write does not replace a file that an earlier File of
        // the same test was opened from. One writer can thus be opened under both rules side by
        // side.
        unsigned next = 0;
    };

    // The common starting point: a 32x24 picture, 8-bit 4:2:0 unless told otherwise. Tests
    // override single fields afterwards, so a change of the defaults here reaches nearly all of
    // them.
    ImageFileOptions Small(PixelFormat format = PixelFormat::YUV420P)
    {
        ImageFileOptions options;
        options.width = 32;
        options.height = 24;
        options.format = format;
        return options;
    }

    // Lets expected sizes be written inline in case tables and compared whole, so that a swapped
    // width and height fails the comparison.
    HEIC::ImageSize Size(std::uint64_t width, std::uint64_t height)
    {
        HEIC::ImageSize size;
        size.width = width;
        size.height = height;
        return size;
    }
}

TEST(WideModeOpen, BrandsAndIrefUnderEitherRules)
{
    // An empty message stands for a file that opens; any other text must match the error exactly.
    struct Case
    {
        const char* name;
        std::string major;
        std::vector<std::string> compatible;
        bool iref;
        const char* strictMessage;
        const char* wideMessage;
    };
    // The strict rules look at the brands before the boxes: "mif1 alone" lacks its iref too, yet
    // the expected error is the one about HEVC. The comparison is case-sensitive as well, since
    // "HEIC" is turned down where "heic" passes. Every row opens in the wide mode.
    const Case cases[] = {
        {"phone brands", "heic", {"mif1", "heic"}, true, "", ""},
        {"no iref", "heic", {"mif1", "heic"}, false, "META.IREF box is missing", ""},
        {"heix, as cameras write", "heix", {"mif1", "heix"}, true, "File is not HEVC encoded", ""},
        {"heim", "heim", {}, true, "File is not HEVC encoded", ""},
        {"heis", "mif1", {"heis"}, true, "File is not HEVC encoded", ""},
        {"hevc", "hevc", {"msf1"}, true, "File is not HEVC encoded", ""},
        {"mif1 alone", "mif1", {"mif1"}, false, "File is not HEVC encoded", ""},
        {"msf1 alone", "msf1", {}, true, "File is not HEVC encoded", ""},
        // The item decides, whatever the brands say.
        {"avif brands", "avif", {"avif", "miaf"}, true, "File is not HEVC encoded", ""},
        {"an MP4 brand", "isom", {"mp41"}, true, "File is not HEVC encoded", ""},
        {"brands in capitals", "HEIC", {"MIF1", "HEIX"}, true, "File is not HEVC encoded", ""},
        {"no brands but the major", "abcd", {}, false, "File is not HEVC encoded", ""},
    };
    WideFiles files;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImageFileOptions options = Small();
        options.majorBrand = c.major;
        options.compatibleBrands = c.compatible;
        options.iref = c.iref;
        const ImageFile file = MakeImageFile(options);
        EXPECT_EQ(files.OpenError(file.writer, Strict()), c.strictMessage);
        EXPECT_EQ(files.OpenError(file.writer, Wide()), c.wideMessage);
    }
    // The other boxes stay required, in the same order, under the wide rules too.
    for (const char* box : {"iinf", "iloc", "iprp", "pitm", "ipco", "ipma"})
    {
        // Built afresh for each box, so that exactly one box is missing at a time and the error
        // cannot come from an earlier round.
        ImageFile file = MakeImageFile(Small());
        file.writer.omittedBoxes.insert(box);
        // Needed beside the comparison below, which would also hold if both rules opened the file
        // without an error.
        EXPECT_NE(files.OpenError(file.writer, Wide()), "") << box;
        EXPECT_EQ(files.OpenError(file.writer, Wide()), files.OpenError(file.writer, Strict())) << box;
    }
}

TEST(WideModeOpen, WithoutIrefTheReferenceQueriesFindNothing)
{
    WideFiles files;
    ImageFileOptions options = Small();
    options.iref = false;
    const HEIC::File file = files.Open(MakeImageFile(options).writer);
    // Item ID 0 is the answer for "none". The queries must give it, or an empty list, instead of
    // throwing when there is no iref to search.
    EXPECT_EQ(file.GetPrimaryThumbnailID(), 0u);
    EXPECT_TRUE(file.GetLinkedItemIDs(1).empty());
    EXPECT_TRUE(file.GetReferencedItemIDs(1, "dimg").empty());
    EXPECT_EQ(file.GetItemAlphaID(1), 0u);
    // An empty refusal means that the item can be converted. A plain coded image needs no
    // references, so the missing iref must not count against it.
    EXPECT_EQ(file.GetConversionRefusal(1), "");
    std::vector<HEIC::Tile> tiles;
    file.GetItemHEVCTiles(1, tiles);
    EXPECT_EQ(tiles.size(), 1u);
    // A copy keeps the rules it was opened under.
    const HEIC::File copy(file);
    // Both checks matter: the options must be carried over, and the copy must still answer
    // reference queries without an iref.
    EXPECT_TRUE(copy.GetOptions().wideMode);
    EXPECT_EQ(copy.GetPrimaryThumbnailID(), 0u);
}

// The length fields only frame the NAL units inside the item, so the stream handed out must not
// depend on their size. The 4-byte file read under the strict rules serves as the reference, and
// each size read in the wide mode is compared with it.
TEST(WideModeTiles, EveryNALLengthSizeGivesTheSameStream)
{
    WideFiles files;
    ImageFileOptions options = Small();
    // Kept this small because a 1-byte length field can describe a unit of at most 255 bytes. A
    // larger picture could produce a unit that does not fit, and the case of length size 1 could
    // then not be written.
    options.width = 16;
    options.height = 16;
    std::vector<HEIC::Tile> reference;
    files.Open(MakeImageFile(options).writer, Strict()).GetItemHEVCTiles(1, reference);
    // An assertion and not an expectation, since reference[0] is read in the loop below and would
    // be out of range on an empty vector.
    ASSERT_EQ(reference.size(), 1u);
    for (const unsigned lengthSize : {1u, 2u, 4u})
    {
        SCOPED_TRACE(lengthSize);
        options.lengthSize = lengthSize;
        const ImageFile made = MakeImageFile(options);
        const HEIC::File file = files.Open(made.writer);
        // Shows that the size was taken from the hvcC. Without this check a fixture that ignored
        // lengthSize would make the comparison of the streams pass for nothing.
        EXPECT_EQ(file.GetItemCodedFormat(1).nalLengthSize, lengthSize);
        std::vector<HEIC::Tile> tiles;
        file.GetItemHEVCTiles(1, tiles);
        ASSERT_EQ(tiles.size(), 1u);
        EXPECT_EQ(tiles[0].first, reference[0].first);
        EXPECT_EQ(tiles[0].second, reference[0].second);
        // The strict rules read 4-byte lengths whatever the hvcC says.
        if (lengthSize != 4)
        {
            // The strict File still opens. The mismatch shows up in two later places: as a refusal
            // for callers that ask first, and as an exception for those that go straight to the
            // tiles.
            const HEIC::File strict = files.Open(made.writer, Strict());
            EXPECT_EQ(strict.GetConversionRefusal(1),
                      "NAL length size of " + std::to_string(lengthSize) + " bytes needs the wider mode");
            EXPECT_NE(ErrorOf([&] { strict.GetItemHEVCTiles(1, tiles); }), "");
        }
    }
}

TEST(WideModeTiles, ShortLengthFieldsAreCheckedAgainstTheData)
{
    WideFiles files;
    ImageFileOptions options = Small();
    // With two bytes per length, {0, 9} announces 9 bytes. The cases below are written by hand for
    // this size and would mean something else under another.
    options.lengthSize = 2;
    struct Case
    {
        const char* name;
        Bytes data;
        const char* message;
    };
    // Traced by hand: {0, 9, 0x26, 1} promises 9 bytes where 2 remain. {0, 1, 0x26, 0} holds one
    // whole unit and then a single byte, too few for the next 2-byte length. Empty data fails as
    // well, so an image must hold at least one unit, and {0, 1, 0x26} shows that a unit of one
    // byte is enough.
    const Case cases[] = {
        {"a unit of length 0", {0, 0, 0x26}, "Invalid NAL unit"},
        {"a length past the end", {0, 9, 0x26, 1}, "Invalid NAL unit"},
        {"a length field cut short", {0, 1, 0x26, 0}, "Invalid NAL unit"},
        {"no data", {}, "Invalid NAL unit"},
        {"one unit of one byte", {0, 1, 0x26}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImageFile made = MakeImageFile(options);
        // Only the payload changes, the properties stay valid. The file therefore opens, and the
        // error has to come from splitting the data into units.
        made.writer.Item(1).data = c.data;
        const HEIC::File file = files.Open(made.writer);
        std::vector<HEIC::Tile> tiles;
        EXPECT_EQ(ErrorOf([&] { file.GetItemHEVCTiles(1, tiles); }), c.message);
    }
    // A length size of 3 is no HEVC one.
    {
        ImageFile made = MakeImageFile(Small());
        HVCCRecord record = MakeHVCCRecord(made.picture);
        // The record stores the size minus one, so 2 stands for 3 bytes. HEVC allows 1, 2 and 4,
        // which makes this a value that the field can hold but the format forbids.
        record.lengthSizeMinusOne = 2;
        // Counts on the fixture putting the hvcC first among the properties. The blocks below that
        // replace or erase property 0 depend on the same order.
        made.writer.properties[0] = HVCCBox(record);
        const HEIC::File file = files.Open(made.writer);
        std::vector<HEIC::Tile> tiles;
        EXPECT_EQ(ErrorOf([&] { file.GetItemHEVCTiles(1, tiles); }), "Invalid NAL length size");
        EXPECT_EQ(file.GetConversionRefusal(1), "NAL length size of 3 bytes: not a valid HEVC configuration");
    }
}

// Each block builds its own phone layout and spoils one thing in it. The strict rules tend to pass
// over the damage and give fewer tiles, while the wide mode must give every tile of the grid or
// throw, so that no picture comes out with a hole.
TEST(WideModeTiles, GridsGiveTheTilesOfTheirOwnReferenceOrFail)
{
    WideFiles files;
    PhoneLayoutOptions options;
    // 100x60 covered by 64x32 tiles needs two columns (128 >= 100) and two rows (64 >= 60), hence
    // the four tiles expected below. The last column and row are only partly used, so the output
    // size differs from the area of the tiles.
    options.width = 100;
    options.height = 60;
    options.tileWidth = 64;
    options.tileHeight = 32;
    options.thumbnail = false;
    {
        // Another reference from the grid comes first: the strict rules follow it, the wide
        // mode the "dimg" one.
        PhoneLayout phone = MakePhoneLayout(options);
        // Put at the front because position is the point: a reader that takes the grid's first
        // reference lands on the Exif item, one that searches by type finds the tiles.
        phone.writer.references.insert(phone.writer.references.begin(), ReferenceSpec{"cdsc", phone.gridID, {phone.exifID}});
        const HEIC::File wide = files.Open(phone.writer);
        const HEIC::GridLayout layout = wide.GetItemGridLayout(phone.gridID);
        EXPECT_EQ(layout.rows, 2u);
        EXPECT_EQ(layout.columns, 2u);
        EXPECT_EQ(layout.outputSize, Size(100, 60));
        EXPECT_EQ(layout.tileIDs, phone.tileIDs);
        std::vector<HEIC::Tile> tiles;
        wide.GetItemHEVCTiles(phone.gridID, tiles);
        EXPECT_EQ(tiles.size(), 4u);
        EXPECT_EQ(wide.GetConversionRefusal(phone.gridID), "");
        // The vector still holds the four tiles of the wide call. That it ends up empty shows both
        // that the strict rules found no tile and that the call replaces the old content instead
        // of adding to it.
        files.Open(phone.writer, Strict()).GetItemHEVCTiles(phone.gridID, tiles);
        EXPECT_TRUE(tiles.empty());
    }
    {
        // A tile without its hvcC: skipped by the strict rules, a failure in the wide mode.
        PhoneLayout phone = MakePhoneLayout(options);
        // Removes the first property association of the second tile, its hvcC. The assertion below
        // confirms that entry 2 of the associations is really that tile, since the index depends
        // on the order in which the fixture adds its items.
        phone.writer.associations[2].properties.erase(phone.writer.associations[2].properties.begin());
        ASSERT_EQ(phone.writer.associations[2].itemID, phone.tileIDs[1]);
        std::vector<HEIC::Tile> tiles;
        files.Open(phone.writer, Strict()).GetItemHEVCTiles(phone.gridID, tiles);
        EXPECT_EQ(tiles.size(), 3u);
        const HEIC::File wide = files.Open(phone.writer);
        // The tile query names the item at fault, whereas the refusal below describes the problem
        // in general terms. Both texts are part of what callers see, so each is fixed separately.
        EXPECT_EQ(ErrorOf([&] { wide.GetItemHEVCTiles(phone.gridID, tiles); }),
                  "HEVC image " + std::to_string(phone.tileIDs[1]) + " lacks its hvcC or ispe");
        EXPECT_EQ(wide.GetConversionRefusal(phone.gridID), "HEVC image without its configuration (hvcC)");
    }
    {
        // A tile of another codec.
        PhoneLayout phone = MakePhoneLayout(options);
        // Only the type is changed. The tile query fails because it deals in HEVC alone, the
        // refusal because the tiles of one grid must share a codec.
        phone.writer.Item(phone.tileIDs[2]).type = "av01";
        const HEIC::File wide = files.Open(phone.writer);
        std::vector<HEIC::Tile> tiles;
        EXPECT_EQ(ErrorOf([&] { wide.GetItemHEVCTiles(phone.gridID, tiles); }),
                  "Grid tile " + std::to_string(phone.tileIDs[2]) + " is not an HEVC image");
        EXPECT_EQ(wide.GetConversionRefusal(phone.gridID), "Tiles of different codecs: not supported");
    }
    {
        // Cells and tiles that do not match; a malformed record.
        PhoneLayout phone = MakePhoneLayout(options);
        // Six cells against the four tiles that the reference lists. The record itself is well
        // formed, so the mismatch can only be found by comparing the two.
        phone.writer.Item(phone.gridID).data = GridRecord(3, 2, 100, 60);
        EXPECT_EQ(files.Open(phone.writer).GetConversionRefusal(phone.gridID), "Grid of 3x2 cells has 4 tiles");
        // A grid record byte by byte: version 1, flags 0, rows and columns each stored minus one
        // (1 and 1 for 2x2), then 16-bit width 100 and height 60. All but the version fits the
        // layout, so the error can have no other cause.
        phone.writer.Item(phone.gridID).data = {1, 0, 1, 1, 0, 100, 0, 60};
        const HEIC::File wide = files.Open(phone.writer);
        EXPECT_EQ(wide.GetConversionRefusal(phone.gridID), "Malformed image grid: version 1 is not supported");
        // The same fault reaches callers in two ways: the refusal returns it as text, the layout
        // query throws it.
        EXPECT_EQ(ErrorOf([&] { wide.GetItemGridLayout(phone.gridID); }), "Malformed image grid: version 1 is not supported");
        // The strict rules never read the record.
        EXPECT_EQ(files.Open(phone.writer, Strict()).GetConversionRefusal(phone.gridID), "");
    }
}

// The wide mode applies crop, rotation and mirror one after the other in the order of the item's
// properties. The strict rules let rotation alone affect the size, hence the separate expected
// size for them.
TEST(WideModeImages, TransformsResolvedInTheirOrder)
{
    struct Case
    {
        const char* name;
        std::vector<Bytes> transforms;
        std::vector<ImageTransform::Kind> kinds;
        HEIC::ImageSize upright;
        HEIC::ImageSize strictUpright;
    };
    using Kind = ImageTransform::Kind;
    // The order shows in the sizes. A 60x40 crop followed by a quarter turn gives 40x60. With the
    // turn first, the image is already 48x64 and a 40x60 crop fits; applied to the unturned 64x48
    // it would lose height. In both rows the strict size is the turned 48x64 without the crop.
    const Case cases[] = {
        {"none", {}, {}, Size(64, 48), Size(64, 48)},
        {"a zero rotation is no transform", {IROTBox(0)}, {}, Size(64, 48), Size(64, 48)},
        {"clap", {CLAPBox(63, 1, 47, 1, -1, 2, -1, 2)}, {Kind::Crop}, Size(63, 47), Size(64, 48)},
        {"clap then a quarter turn", {CLAPBox(60, 1, 40, 1), IROTBox(1)}, {Kind::Crop, Kind::Rotate}, Size(40, 60), Size(48, 64)},
        {"a quarter turn then clap", {IROTBox(3), CLAPBox(40, 1, 60, 1)}, {Kind::Rotate, Kind::Crop}, Size(40, 60), Size(48, 64)},
        {"both mirrors", {IMIRBox(0), IMIRBox(1)}, {Kind::Mirror, Kind::Mirror}, Size(64, 48), Size(64, 48)},
        {"all three", {CLAPBox(32, 1, 16, 1), IROTBox(2), IMIRBox(1)}, {Kind::Crop, Kind::Rotate, Kind::Mirror}, Size(32, 16), Size(64, 48)},
    };
    WideFiles files;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImageFileOptions options = Small();
        options.width = 64;
        options.height = 48;
        options.transforms = c.transforms;
        const ImageFile made = MakeImageFile(options);
        const HEIC::File file = files.Open(made.writer);
        // Counts the properties as stored, the zero rotation included, while GetItemTransforms
        // leaves that one out. For that row the two counts are 1 and 0.
        EXPECT_EQ(file.GetItemTransformProperties(1).size(), c.transforms.size());
        const std::vector<ImageTransform> transforms = file.GetItemTransforms(1);
        // Stops the test when the lengths differ, since the loop below indexes both vectors with
        // one counter.
        ASSERT_EQ(transforms.size(), c.kinds.size());
        for (std::size_t i = 0; i < transforms.size(); ++i)
            EXPECT_EQ(transforms[i].kind, c.kinds[i]) << i;
        EXPECT_EQ(file.GetItemUprightSize(1), c.upright);
        EXPECT_EQ(files.Open(made.writer, Strict()).GetItemUprightSize(1), c.strictUpright);
        EXPECT_EQ(file.GetConversionRefusal(1), "");
    }

    // The details of each step.
    ImageFileOptions options = Small();
    options.width = 64;
    options.height = 48;
    // Two mirrors on different axes close the list, so that an implementation which sorted or
    // merged the steps would be noticed.
    options.transforms = {IROTBox(1), CLAPBox(40, 1, 60, 1, 2, 1, 0, 1), IMIRBox(1), IMIRBox(0)};
    const HEIC::File file = files.Open(MakeImageFile(options).writer);
    const std::vector<ImageTransform> steps = file.GetItemTransforms(1);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].quarterTurns, 1u);
    // Each step records the size it leaves behind, and the next one works from that: the crop
    // below is measured in the turned 48x64 image, not in the coded 64x48 one.
    EXPECT_EQ(steps[0].sizeAfter, Size(48, 64));
    // In the turned 48x64 image: 40 wide from (48 - 40) / 2 + 2, 60 high from 2.
    EXPECT_EQ(steps[1].crop.x, 6u);
    EXPECT_EQ(steps[1].crop.y, 2u);
    EXPECT_EQ(steps[1].crop.width, 40u);
    EXPECT_EQ(steps[1].crop.height, 60u);
    EXPECT_EQ(steps[2].axis, 1u);
    EXPECT_EQ(steps[3].axis, 0u);
    EXPECT_EQ(steps[3].sizeAfter, Size(40, 60));
    EXPECT_TRUE(file.GetItemCleanAperture(1));
    // With two mirrors present, the query for a single one gives the first in property order: axis
    // 1, not 0.
    EXPECT_EQ(file.GetItemMirror(1)->GetAxis(), 1);

    // A clean aperture outside the image leaves nothing to convert.
    options.transforms = {CLAPBox(10, 1, 10, 1, 100, 1, 0, 1)};
    // Opening succeeds all the same. The crop would start at (64 - 10) / 2 + 100 = 127, beyond the
    // width of 64, and this is noticed only when the transforms are worked out.
    const HEIC::File outside = files.Open(MakeImageFile(options).writer);
    EXPECT_EQ(outside.GetConversionRefusal(1), "Clean aperture lies outside the image");
    EXPECT_EQ(ErrorOf([&] { outside.GetItemUprightSize(1); }), "Clean aperture lies outside the image");
}

// Checks the arithmetic without a file. The aperture is centred in the image, shifted by its
// offsets, rounded to whole pixels and then cut to the image; a result with no pixels left is an
// error.
TEST(WideModeImages, CleanApertureRectangles)
{
    struct Case
    {
        // The order of the fields in the rows below: width, height, horizontal offset and vertical
        // offset, each as numerator and denominator. Only the offsets can be negative.
        HEIC::Container::ApertureFractions aperture;
        std::uint64_t x, y, width, height;
    };
    // In a 64x48 image.
    const Case cases[] = {
        {{64, 1, 48, 1, 0, 1, 0, 1}, 0, 0, 64, 48},
        {{62, 1, 46, 1, 0, 1, 0, 1}, 1, 1, 62, 46},
        // Half-pixel edges round up; offsets move the centre.
        {{63, 1, 47, 1, 0, 1, 0, 1}, 1, 1, 63, 47},
        {{63, 1, 47, 1, -1, 2, -1, 2}, 0, 0, 63, 47},
        {{61, 1, 45, 1, -3, 2, 1, 1}, 0, 3, 61, 45},
        // Fractional sizes round to the nearest pixel, halves up.
        {{21, 2, 45, 1, 0, 1, 0, 1}, 27, 2, 11, 45},
        {{41, 2, 61, 3, 1, 3, -2, 3}, 22, 13, 21, 20},
        // What lies outside the image is cut off.
        {{60, 1, 40, 1, -7, 1, -9, 2}, 0, 0, 55, 40},
        {{63, 1, 47, 1, 5, 1, 0, 1}, 6, 1, 58, 47},
        {{200, 1, 200, 1, 0, 1, 0, 1}, 0, 0, 64, 48},
        // Extreme fields neither overflow nor wrap.
        {{0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, INT32_MIN, 1, INT32_MAX, 0xFFFFFFFFu}, 0, 24, 32, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.aperture.widthN << "/" << c.aperture.widthD << " x " << c.aperture.heightN
                                        << "/" << c.aperture.heightD);
        const HEIC::PixelRectangle rectangle = HEIC::Container::CleanApertureRectangle(c.aperture, Size(64, 48));
        EXPECT_EQ(rectangle.x, c.x);
        EXPECT_EQ(rectangle.y, c.y);
        EXPECT_EQ(rectangle.width, c.width);
        EXPECT_EQ(rectangle.height, c.height);
    }
    // Three ways to end with nothing: a width of 0, a shift of -100 that puts the right edge at 32
    // + 5 - 100 = -63, and a width of 1/3 that rounds to 0.
    for (const HEIC::Container::ApertureFractions& empty :
         {HEIC::Container::ApertureFractions{0, 1, 10, 1, 0, 1, 0, 1}, HEIC::Container::ApertureFractions{10, 1, 10, 1, -100, 1, 0, 1},
          HEIC::Container::ApertureFractions{1, 3, 10, 1, 0, 1, 0, 1}})
        EXPECT_EQ(ErrorOf([&] { HEIC::Container::CleanApertureRectangle(empty, Size(64, 48)); }),
                  "Clean aperture lies outside the image");
    // A width of 2^33 does not fit in 32 bits and must be refused. The wording is left open here,
    // only the failure is required.
    EXPECT_NE(ErrorOf([&] { HEIC::Container::CleanApertureRectangle({10, 1, 10, 1, 0, 1, 0, 1}, Size(1ull << 33, 48)); }), "");
}

// An alpha plane is accepted under either of the two URNs. The second half breaks one link at a
// time and expects the answer 0, not an exception, because an image without a usable alpha plane
// is still an image.
TEST(WideModeImages, AlphaPlanesByEitherURN)
{
    WideFiles files;
    for (const char* urn : {AlphaURNHEVC, AlphaURNMPEGB})
    {
        SCOPED_TRACE(urn);
        ImageFileOptions options = Small();
        options.alpha = true;
        options.alphaURN = urn;
        const ImageFile made = MakeImageFile(options);
        const HEIC::File file = files.Open(made.writer);
        EXPECT_EQ(file.GetItemAlphaID(made.imageID), made.alphaID);
        // The link has one direction: the colour image has an alpha plane, the plane itself has
        // none.
        EXPECT_EQ(file.GetItemAlphaID(made.alphaID), 0u);
        EXPECT_EQ(file.GetItemAuxiliaryType(made.alphaID)->GetAuxType(), urn);
        // Chroma format 0 is monochrome. The pixel information beside it must therefore list one
        // channel, not three.
        EXPECT_EQ(file.GetItemCodedFormat(made.alphaID).chromaFormat, 0u);
        EXPECT_EQ(file.GetItemPixelInformation(made.alphaID)->GetBitsPerChannel(), (std::vector<std::uint8_t>{8}));
        // The strict rules convert the colour and leave the alpha plane alone.
        EXPECT_EQ(files.Open(made.writer, Strict()).GetConversionRefusal(made.imageID), "");
    }
    struct Case
    {
        const char* name;
        std::function<void(ImageFile&)> change;
    };
    // The changes address the alpha plane's parts by position: the auxC as the last property and
    // as the last association of the last item, and the link to the colour image as the last
    // reference. Anything the fixture appended after them would make the changes hit the wrong
    // entry.
    const Case notAlpha[] = {
        {"a depth map", [](ImageFile& f) { f.writer.properties[f.writer.properties.size() - 1] = AUXCBox("urn:mpeg:hevc:2015:auxid:2"); }},
        {"no auxC", [](ImageFile& f) { f.writer.associations.back().properties.pop_back(); }},
        {"another codec", [](ImageFile& f) { f.writer.Item(f.alphaID).type = "avc1"; }},
        {"a thumbnail reference", [](ImageFile& f) { f.writer.references.back().type = "thmb"; }},
        {"a reference to another item", [](ImageFile& f) { f.writer.references.back().toItemIDs = {7}; }},
    };
    for (const Case& c : notAlpha)
    {
        SCOPED_TRACE(c.name);
        ImageFileOptions options = Small();
        options.alpha = true;
        options.alphaSharesTransforms = false;
        ImageFile made = MakeImageFile(options);
        c.change(made);
        EXPECT_EQ(files.Open(made.writer).GetItemAlphaID(made.imageID), 0u);
    }
}

TEST(WideModeImages, OverlayLayoutAndItsBounds)
{
    WideFiles files;
    OverlayOptions options;
    options.fillRGBA = {0xFFFF, 0x8000, 0, 0x4000};
    // The canvas is 96x64. The layer at (-8, 4) begins left of it, the one at (90, 60) runs over
    // its right and bottom edges. Both are valid, so offsets must be read as signed and not
    // checked against the canvas.
    options.layers = {OverlayLayerSpec{32, 32, 1, {-8, 4}, false}, OverlayLayerSpec{16, 16, 2, {90, 60}, true}};
    const ImageFile made = MakeOverlayFile(options);
    const HEIC::File file = files.Open(made.writer);
    const HEIC::OverlayLayout layout = file.GetItemOverlayLayout(made.imageID);
    EXPECT_EQ(layout.fillRGBA, (std::array<std::uint16_t, 4>{0xFFFF, 0x8000, 0, 0x4000}));
    EXPECT_EQ(layout.canvasSize, Size(96, 64));
    ASSERT_EQ(layout.layers.size(), 2u);
    EXPECT_EQ(layout.layers[0].itemID, made.layerIDs[0]);
    EXPECT_EQ(layout.layers[0].x, -8);
    EXPECT_EQ(layout.layers[0].y, 4);
    EXPECT_EQ(layout.layers[1].x, 90);
    EXPECT_NE(file.GetItemAlphaID(made.layerIDs[1]), 0u);
    EXPECT_EQ(file.GetItemUprightSize(made.imageID), Size(96, 64));
    EXPECT_EQ(file.GetConversionRefusal(made.imageID), "");
    std::vector<HEIC::Tile> tiles;
    // An overlay has no coded data of its own, so an empty result is correct here and no error.
    // Its pictures are reached through the item IDs of the layers.
    file.GetItemHEVCTiles(made.imageID, tiles);
    EXPECT_TRUE(tiles.empty());
    EXPECT_EQ(files.Open(made.writer, Strict()).GetConversionRefusal(made.imageID), "Overlay images need the wider mode");

    // The limits of the File's options bound the layers and the canvas.
    HEIC::FileOptions few = Wide();
    // The limits do not stop the file from opening. They are applied when the conversion is
    // judged, so the same file can be opened under several of them.
    few.limits.maxOverlayLayers = 1;
    const HEIC::File bounded = files.Open(made.writer, few);
    EXPECT_EQ(bounded.GetConversionRefusal(made.imageID), "Overlay of 2 layers exceeds the limit of 1");
    HEIC::FileOptions small = Wide();
    // 96 * 64 is 6144 pixels, so this limit is short by exactly one and would catch a comparison
    // that is off by one in the lenient direction.
    small.limits.maxImageArea = 96 * 64 - 1;
    EXPECT_EQ(files.Open(made.writer, small).GetConversionRefusal(made.imageID),
              "Overlay canvas of 96x64 exceeds the limit of 6143 pixels");

    // Layers of what cannot be converted, and records that cannot be read.
    struct Case
    {
        const char* name;
        std::function<void(ImageFile&)> change;
        std::string refusal;
    };
    // The refusal of a layer becomes that of the overlay, word for word. In the short record, 14
    // of the 16 bytes are taken by version, flags, fill colour and canvas size. That leaves 2
    // bytes, while two layers need two 16-bit offsets each, 8 bytes in all.
    const Case cases[] = {
        {"an H.264 layer", [](ImageFile& f) { f.writer.Item(f.layerIDs[1]).type = "avc1"; }, "H.264-coded image: not supported"},
        {"an AV1 layer without its av1C", [](ImageFile& f) { f.writer.Item(f.layerIDs[1]).type = "av01"; }, "AV1 image without its configuration (av1C)"},
        {"a 12-bit layer", [](ImageFile& f) {
             // The configuration and the data are exchanged together so that they still describe
             // the same picture. The empty refusal shows that a layer may be deeper than 8 bits.
             const EncodedPicture deep = EncodeTestPattern(16, 16, PixelFormat::YUV420P12LE);
             f.writer.properties[0] = HVCCBox(deep);
             f.writer.Item(f.layerIDs[0]).data = deep.ItemData();
         }, ""},
        {"an overlay layer", [](ImageFile& f) { f.writer.Item(f.layerIDs[0]).type = "iovl"; }, "Overlay of overlays: not supported"},
        {"no layers", [](ImageFile& f) { f.writer.references.erase(f.writer.references.begin()); }, "Overlay without layers"},
        {"a record too short", [](ImageFile& f) { f.writer.Item(f.imageID).data.resize(16); },
         "Malformed image overlay: 2 layers need 8 bytes of offsets, but only 2 remain"},
        {"an Exif layer", [](ImageFile& f) { f.writer.Item(f.layerIDs[0]).type = "Exif"; }, "Item 2 is not an image (type 'Exif')"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new file for each case, since the changes edit the writer in place and would otherwise
        // add up.
        ImageFile changed = MakeOverlayFile(OverlayOptions());
        c.change(changed);
        EXPECT_EQ(files.Open(changed.writer).GetConversionRefusal(changed.imageID), c.refusal);
    }
}

TEST(WideModeJudgement, WhatEachRulesConvert)
{
    struct Case
    {
        const char* name;
        PixelFormat format;
        std::string strictRefusal;
    };
    // The strict rules test the depth before the chroma format: 12-bit monochrome and 10-bit 4:2:2
    // are both refused for their depth. The chroma messages therefore appear only on 8-bit
    // pictures.
    const Case cases[] = {
        {"8-bit 4:2:0", PixelFormat::YUV420P, ""},
        {"10-bit 4:2:0", PixelFormat::YUV420P10LE, "10-bit pictures need the wider mode"},
        {"12-bit 4:2:0", PixelFormat::YUV420P12LE, "12-bit pictures need the wider mode"},
        {"8-bit monochrome", PixelFormat::Gray, "Monochrome pictures need the wider mode"},
        {"12-bit monochrome", PixelFormat::Gray12LE, "12-bit pictures need the wider mode"},
        {"8-bit 4:2:2", PixelFormat::YUV422P, "4:2:2 pictures need the wider mode"},
        {"10-bit 4:2:2", PixelFormat::YUV422P10LE, "10-bit pictures need the wider mode"},
        {"8-bit 4:4:4", PixelFormat::YUV444P, "4:4:4 pictures need the wider mode"},
    };
    WideFiles files;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ImageFile made = MakeImageFile(Small(c.format));
        EXPECT_EQ(files.Open(made.writer, Strict()).GetConversionRefusal(1), c.strictRefusal);
        const HEIC::File wide = files.Open(made.writer);
        EXPECT_EQ(wide.GetConversionRefusal(1), "");
        const HEIC::CodedFormat format = wide.GetItemCodedFormat(1);
        EXPECT_EQ(format.chromaFormat, ChromaFormatIDC(c.format));
        EXPECT_EQ(format.lumaBitDepth, BitDepth(c.format));
    }

    // AV1 the wide mode takes, as far as its properties tell (its data is read only to convert it).
    const ImageFile av1 = MakeAV1File();
    // The brands stop this file before its item is looked at, which is why the AV1 refusal cannot
    // be seen under the strict rules here.
    EXPECT_EQ(files.OpenError(av1.writer, Strict()), "File is not HEVC encoded");
    EXPECT_EQ(files.Open(av1.writer).GetConversionRefusal(1), "");
    // The same AV1 item under brands that the strict rules accept. The file now opens, and the
    // refusal comes from the type of the item.
    HEICWriter heicAV1 = av1.writer;
    heicAV1.majorBrand = "heic";
    heicAV1.compatibleBrands = {"mif1", "heic"};
    EXPECT_EQ(files.Open(heicAV1, Strict()).GetConversionRefusal(1), "AV1-coded image: not supported");
    struct Other
    {
        const char* type;
        std::string refusal;
    };
    // Known types get a name in the message and unknown ones are quoted. "mime" is a known type
    // that is no image, so it gets a different message from the unknown "abcd".
    for (const Other& other : {Other{"avc1", "H.264-coded image: not supported"}, Other{"jpeg", "JPEG-coded image: not supported"},
                               Other{"j2k1", "JPEG 2000-coded image: not supported"}, Other{"vvc1", "VVC-coded image: not supported"},
                               Other{"unci", "Uncompressed image: not supported"}, Other{"iden", "Identity-derived image: not supported"},
                               Other{"mime", "Item 1 is not an image (type 'mime')"}, Other{"abcd", "Image of type 'abcd': not supported"}})
    {
        // Copied for each type so that heicAV1 stays an AV1 file, as the check after the loop
        // still opens it.
        HEICWriter writer = heicAV1;
        writer.Item(1).type = other.type;
        EXPECT_EQ(files.Open(writer).GetConversionRefusal(1), other.refusal) << other.type;
    }
    // An unknown ID is answered with a refusal, not an exception, so callers can ask about any
    // number.
    EXPECT_EQ(files.Open(heicAV1).GetConversionRefusal(9), "No item 9 in the file");

    ImageFile deep = MakeImageFile(Small());
    HVCCRecord record = MakeHVCCRecord(deep.picture);
    // Only the record claims 14 bits, the coded data is still the 8-bit picture. The judgement
    // thus rests on the hvcC. Both rules give the same text, since there is no point in suggesting
    // the wider mode for a depth that it does not take either.
    record.sequence.bitDepthLuma = 14;
    deep.writer.properties[0] = HVCCBox(record);
    EXPECT_EQ(files.Open(deep.writer).GetConversionRefusal(1), "14-bit pictures: not supported");
    EXPECT_EQ(files.Open(deep.writer, Strict()).GetConversionRefusal(1), "14-bit pictures: not supported");

    ImageFile bare = MakeImageFile(Small());
    // Keeps the hvcC and drops everything after it, the ispe included.
    bare.writer.associations[0].properties = {bare.writer.associations[0].properties[0]};
    EXPECT_EQ(files.Open(bare.writer).GetConversionRefusal(1), "Image without its size (ispe)");
    // Now both are missing and the message changes, which fixes the order: the configuration is
    // checked before the size.
    bare.writer.associations[0].properties.clear();
    EXPECT_EQ(files.Open(bare.writer).GetConversionRefusal(1), "HEVC image without its configuration (hvcC)");
}

TEST(WideModeJudgement, GridsOfMixedFormatsAndDeepGrids)
{
    WideFiles files;
    PhoneLayoutOptions options;
    options.width = 100;
    options.height = 60;
    options.tileWidth = 64;
    options.tileHeight = 32;
    options.thumbnail = false;
    options.format = PixelFormat::YUV420P10LE;
    // The blocks below work on copies of this layout, so that their edits do not meet. Only the
    // last check changes it directly and has to stay last.
    PhoneLayout phone = MakePhoneLayout(options);
    EXPECT_EQ(files.Open(phone.writer, Strict()).GetConversionRefusal(phone.gridID), "10-bit pictures need the wider mode");
    EXPECT_EQ(files.Open(phone.writer).GetConversionRefusal(phone.gridID), "");
    EXPECT_EQ(files.Open(phone.writer).GetItemCodedFormat(phone.gridID).lumaBitDepth, 10u);
    {
        // The strict rules take the format of the first coded tile, past references to others.
        PhoneLayout other = phone;
        // The Exif item now stands before the four tiles in the grid's own reference. The strict
        // rules step over it to find a coded tile, while the wide mode counts five entries for
        // four cells.
        other.writer.references[0].toItemIDs.insert(other.writer.references[0].toItemIDs.begin(), other.exifID);
        EXPECT_EQ(files.Open(other.writer, Strict()).GetItemCodedFormat(other.gridID).lumaBitDepth, 10u);
        EXPECT_EQ(files.Open(other.writer, Strict()).GetConversionRefusal(other.gridID), "10-bit pictures need the wider mode");
        EXPECT_EQ(files.Open(other.writer).GetConversionRefusal(other.gridID), "Grid of 2x2 cells has 5 tiles");
        // Dropping the last tile brings the count back to four, so the check of the count passes
        // and the one of the item types is reached.
        other.writer.references[0].toItemIDs.pop_back();
        EXPECT_EQ(files.Open(other.writer).GetConversionRefusal(other.gridID),
                  "Item " + std::to_string(other.exifID) + " is not an image (type 'Exif')");
    }
    {
        // An alpha plane for the whole grid.
        PhoneLayout alpha = phone;
        // One 100x60 picture that covers the output of the grid, not one plane per tile. The link
        // is made to the grid item, so the alpha query has to be asked about the grid.
        const std::uint32_t alphaID =
            AddAlphaImage(alpha.writer, alpha.gridID, EncodeTestPattern(100, 60, PixelFormat::Gray10LE), AlphaURNMPEGB, PixelFormat::Gray10LE);
        const HEIC::File file = files.Open(alpha.writer);
        EXPECT_EQ(file.GetItemAlphaID(alpha.gridID), alphaID);
        EXPECT_EQ(file.GetItemCodedFormat(alphaID).lumaBitDepth, 10u);
        EXPECT_EQ(file.GetItemPixelInformation(alphaID)->GetBitsPerChannel(), (std::vector<std::uint8_t>{10}));
        EXPECT_EQ(file.GetConversionRefusal(alpha.gridID), "");
    }
    // One tile of another depth.
    const EncodedPicture eight = EncodeTestPattern(64, 32);
    const std::uint16_t hvcc = phone.writer.AddProperty(HVCCBox(eight));
    // Points the second tile at an 8-bit configuration and leaves its size and data alone. One
    // tile that differs from the others is enough for a refusal, even though each depth on its own
    // can be converted.
    phone.writer.associations[2].properties[0].first = hvcc;
    EXPECT_EQ(files.Open(phone.writer).GetConversionRefusal(phone.gridID), "Tiles of different sample formats: not supported");
}

// Runs both rules over real files and compares them with fixed expectations. The files are looked
// up one by one, so an incomplete corpus narrows the test instead of failing it.
TEST(WideModeCorpus, EveryHEVCFileOfTheCorpusCanBeConverted)
{
    if (CorpusDirectory().empty())
        GTEST_SKIP() << "no corpus";
    struct Case
    {
        const char* name;
        const char* type;
        HEIC::ImageSize upright;
        bool alpha;
        std::string strict;  // the strict File's open error, or the strict refusal
    };
    // A missing iref ends the strict open, so those rows show that message whatever else the
    // strict rules might refuse about the picture. An empty string means that both rules convert
    // the file.
    const Case cases[] = {
        {"L_12__29x100.heif", "hvc1", Size(29, 100), false, "META.IREF box is missing"},
        {"L_8__128x128.heif", "hvc1", Size(128, 128), false, "META.IREF box is missing"},
        {"L_exif_xmp_iptc.heic", "hvc1", Size(64, 64), false, "Monochrome pictures need the wider mode"},
        {"RGBA_10__29x100.heif", "grid", Size(29, 100), true, "10-bit pictures need the wider mode"},
        {"RGB_10__128x128.heif", "hvc1", Size(128, 128), false, "META.IREF box is missing"},
        {"RGB_8__128x128.heif", "hvc1", Size(128, 128), false, "META.IREF box is missing"},
        {"RGB_8__29x100.heif", "grid", Size(29, 100), false, ""},
        {"RGB_8_chroma444.heif", "hvc1", Size(29, 100), false, "META.IREF box is missing"},
        {"alpha_1440x960.heic", "iovl", Size(1440, 960), false, "Overlay images need the wider mode"},
        {"autumn_1440x960.heic", "hvc1", Size(1440, 960), false, ""},
        {"bird_burst.heic", "hvc1", Size(1280, 720), false, ""},
        {"example.heic", "hvc1", Size(1280, 854), false, ""},
        {"grid_960x640.heic", "grid", Size(960, 640), false, ""},
        {"lights_1440x960.heic", "hvc1", Size(1440, 960), false, ""},
        {"overlay_1000x680.heic", "iovl", Size(1000, 680), false, "Overlay images need the wider mode"},
        {"rainbow-451x461.heic", "hvc1", Size(451, 461), false, ""},
        {"random_collection_1440x960.heic", "hvc1", Size(1440, 960), false, ""},
        {"spatial_photo.heic", "grid", Size(2560, 2560), false, ""},
        {"with-alpha-512x512.heic", "hvc1", Size(512, 512), true, ""},
        {"zPug_3.heic", "hvc1", Size(64, 64), false, "Monochrome pictures need the wider mode"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = CorpusFile(c.name);
        // Skips the file without a word, so a passing run does not prove that each row was
        // checked.
        if (path.empty())
            continue;
        const HEIC::File file{HEIC::Path(path), Wide()};
        const unsigned int primary = file.GetPrimaryItemID();
        EXPECT_EQ(file.GetItemType(primary), c.type);
        EXPECT_EQ(file.GetConversionRefusal(primary), "");
        EXPECT_EQ(file.GetItemUprightSize(primary), c.upright);
        EXPECT_EQ(file.GetItemAlphaID(primary) != 0, c.alpha);
        // Folds two outcomes into one string. If opening fails, ErrorOf gives that message; if it
        // succeeds, the refusal is thrown as an exception and comes back the same way. An empty
        // refusal gives an empty message, which reads as "convertible".
        const std::string strict = ErrorOf([&] {
            const HEIC::File strictFile{HEIC::Path(path)};
            throw std::runtime_error(strictFile.GetConversionRefusal(strictFile.GetPrimaryItemID()));
        });
        EXPECT_EQ(strict, c.strict);
        if (std::string(c.type) != "iovl")
        {
            // Overlays are kept out because they have no tiles of their own. For them each layer
            // is judged as a separate item instead.
            std::vector<HEIC::Tile> tiles;
            file.GetItemHEVCTiles(primary, tiles);
            EXPECT_FALSE(tiles.empty());
        }
        else
            for (const HEIC::OverlayLayer& layer : file.GetItemOverlayLayout(primary).layers)
                EXPECT_EQ(file.GetConversionRefusal(layer.itemID), "") << layer.itemID;
    }
    // The clean aperture that the strict rules ignore.
    if (const std::string path = CorpusFile("rainbow-451x461.heic"); !path.empty())
    {
        // The table expects 451x461 for this file in the wide mode. Here the crop is not applied,
        // so each side is one pixel longer.
        EXPECT_EQ(HEIC::File(HEIC::Path(path)).GetItemUprightSize(1), Size(452, 462));
    }
}
