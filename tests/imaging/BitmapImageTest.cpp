/*
 * Checks how a bitmap places tiles, refuses bad input, copies and rotates itself, and how the
 * lower-level canvas gives up finished rows. Expected pixels come from slow reference loops or
 * from short tables written out by hand, so the block-wise code is compared with something
 * simpler. Tests in the BitmapImageTaskLog suite run the operation through RunInTask, which hands
 * back the log lines and the error text; the BitmapImage suite calls it directly and looks at
 * sizes, pixels and exceptions. Loops over case tables build a new bitmap for each case, so one
 * case cannot influence the next.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/BitmapImage.hpp"
#include "Tessalume/Limits.hpp"
#include "imaging/Canvas.hpp"
#include "imaging/ImagingTestHelpers.hpp"

using HEIC::BitmapImage;
using HEIC::ImageSize;
using HEIC::Tile;
using ImagingTest::NumberedPixels;
using ImagingTest::RunInTask;

namespace
{
    // 2^64 - 1. It is divisible by 3, which the overflow cases use: (MaxUInt64 / 3 + 1) * 3 is
    // 2^64 + 2 and wraps to 2.
    constexpr std::uint64_t MaxUInt64 = std::numeric_limits<std::uint64_t>::max();

    // Tile i carries the tag i + 1, so a pixel shows which tile it came from and no tag is 0 as
    // long as there are fewer than 256 tiles. HasZeroPixel needs that to tell a gap from tile
    // data.
    std::vector<Tile> NumberedTiles(ImageSize tileSize, std::size_t count)
    {
        std::vector<Tile> tiles;
        for (std::size_t i = 0; i < count; ++i)
        {
            tiles.emplace_back(tileSize, NumberedPixels(tileSize, static_cast<std::uint8_t>(i + 1)));
        }
        return tiles;
    }

    // Straightforward placement, pixel by pixel, to compare the bitmap's block copies with.
    std::vector<std::uint8_t> ReferencePlacement(ImageSize canvas, const std::vector<Tile>& tiles)
    {
        // The byte count is not checked for overflow here, so this helper suits only canvases of
        // ordinary size. The zero fill stands for the places no tile reaches.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(3 * canvas.width * canvas.height), 0);
        std::uint64_t cursorX = 0;
        std::uint64_t cursorY = 0;
        for (const Tile& tile : tiles)
        {
            for (std::uint64_t ty = 0; ty < tile.first.height; ++ty)
            {
                for (std::uint64_t tx = 0; tx < tile.first.width; ++tx)
                {
                    const std::uint64_t x = cursorX + tx;
                    const std::uint64_t y = cursorY + ty;
                    // Pixels past the right or bottom edge are skipped one at a time. Without the
                    // test on x, a cut tile would spill into the start of the next row instead of
                    // leaving the buffer.
                    if (x < canvas.width && y < canvas.height)
                    {
                        std::memcpy(&pixels[3 * (y * canvas.width + x)], &tile.second[3 * (ty * tile.first.width + tx)], 3);
                    }
                }
            }
            // The cursor moves by the full tile width even when the tile was cut. On a 1000-wide
            // canvas with 512-wide tiles it goes 0, 512, 1024; 1024 is past the edge, so the third
            // tile starts at 0 in the next row.
            cursorX += tile.first.width;
            if (cursorX >= canvas.width)
            {
                cursorX = 0;
                cursorY += tile.first.height;
            }
        }
        return pixels;
    }

    // The expected log text gives the whole tile size and the position of its top left corner, not
    // the part that fits on the canvas.
    std::string TileLine(ImageSize tile, std::uint64_t x, std::uint64_t y)
    {
        return "Writing tile (" + std::to_string(tile.width) + "x" + std::to_string(tile.height) + ") at " + std::to_string(x) + "," + std::to_string(y);
    }

    // Finds a pixel whose three bytes are all 0. A single zero byte does not count, since only a
    // whole zero pixel shows that no numbered tile was written there.
    bool HasZeroPixel(const std::vector<std::uint8_t>& pixels)
    {
        // Adding 2 to the index, rather than subtracting 2 from the size, keeps an empty buffer
        // from wrapping the unsigned bound to a huge value.
        for (std::size_t i = 0; i + 2 < pixels.size(); i += 3)
        {
            if (pixels[i] == 0 && pixels[i + 1] == 0 && pixels[i + 2] == 0)
            {
                return true;
            }
        }
        return false;
    }
}

TEST(BitmapImage, DefaultIsEmpty)
{
    const BitmapImage bitmap;
    EXPECT_EQ(bitmap.GetDimensions(), (ImageSize{0, 0}));
    EXPECT_TRUE(bitmap.GetData().empty());
}

TEST(BitmapImage, NewCanvasIsZeroFilled)
{
    const BitmapImage bitmap(ImageSize{2, 2});
    EXPECT_EQ(bitmap.GetDimensions(), (ImageSize{2, 2}));
    EXPECT_EQ(bitmap.GetData(), std::vector<std::uint8_t>(12, 0));
}

TEST(BitmapImage, CanvasWithOneSideZeroHoldsNoPixels)
{
    // The size limit concerns the pixel count, so a side of 2^64 - 1 is acceptable when the other
    // side is 0. A check on single sides would wrongly refuse this canvas.
    const BitmapImage wide(ImageSize{MaxUInt64, 0});
    EXPECT_TRUE(wide.GetData().empty());
    const BitmapImage tall(ImageSize{0, 1u << 20});
    EXPECT_TRUE(tall.GetData().empty());
}

TEST(BitmapImage, RefusesSizesThatCannotBeRepresentedOrAreTooLarge)
{
    // Unchecked products would let some of these through: 2^32 x 2^32 gives 0, and three times
    // (MaxUInt64 / 3 + 1) gives 2. The last entry exceeds the area limit with two moderate sides,
    // so the check cannot rest on one side being extreme.
    const ImageSize cases[] = {
        {MaxUInt64, 2},                              // width x height wraps
        {1ull << 32, 1ull << 32},                    // width x height wraps to 0
        {1ull << 62, 1},                             // 3 x area wraps
        {MaxUInt64 / 3 + 1, 1},                      // 3 x area wraps just past the limit
        {HEIC::Limits::MaxImageArea + 1, 1},         // one pixel over the area limit
        {65536, HEIC::Limits::MaxImageArea / 65536 + 1},
    };
    for (const ImageSize& size : cases)
    {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        try
        {
            BitmapImage bitmap(size);
            // Reached only when the constructor returned normally. The message is compared in the
            // handler because the exception type alone would not tell this refusal from another
            // runtime error.
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Bitmap size too large");
        }
    }
}

TEST(BitmapImage, CopiesAreIndependent)
{
    BitmapImage source(ImageSize{2, 1});
    BitmapImage copy(source);
    // Writing to the copy must leave the source at zero; a buffer shared between the two would
    // show the new pixels in both.
    copy.WriteTiles({Tile{ImageSize{2, 1}, {1, 2, 3, 4, 5, 6}}});
    EXPECT_EQ(source.GetData(), std::vector<std::uint8_t>(6, 0));
    EXPECT_EQ(copy.GetData(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));

    BitmapImage assigned;
    assigned = copy;
    // Here the source of the assignment changes afterwards, the reverse of the check above. The
    // assigned bitmap has to keep the order from before the rotation.
    copy.Rotate180DegreesCW();
    EXPECT_EQ(assigned.GetData(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));

    // The reference names the same object, so the next line is a self-assignment. An assignment
    // that cleared its target before copying would lose the pixels.
    const BitmapImage& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.GetData(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

// ---- tile placement ----

namespace
{
    // One canvas with equal tiles and the outcome expected for it.
    struct PlacementCase
    {
        const char* name;
        ImageSize canvas;
        ImageSize tile;
        std::size_t tileCount;
        // Top left corners in tile order, one per tile, including tiles that lie wholly outside
        // the canvas, because those are logged too.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> positions;
        // True when the tiles reach every canvas pixel, which lets the test demand that no zero
        // pixel is left.
        bool fullyCovered;
    };

    // The widths sit on both sides of the row break: at 1024 the cursor reaches the edge after two
    // 512-wide tiles and a new row begins, while at 1025 it is still inside, so a third tile
    // starts at 1024 and contributes one column. On the empty canvas each tile begins a new row,
    // hence 0,0 and then 0,2.
    const PlacementCase placementCases[] = {
        {"1000x600 grid of 512x512, cut right and bottom", {1000, 600}, {512, 512}, 4, {{0, 0}, {512, 0}, {0, 512}, {512, 512}}, true},
        {"1024 wide: two tiles a row", {1024, 8}, {512, 4}, 4, {{0, 0}, {512, 0}, {0, 4}, {512, 4}}, true},
        {"1025 wide: three tiles a row, the third one column", {1025, 8}, {512, 4}, 6, {{0, 0}, {512, 0}, {1024, 0}, {0, 4}, {512, 4}, {1024, 4}}, true},
        {"tiles below the bottom edge are logged, not copied", {4, 2}, {2, 2}, 4, {{0, 0}, {2, 0}, {0, 2}, {2, 2}}, true},
        {"too few tiles leave the rest zero", {5, 5}, {2, 2}, 4, {{0, 0}, {2, 0}, {4, 0}, {0, 2}}, false},
        {"tile larger than the canvas", {3, 2}, {8, 8}, 1, {{0, 0}}, true},
        {"single tile of the canvas size", {7, 3}, {7, 3}, 1, {{0, 0}}, true},
        {"one-pixel tiles", {2, 2}, {1, 1}, 4, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, true},
        {"empty canvas still logs", {0, 0}, {2, 2}, 2, {{0, 0}, {0, 2}}, false},
    };
}

TEST(BitmapImageTaskLog, PlacesTilesInGridOrder)
{
    for (const PlacementCase& c : placementCases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<Tile> tiles = NumberedTiles(c.tile, c.tileCount);
        BitmapImage bitmap(c.canvas);
        const auto run = RunInTask([&] { bitmap.WriteTiles(tiles); });
        // An assertion rather than an expectation: it leaves the whole test at the first case that
        // throws, since the log and pixels of a failed write would only add noise.
        ASSERT_EQ(run.ErrorMessage(), "");

        std::vector<std::string> expectedLines;
        for (const auto& position : c.positions)
        {
            expectedLines.push_back(TileLine(c.tile, position.first, position.second));
        }
        EXPECT_EQ(run.lines, expectedLines);
        EXPECT_EQ(bitmap.GetDimensions(), c.canvas);
        EXPECT_TRUE(bitmap.GetData() == ReferencePlacement(c.canvas, tiles));
        // Partly covered canvases need no extra check, as the reference comparison already
        // requires zeros in the gaps. For covered ones this also guards against the reference and
        // the bitmap missing the same pixels.
        if (c.fullyCovered)
        {
            EXPECT_FALSE(HasZeroPixel(bitmap.GetData()));
        }
    }
}

TEST(BitmapImage, CutTilesKeepTheColumnsAndRowsThatFit)
{
    // 1000x600 from 512x512 tiles: the right tiles give 488 columns, the bottom ones 88 rows.
    const std::vector<Tile> tiles = NumberedTiles({512, 512}, 4);
    // The canvas is 1000 pixels wide, and the row length of 1000 in pixelAt below must match it.
    BitmapImage bitmap(ImageSize{1000, 600});
    bitmap.WriteTiles(tiles);
    const std::vector<std::uint8_t>& pixels = bitmap.GetData();
    // Copies the three bytes of one pixel out of the canvas. For (999, 599) the first byte is 3 *
    // (599 * 1000 + 999) = 1799997, so the end pointer falls exactly at the end of the 1800000
    // bytes.
    auto pixelAt = [&](std::uint64_t x, std::uint64_t y) { return std::vector<std::uint8_t>(&pixels[3 * (y * 1000 + x)], &pixels[3 * (y * 1000 + x)] + 3); };
    // Spells out the pattern expected from NumberedPixels: the tag, then column and row modulo
    // 251, each plus 1. With 512-pixel tiles the pattern repeats, so column 487 gives 1 + 236 =
    // 237.
    auto tilePixel = [](std::uint8_t tag, std::uint64_t x, std::uint64_t y) {
        return std::vector<std::uint8_t>{tag, static_cast<std::uint8_t>(1 + x % 251), static_cast<std::uint8_t>(1 + y % 251)};
    };
    // Canvas column 999 minus the tile's start at 512 is tile column 487; in the same way canvas
    // row 599 is tile row 87 in the checks below.
    EXPECT_EQ(pixelAt(999, 0), tilePixel(2, 487, 0));    // last column: tile 2, column 487
    EXPECT_EQ(pixelAt(511, 511), tilePixel(1, 511, 511));
    EXPECT_EQ(pixelAt(512, 511), tilePixel(2, 0, 511));
    EXPECT_EQ(pixelAt(0, 599), tilePixel(3, 0, 87));     // last row: tile 3, row 87
    EXPECT_EQ(pixelAt(999, 599), tilePixel(4, 487, 87));
}

TEST(BitmapImageTaskLog, RejectedTilesChangeNothingAndLogNothing)
{
    struct RejectCase
    {
        const char* name;
        std::vector<Tile> tiles;
        const char* message;
    };
    const ImageSize full{4, 4};
    const std::vector<std::uint8_t> fullData = NumberedPixels(full, 9);
    // 47 bytes where a 4x4 tile needs 48, the smallest possible shortage.
    const std::vector<std::uint8_t> shortData(fullData.begin(), fullData.end() - 1);
    // Several cases put valid tiles before the bad one, so checking while copying would already
    // have changed the canvas. In the third case the first tile is short of data, yet the size
    // message is expected: all sizes are compared before any data length. In the last case 3 *
    // width * height wraps to 6, which the 16 bytes given would satisfy if the product were not
    // checked.
    const RejectCase cases[] = {
        {"second tile one row shorter", {Tile{full, fullData}, Tile{{4, 3}, NumberedPixels({4, 3}, 2)}}, "Invalid tile size"},
        {"last tile narrower", {Tile{full, fullData}, Tile{full, fullData}, Tile{{3, 4}, NumberedPixels({3, 4}, 2)}}, "Invalid tile size"},
        {"size mismatch comes before data checks", {Tile{full, shortData}, Tile{{4, 3}, {}}}, "Invalid tile size"},
        {"first tile one byte short", {Tile{full, shortData}, Tile{full, fullData}}, "Invalid tile data size"},
        {"last tile one byte short", {Tile{full, fullData}, Tile{full, fullData}, Tile{full, shortData}}, "Invalid tile data size"},
        {"tile without data", {Tile{full, {}}}, "Invalid tile data size"},
        {"tile size whose byte count wraps", {Tile{{1ull << 63, 2}, {}}}, "Invalid tile data size"},
        {"tile size whose byte count wraps to a small number", {Tile{{(MaxUInt64 / 3) + 1, 3}, std::vector<std::uint8_t>(16)}}, "Invalid tile data size"},
    };
    for (const RejectCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BitmapImage bitmap(ImageSize{8, 8});
        // The canvas starts with tag 5, which differs from the tags of the rejected tiles, so even
        // a partial write would show in the comparison with the saved bytes.
        bitmap.WriteTiles({Tile{{8, 8}, NumberedPixels({8, 8}, 5)}});
        const std::vector<std::uint8_t> before = bitmap.GetData();
        const auto run = RunInTask([&] { bitmap.WriteTiles(c.tiles); });
        EXPECT_EQ(run.ErrorMessage(), c.message);
        EXPECT_TRUE(run.lines.empty());
        EXPECT_TRUE(bitmap.GetData() == before);
    }
}

TEST(BitmapImage, LongerTileBuffersAreReadOnlyAsFarAsTheirSize)
{
    std::vector<std::uint8_t> data = NumberedPixels({2, 1}, 3);
    // The buffer now has 7 bytes for a tile that needs 6. Extra bytes are accepted, and the 77
    // must not appear in the canvas.
    data.push_back(77);
    BitmapImage bitmap(ImageSize{2, 1});
    bitmap.WriteTiles({Tile{{2, 1}, data}});
    EXPECT_EQ(bitmap.GetData(), NumberedPixels({2, 1}, 3));
}

TEST(BitmapImageTaskLog, EmptyTileListDoesNothing)
{
    BitmapImage bitmap(ImageSize{2, 2});
    const auto run = RunInTask([&] { bitmap.WriteTiles({}); });
    EXPECT_EQ(run.ErrorMessage(), "");
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(bitmap.GetData(), std::vector<std::uint8_t>(12, 0));
}

TEST(BitmapImageTaskLog, AbsurdTileSizesFinishWithoutWriting)
{
    // Sizes whose byte count is zero pass the data check; the cursor must neither wrap back
    // onto the canvas nor walk rows one by one.
    struct AbsurdCase
    {
        ImageSize tile;
        std::vector<std::string> lines;
    };
    // A tile of width 0 never moves the cursor to the right, so both are logged at 0,0. A tile of
    // width 2^64 - 1 passes the right edge at once, but its height of 0 moves the next row down by
    // nothing, so the second one also lands at 0,0.
    const AbsurdCase cases[] = {
        {{0, MaxUInt64}, {TileLine({0, MaxUInt64}, 0, 0), TileLine({0, MaxUInt64}, 0, 0)}},
        {{MaxUInt64, 0}, {TileLine({MaxUInt64, 0}, 0, 0), TileLine({MaxUInt64, 0}, 0, 0)}},
    };
    for (const AbsurdCase& c : cases)
    {
        BitmapImage bitmap(ImageSize{4, 4});
        const auto run = RunInTask([&] { bitmap.WriteTiles({Tile{c.tile, {}}, Tile{c.tile, {}}}); });
        EXPECT_EQ(run.ErrorMessage(), "");
        EXPECT_EQ(run.lines, c.lines);
        EXPECT_EQ(bitmap.GetData(), std::vector<std::uint8_t>(48, 0));
    }
    // On a canvas without width every tile starts a new row; the cursor stops at the largest
    // value instead of wrapping around.
    BitmapImage bitmap(ImageSize{0, 4});
    // The second tile starts at row 2^64 - 1. Plain addition would put the third at 2^64 - 2,
    // whereas the expected log repeats the largest value.
    const auto run = RunInTask([&] { bitmap.WriteTiles({Tile{{0, MaxUInt64}, {}}, Tile{{0, MaxUInt64}, {}}, Tile{{0, MaxUInt64}, {}}}); });
    EXPECT_EQ(run.ErrorMessage(), "");
    EXPECT_EQ(run.lines, (std::vector<std::string>{TileLine({0, MaxUInt64}, 0, 0), TileLine({0, MaxUInt64}, 0, MaxUInt64), TileLine({0, MaxUInt64}, 0, MaxUInt64)}));
}

// ---- rotations ----

namespace
{
    // The 3x2 image with rows (a b c) and (d e f); each letter is one 3-byte pixel.
    std::vector<std::uint8_t> Letters(const std::string& letters)
    {
        std::vector<std::uint8_t> pixels;
        for (char letter : letters)
        {
            // The three bytes of a pixel all differ, for example 98, 1 and 226 for 'b'. A rotation
            // that reversed bytes instead of whole pixels would therefore be noticed.
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(letter), static_cast<std::uint8_t>(letter - 'a'), static_cast<std::uint8_t>(0x80 | letter)});
        }
        return pixels;
    }

    BitmapImage LetterBitmap()
    {
        BitmapImage bitmap(ImageSize{3, 2});
        bitmap.WriteTiles({Tile{{3, 2}, Letters("abcdef")}});
        return bitmap;
    }

    // The two escaped bytes are the degree sign in UTF-8. The 270 degree rotations are expected to
    // log this same line, as the table below shows.
    const std::string Rotated90 = "Rotating bitmap data by 90\xC2\xB0";
    const std::string Rotated180 = "Rotating bitmap data by 180\xC2\xB0";

    struct RotationCase
    {
        const char* name;
        void (BitmapImage::*rotate)();
        ImageSize size;
        const char* rows;  // letters of the result, row by row
        // Points to one of the two strings above, which live as long as the program.
        const std::string* logLine;
    };

    // With rows abc and def, a clockwise quarter turn reads each column from bottom to top, giving
    // da, eb, fc. Turning 270 degrees one way equals 90 the other way, so those entries share
    // their letters.
    const RotationCase rotationCases[] = {
        {"90 CW", &BitmapImage::Rotate90DegreesCW, {2, 3}, "daebfc", &Rotated90},
        {"180 CW", &BitmapImage::Rotate180DegreesCW, {3, 2}, "fedcba", &Rotated180},
        {"270 CW", &BitmapImage::Rotate270DegreesCW, {2, 3}, "cfbead", &Rotated90},
        {"90 CCW", &BitmapImage::Rotate90DegreesCCW, {2, 3}, "cfbead", &Rotated90},
        {"180 CCW", &BitmapImage::Rotate180DegreesCCW, {3, 2}, "fedcba", &Rotated180},
        {"270 CCW", &BitmapImage::Rotate270DegreesCCW, {2, 3}, "daebfc", &Rotated90},
    };

    // Straightforward rotations, pixel by pixel, from the mapping of source (x, y).
    std::vector<std::uint8_t> ReferenceRotation(const std::vector<std::uint8_t>& source, ImageSize size, int clockwiseDegrees)
    {
        // A rotation moves pixels without adding any, so the result has as many bytes as the
        // source; only the row length changes for quarter turns.
        std::vector<std::uint8_t> result(source.size());
        const std::uint64_t w = size.width;
        const std::uint64_t h = size.height;
        for (std::uint64_t y = 0; y < h; ++y)
        {
            for (std::uint64_t x = 0; x < w; ++x)
            {
                std::uint64_t index = 0;
                // For the 3x2 letters, 'c' is at (2, 0). At 90 degrees its index is 2 * 2 + (2 - 1
                // - 0) = 5, the last pixel of daebfc; in the default branch, which serves 270, it
                // is (3 - 1 - 2) * 2 + 0 = 0, the first of cfbead.
                switch (clockwiseDegrees)
                {
                    case 90: index = x * h + (h - 1 - y); break;       // (h-1-y, x) in an h-wide image
                    case 180: index = (h - 1 - y) * w + (w - 1 - x); break;
                    default: index = (w - 1 - x) * h + y; break;       // (y, w-1-x) in an h-wide image
                }
                std::memcpy(&result[3 * index], &source[3 * (y * w + x)], 3);
            }
        }
        return result;
    }
}

TEST(BitmapImageTaskLog, RotationTablesOfTheThreeByTwoImage)
{
    for (const RotationCase& c : rotationCases)
    {
        SCOPED_TRACE(c.name);
        BitmapImage bitmap = LetterBitmap();
        const auto run = RunInTask([&] { (bitmap.*c.rotate)(); });
        ASSERT_EQ(run.ErrorMessage(), "");
        // Exactly one line per call, so a 270 degree turn built from several logged rotations
        // would fail here.
        EXPECT_EQ(run.lines, std::vector<std::string>{*c.logLine});
        EXPECT_EQ(bitmap.GetDimensions(), c.size);
        EXPECT_EQ(bitmap.GetData(), Letters(c.rows));
    }
}

TEST(BitmapImageTaskLog, RotatingAnEmptyBitmapOnlyLogs)
{
    for (const RotationCase& c : rotationCases)
    {
        SCOPED_TRACE(c.name);
        BitmapImage bitmap;
        const auto run = RunInTask([&] { (bitmap.*c.rotate)(); });
        EXPECT_EQ(run.ErrorMessage(), "");
        EXPECT_EQ(run.lines, std::vector<std::string>{*c.logLine});
        EXPECT_EQ(bitmap.GetDimensions(), (ImageSize{0, 0}));
        EXPECT_TRUE(bitmap.GetData().empty());
    }
}

TEST(BitmapImage, RotatingAnEmptyCanvasWithOneHugeSideSwapsOnlyTheSize)
{
    // The area is 0 although the height is 2^64 - 1. A rotation that stepped through the rows
    // without first noticing that there are no pixels would practically never finish.
    BitmapImage bitmap(ImageSize{0, MaxUInt64});
    bitmap.Rotate90DegreesCW();
    EXPECT_EQ(bitmap.GetDimensions(), (ImageSize{MaxUInt64, 0}));
    bitmap.Rotate180DegreesCW();
    EXPECT_EQ(bitmap.GetDimensions(), (ImageSize{MaxUInt64, 0}));
    EXPECT_TRUE(bitmap.GetData().empty());
}

TEST(BitmapImage, BlockedRotationsMatchThePixelMapping)
{
    // Sizes around the block side, so that partial blocks at both edges are walked.
    const ImageSize sizes[] = {{1, 1}, {1, 7}, {7, 1}, {31, 33}, {32, 32}, {64, 32}, {65, 97}, {100, 37}};
    for (const ImageSize& size : sizes)
    {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        std::vector<std::uint8_t> source = ImagingTest::SmoothPixels(size);
        for (std::size_t i = 0; i < source.size(); ++i)
        {
            // Mixes the byte position into the pattern. The low byte of i * 7 runs through all 256
            // values before it repeats, so neighbouring pixels differ more clearly and a misplaced
            // one is likely to show.
            source[i] = static_cast<std::uint8_t>(source[i] ^ (i * 7));
        }
        // Quarter turns exchange the sides; the half turn keeps them.
        const ImageSize swapped{size.height, size.width};
        struct
        {
            void (BitmapImage::*rotate)();
            int degrees;
            ImageSize size;
        } const cases[] = {{&BitmapImage::Rotate90DegreesCW, 90, swapped}, {&BitmapImage::Rotate180DegreesCW, 180, size}, {&BitmapImage::Rotate270DegreesCW, 270, swapped}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.degrees);
            BitmapImage bitmap(size);
            bitmap.WriteTiles({Tile{size, source}});
            (bitmap.*c.rotate)();
            EXPECT_EQ(bitmap.GetDimensions(), c.size);
            EXPECT_TRUE(bitmap.GetData() == ReferenceRotation(source, size, c.degrees));
        }
    }
}

TEST(BitmapImage, RoundTripsRestoreThePixels)
{
    // The sides differ, so a missing exchange of width and height shows. Both are below 251, which
    // gives each pixel its own column and row bytes.
    const ImageSize size{45, 67};
    const std::vector<std::uint8_t> source = NumberedPixels(size, 3);
    struct RoundTrip
    {
        const char* name;
        std::vector<void (BitmapImage::*)()> steps;
    };
    // The steps of each trip add up to 0 or 360 degrees. Mixing the CW and CCW calls also checks
    // that the two families agree with each other.
    const RoundTrip trips[] = {
        {"90 CW then 90 CCW", {&BitmapImage::Rotate90DegreesCW, &BitmapImage::Rotate90DegreesCCW}},
        {"four times 90 CW", {&BitmapImage::Rotate90DegreesCW, &BitmapImage::Rotate90DegreesCW, &BitmapImage::Rotate90DegreesCW, &BitmapImage::Rotate90DegreesCW}},
        {"180 twice", {&BitmapImage::Rotate180DegreesCW, &BitmapImage::Rotate180DegreesCCW}},
        {"270 CW then 270 CCW", {&BitmapImage::Rotate270DegreesCW, &BitmapImage::Rotate270DegreesCCW}},
        {"90 CW, 180, 90 CW", {&BitmapImage::Rotate90DegreesCW, &BitmapImage::Rotate180DegreesCW, &BitmapImage::Rotate90DegreesCW}},
    };
    for (const RoundTrip& trip : trips)
    {
        SCOPED_TRACE(trip.name);
        BitmapImage bitmap(size);
        bitmap.WriteTiles({Tile{size, source}});
        for (auto step : trip.steps)
        {
            (bitmap.*step)();
        }
        EXPECT_EQ(bitmap.GetDimensions(), size);
        EXPECT_TRUE(bitmap.GetData() == source);
    }
}

TEST(BitmapImage, GetDataFollowsLaterChanges)
{
    BitmapImage bitmap = LetterBitmap();
    // Binds to the bitmap's own vector. If GetData returned a copy, this reference would keep that
    // copy alive with the old letters and the check after the rotation would fail. Pointers to
    // single elements would be a different matter, since a rotation may replace the storage.
    const std::vector<std::uint8_t>& data = bitmap.GetData();
    bitmap.Rotate180DegreesCW();
    EXPECT_EQ(data, Letters("fedcba"));
    EXPECT_EQ(data.size(), 18u);
}

TEST(BitmapImage, CanvasDropsOnlyTheRowsItIsTold)
{
    // A pipeline canvas gives the top rows back once an encoder is done with them: the rows
    // below keep their pixels, and dropping fewer rows later changes nothing.
    const HEIC::ImageSize size{1000, 1200};
    HEIC::Canvas canvas(size, HEIC::Turn::None, HEIC::ImageLayout::Interleaved(HEIC::ColourModel::RGB), HEIC::Canvas::Storage::AsPlaced);
    HEIC::Tile tile{size, std::vector<std::uint8_t>(3 * 1000 * 1200)};
    // Values run from 1 to 251 and are never 0, so a row that was released and reads as zeros
    // cannot pass for intact data.
    for (std::size_t i = 0; i < tile.second.size(); ++i)
        tile.second[i] = static_cast<std::uint8_t>(i % 251 + 1);
    canvas.Place(tile, 0, 0);
    // Taken once and used after every drop, so the test also relies on the pixels staying at the
    // same address while rows are given back.
    const std::uint8_t* pixels = canvas.View().pixels.data;
    std::uint64_t most = 0;
    // The counts are totals from the top, not additions. After 333, the call with 100 asks for
    // less than is already gone.
    for (std::uint64_t rows : {std::uint64_t(1), std::uint64_t(333), std::uint64_t(100), std::uint64_t(700)})
    {
        canvas.DropRows(rows);
        // Only rows below the highest count so far may be read. For 100 this stays at 333, and for
        // 700 the last 500 rows are compared, at 3000 bytes a row.
        most = std::max(most, rows);
        EXPECT_EQ(std::memcmp(pixels + most * 3000, tile.second.data() + most * 3000, (1200 - most) * 3000), 0) << rows;
    }
    // Gives back the whole image. Nothing is compared afterwards, because no row is left whose
    // content is still promised.
    canvas.DropRows(1200);
    // A zeroed canvas (BitmapImage's) keeps everything.
    HEIC::Canvas zeroed(size, HEIC::Turn::None, HEIC::ImageLayout::Interleaved(HEIC::ColourModel::RGB), HEIC::Canvas::Storage::Zeroed);
    zeroed.Place(tile, 0, 0);
    // The same call as above, but with zeroed storage all 1200 rows must still be readable, as the
    // comparison of the full buffer shows.
    zeroed.DropRows(1200);
    EXPECT_TRUE(zeroed.Bytes() == tile.second);
}
