// The canvas behind BitmapImage and the pipeline: tiles placed on a turned canvas land where
// turning the unturned canvas puts them, for every pixel size and turn, cut at every edge;
// turning follows the pixel mapping; copies are deep for either storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/Canvas.hpp"
#include "imaging/TilePlacement.hpp"

using HEIC::Canvas;
using HEIC::ImageLayout;
using HEIC::ImageSize;
using HEIC::PixelLayout;
using HEIC::Tile;
using HEIC::Turn;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // The tests place tiles on a Canvas, read the result back through View and compare it with
    // bytes worked out separately: a canvas turned afterwards, an index formula, or constant
    // fills. The two tables here drive the nested loops of the turning tests, and SCOPED_TRACE
    // names the pair that fails. Interleaved canvases go through Pixels, which flattens them for
    // comparison, while the planar tests ask TakesPlanes which grids fit and read plane rows
    // directly. A canvas built with a turn takes tiles at unturned places, but after Rotate the
    // places are those of the turned pixels.
    const Turn turns[] = {Turn::None, Turn::CW90, Turn::CW180, Turn::CW270};
    const PixelLayout layouts[] = {PixelLayout::RGB8, PixelLayout::RGBA8, PixelLayout::RGB16, PixelLayout::RGBA16};

    // Copies the pixels as one run, which relies on interleaved rows that follow each other
    // without padding. The size is the view's own, so after a quarter turn the rows are as long as
    // the unturned height.
    Bytes Pixels(const Canvas& canvas)
    {
        const HEIC::ImageView view = canvas.View();
        const std::size_t bytes = view.size.width * view.size.height * HEIC::BytesPerPixel(view.layout.pixels);
        return Bytes(view.pixels.data, view.pixels.data + bytes);
    }

    // Tiles of random bytes covering (and overhanging) the canvas, placed as WriteTiles does.
    void PlaceTiles(Canvas& canvas, const ImageSize& unturned, const ImageSize& tileSize, unsigned unit, std::uint32_t seed)
    {
        // The same seed, tile size and unit give the same bytes in the same order, so two canvases
        // filled by separate calls receive identical tiles.
        std::mt19937 random(seed);
        // For a 37 x 22 canvas and 16 x 8 tiles, the columns start at 0, 16 and 32 and the rows at
        // 0, 8 and 16, so the last column overhangs by 11 pixels and the last row by 2.
        HEIC::TilePlacement::TileCursor cursor(unturned.width);
        while (cursor.Y() < unturned.height)
        {
            Tile tile{tileSize, Bytes(tileSize.width * tileSize.height * unit)};
            for (auto& byte : tile.second)
                byte = static_cast<std::uint8_t>(random());
            canvas.Place(tile, cursor.X(), cursor.Y());
            cursor.Advance(tileSize);
        }
    }

    // Where unit (x, y) of a width x height image goes, turned.
    std::uint64_t TurnedIndex(std::uint64_t x, std::uint64_t y, const ImageSize& size, Turn turn)
    {
        // Both sides are the unturned ones, but after a quarter turn a row holds h units, which is
        // why those cases multiply by h. In a 5 x 3 image, unit (0, 0) goes to 0 * 3 + 2 = 2 for
        // CW90, the end of the first row, and to 4 * 3 + 0 = 12 for CW270, the start of the last
        // row.
        const std::uint64_t w = size.width, h = size.height;
        switch (turn)
        {
        case Turn::CW90: return x * h + (h - 1 - y);
        case Turn::CW180: return (h - 1 - y) * w + (w - 1 - x);
        case Turn::CW270: return (w - 1 - x) * h + y;
        default: return y * w + x;
        }
    }
}

TEST(Canvas, TilesPlacedTurnedLandWhereTurningThePlacedPixelsPutsThem)
{
    const ImageSize unturned{37, 22};
    for (const PixelLayout layout : layouts)
        for (const Turn turn : turns)
        {
            const unsigned unit = HEIC::BytesPerPixel(layout);
            SCOPED_TRACE(std::to_string(unit) + " bytes, turn " + std::to_string(static_cast<int>(turn)));
            // This canvas turns each tile as it is placed, while the other one is turned whole at
            // the end. They also use different storage, so the comparison covers both kinds.
            Canvas placedTurned(unturned, turn, ImageLayout::Interleaved(HEIC::ColourModel::RGB, layout), Canvas::Storage::Zeroed);
            Canvas turnedAfter(unturned, Turn::None, ImageLayout::Interleaved(HEIC::ColourModel::RGB, layout), Canvas::Storage::AsPlaced);
            turnedAfter.ZeroFill();
            PlaceTiles(placedTurned, unturned, {16, 8}, unit, 7);
            PlaceTiles(turnedAfter, unturned, {16, 8}, unit, 7);
            turnedAfter.Rotate(turn);
            EXPECT_EQ(placedTurned.Size(), turnedAfter.Size());
            // Shape needs its own check, because 37 x 22 and 22 x 37 hold the same number of bytes
            // and the pixel comparison cannot tell them apart.
            EXPECT_EQ(placedTurned.Size(), HEIC::Turned(unturned, turn));
            EXPECT_TRUE(Pixels(placedTurned) == Pixels(turnedAfter));
        }
}

TEST(Canvas, TurningMovesEveryPixelAsAUnit)
{
    const ImageSize size{5, 3};
    for (const PixelLayout layout : layouts)
        for (const Turn turn : turns)
        {
            const unsigned unit = HEIC::BytesPerPixel(layout);
            SCOPED_TRACE(std::to_string(unit) + " bytes, turn " + std::to_string(static_cast<int>(turn)));
            Canvas canvas(size, Turn::None, ImageLayout::Interleaved(HEIC::ColourModel::RGB, layout), Canvas::Storage::Zeroed);
            Tile whole{size, Bytes(size.width * size.height * unit)};
            // The largest case has 5 * 3 * 8 = 120 bytes, so no value wraps at 256 and each byte
            // of the tile is unique. Swapped samples inside a pixel show as well as misplaced
            // pixels.
            for (std::size_t i = 0; i < whole.second.size(); ++i)
                whole.second[i] = static_cast<std::uint8_t>(i);
            canvas.Place(whole, 0, 0);
            canvas.Rotate(turn);
            const Bytes turned = Pixels(canvas);
            for (std::uint64_t y = 0; y < size.height; ++y)
                for (std::uint64_t x = 0; x < size.width; ++x)
                {
                    const std::uint64_t from = (y * size.width + x) * unit;
                    const std::uint64_t to = TurnedIndex(x, y, size, turn) * unit;
                    EXPECT_TRUE(Bytes(whole.second.begin() + from, whole.second.begin() + from + unit) ==
                                Bytes(turned.begin() + to, turned.begin() + to + unit))
                        << x << "," << y;
                }
            // Placing after a turn is at places of the turned pixels.
            const Tile one{{1, 1}, Bytes(unit, 0xEE)};
            // For CW90 the canvas is now 3 x 5 and this is (2, 0), its top right pixel. Were the
            // turn applied to the place a second time, the byte would land elsewhere.
            canvas.Place(one, canvas.Size().width - 1, 0);
            EXPECT_EQ(Pixels(canvas)[(canvas.Size().width - 1) * unit], 0xEE);
        }
}

TEST(Canvas, CopiesAreDeepForEitherStorage)
{
    for (const Canvas::Storage storage : {Canvas::Storage::Zeroed, Canvas::Storage::AsPlaced})
    {
        Canvas original({4, 2}, Turn::CW90, ImageLayout::Interleaved(HEIC::ColourModel::RGB), storage);
        original.ZeroFill();
        // The copy is taken between the fill and the placement, so storage shared with the
        // original would show nines here instead of zeros.
        const Canvas copy(original);
        original.Place(Tile{{4, 2}, Bytes(24, 9)}, 0, 0);
        EXPECT_TRUE(Pixels(copy) == Bytes(24, 0));
        EXPECT_TRUE(Pixels(original) == Bytes(24, 9));
        EXPECT_EQ(copy.Size(), (ImageSize{2, 4}));
    }
}

TEST(Canvas, PlanesTakeTilesOnlyWhereTheTurnKeepsTwoByTwoBlocks)
{
    struct Case
    {
        ImageSize canvas;
        Turn turn;
        ImageSize tile;
        bool takes;
    };
    // A turn that mirrors an axis needs an even length along it, or the 2 x 2 chroma blocks are
    // split. At width 63, columns 0 and 1 move to 62 and 61, in blocks 31 and 30; at width 64 they
    // move to 63 and 62, both in block 31. CW90 mirrors the height, CW270 the width and CW180
    // both. Odd or empty tile sides are refused too.
    const Case cases[] = {
        {{63, 47}, Turn::None, {32, 32}, true},   {{63, 47}, Turn::CW180, {32, 32}, false}, {{64, 47}, Turn::CW270, {32, 32}, true},
        {{63, 48}, Turn::CW270, {32, 32}, false}, {{63, 48}, Turn::CW90, {32, 32}, true},   {{64, 48}, Turn::CW90, {31, 32}, false},
        {{64, 48}, Turn::None, {0, 32}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Canvas::TakesPlanes(c.canvas, c.turn, c.tile), c.takes)
            << c.canvas.width << "x" << c.canvas.height << " turn " << static_cast<int>(c.turn) << " tile " << c.tile.width << "x" << c.tile.height;
}

TEST(Canvas, PlanesGiveBackTheRowsAboveWhatIsStillRead)
{
    // Luma rows above the count, and chroma rows of blocks wholly above it, may go; the rest
    // stay as placed.
    const ImageSize size{4096, 64};
    Canvas canvas(size, Turn::None, ImageLayout::CodedPlanes420(), Canvas::Storage::AsPlaced);
    Bytes luma(size.width * size.height, 7);
    Bytes chroma(size.width / 2 * size.height / 2, 9);
    HEIC::PictureView tile;
    tile.size = size;
    tile.plane[0] = {luma.data(), static_cast<std::ptrdiff_t>(size.width)};
    // Both chroma planes read from one buffer, each with half the luma's width and height.
    tile.plane[1] = tile.plane[2] = {chroma.data(), static_cast<std::ptrdiff_t>(size.width / 2)};
    canvas.Place(tile, 0, 0);
    const std::uint64_t kept = 33;  // odd: its block's other row is gone, the block stays
    canvas.DropRows(kept);
    const HEIC::PictureView planes = canvas.View().planes;
    for (std::uint64_t y = kept; y < size.height; ++y)
        EXPECT_TRUE(std::all_of(planes.plane[0].Row(y), planes.plane[0].Row(y) + size.width, [](std::uint8_t v) { return v == 7; })) << y;
    // The first chroma row checked is 33 / 2 = 16, which serves luma rows 32 and 33, so it must
    // outlive luma row 32.
    for (unsigned i = 1; i < 3; ++i)
        for (std::uint64_t y = kept / 2; y < size.height / 2; ++y)
            EXPECT_TRUE(std::all_of(planes.plane[i].Row(y), planes.plane[i].Row(y) + size.width / 2, [](std::uint8_t v) { return v == 9; }))
                << "plane " << i << " row " << y;
    // The first rows are gone (a 4 KB page of luma is one row here).
    EXPECT_EQ(planes.plane[0].Row(1)[0], 0);
}
