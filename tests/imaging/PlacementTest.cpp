// One placement moves pixels for both paths: the canvas's turned tiles and the wide stage's
// oriented, cut placement land every pixel where the orientation's own mapping puts it, for
// every orientation and pixel size, across the walk's blocks and cut at every edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/Canvas.hpp"
#include "imaging/Orientation.hpp"
#include "imaging/TilePlacement.hpp"

using HEIC::ImageSize;
using HEIC::Orientation;
using HEIC::OrientedPlacement::Rect;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // The tests cut a random picture into tiles, place them by two routes and compare both with
    // Expected, which moves one pixel at a time through Orientation::Map. PlacedWide hands each
    // tile to OrientedPlacement::Place together with the visible rectangle, while PlacedOnCanvas
    // puts padded tiles on a Canvas built with a turn. Each entry of this type pairs an
    // orientation with the canvas turn that equals it. Mirrored entries have no such turn, so they
    // are checked on the wide route alone.
    struct OrientationCase
    {
        const char* name;
        Orientation orientation;
        bool mirrored;
        HEIC::Turn turn;  // the canvas's turn when not mirrored
    };

    // The four turns, and the same four combined with a flip, make up the eight ways to orient a
    // rectangle. In the mirrored entries the turn is a filler that the tests do not read.
    const OrientationCase orientations[] = {
        {"as stored", Orientation(), false, HEIC::Turn::None},
        {"90 clockwise", Orientation::ClockwiseQuarterTurns(1), false, HEIC::Turn::CW90},
        {"180", Orientation::ClockwiseQuarterTurns(2), false, HEIC::Turn::CW180},
        {"270 clockwise", Orientation::ClockwiseQuarterTurns(3), false, HEIC::Turn::CW270},
        {"left to right", Orientation::FlipLeftToRight(), true, HEIC::Turn::None},
        {"top to bottom", Orientation::FlipTopToBottom(), true, HEIC::Turn::None},
        {"90 then left to right", Orientation::ClockwiseQuarterTurns(1).Then(Orientation::FlipLeftToRight()), true, HEIC::Turn::None},
        {"270 then left to right", Orientation::ClockwiseQuarterTurns(3).Then(Orientation::FlipLeftToRight()), true, HEIC::Turn::None},
    };

    const HEIC::PixelLayout layouts[] = {HEIC::PixelLayout::RGB8, HEIC::PixelLayout::RGBA8, HEIC::PixelLayout::RGB16, HEIC::PixelLayout::RGBA16};

    // Larger than the walk's blocks on both sides, and of sides that no tile divides.
    const ImageSize stored{150, 83};
    // Since 150 = 3 * 48 + 6 and 83 = 2 * 40 + 3, the last column of tiles keeps 6 pixels and the
    // last row 3.
    const ImageSize tileSize{48, 40};

    Bytes Random(std::size_t count, std::uint32_t seed)
    {
        std::mt19937 random(seed);
        Bytes bytes(count);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        return bytes;
    }

    // Every pixel of `visible` moved one at a time by the orientation's mapping.
    Bytes Expected(const Bytes& picture, const Rect& visible, const Orientation& orientation, unsigned unit)
    {
        // The mapping works inside the visible rectangle, so the output has that rectangle's size,
        // with its sides swapped for quarter turns.
        const ImageSize size{visible.width, visible.height};
        const ImageSize oriented = orientation.Apply(size);
        Bytes out(oriented.width * oriented.height * unit, 0);
        for (std::uint64_t y = 0; y < size.height; ++y)
            for (std::uint64_t x = 0; x < size.width; ++x)
            {
                std::uint64_t toX = 0, toY = 0;
                orientation.Map(size, x, y, toX, toY);
                // The rectangle's corner is added back to reach the stored picture. With a corner
                // at (7, 3), output for (0, 0) comes from pixel 3 * 150 + 7 = 457.
                const std::uint8_t* from = &picture[((visible.y + y) * stored.width + visible.x + x) * unit];
                std::copy(from, from + unit, &out[(toY * oriented.width + toX) * unit]);
            }
        return out;
    }

    // The stored picture placed tile by tile, as the wide stage does.
    Bytes PlacedWide(const Bytes& picture, const Rect& visible, const Orientation& orientation, unsigned unit)
    {
        const ImageSize oriented = orientation.Apply({visible.width, visible.height});
        Bytes out(oriented.width * oriented.height * unit, 0);
        for (std::uint64_t y = 0; y < stored.height; y += tileSize.height)
            for (std::uint64_t x = 0; x < stored.width; x += tileSize.width)
            {
                // Tiles are trimmed at the picture's right and bottom edges here, as they are read
                // straight from the picture: at x = 144 just min(48, 150 - 144) = 6 columns
                // remain.
                const std::uint64_t columns = std::min(tileSize.width, stored.width - x), rows = std::min(tileSize.height, stored.height - y);
                // The source is a window into the picture, so its stride is the stored row and not
                // the tile's width. Tiles wholly outside the visible rectangle are passed as well
                // and must write nothing.
                HEIC::OrientedPlacement::Place(&picture[(y * stored.width + x) * unit], static_cast<std::ptrdiff_t>(stored.width * unit), columns,
                                               rows, x, y, visible, orientation, unit, out.data(),
                                               static_cast<std::ptrdiff_t>(oriented.width * unit));
            }
        return out;
    }

    // The same picture as overhanging tiles on a turned canvas, as the strict pipeline does.
    Bytes PlacedOnCanvas(const Bytes& picture, HEIC::Turn turn, HEIC::PixelLayout layout)
    {
        const unsigned unit = HEIC::BytesPerPixel(layout);
        HEIC::Canvas canvas(stored, turn, HEIC::ImageLayout::Interleaved(HEIC::ColourModel::RGB, layout), HEIC::Canvas::Storage::Zeroed);
        HEIC::TilePlacement::TileCursor cursor(stored.width);
        while (cursor.Y() < stored.height)
        {
            // These tiles keep their full size, and what overhangs the picture stays zero. Cutting
            // them at the edge is left to the canvas, and padding that got in would show against
            // the random bytes.
            HEIC::Tile tile{tileSize, Bytes(tileSize.width * tileSize.height * unit, 0)};
            for (std::uint64_t row = 0; row < tileSize.height && cursor.Y() + row < stored.height; ++row)
            {
                const std::uint64_t columns = std::min(tileSize.width, stored.width - cursor.X());
                const std::uint8_t* from = &picture[((cursor.Y() + row) * stored.width + cursor.X()) * unit];
                std::copy(from, from + columns * unit, &tile.second[row * tileSize.width * unit]);
            }
            canvas.Place(tile, cursor.X(), cursor.Y());
            cursor.Advance(tileSize);
        }
        const HEIC::ImageView view = canvas.View();
        // A turn swaps the sides but keeps the number of pixels, so the stored size gives the
        // right length for each turn.
        return Bytes(view.pixels.data, view.pixels.data + stored.width * stored.height * unit);
    }
}

TEST(PlacementTest, BothPathsPlaceEveryOrientationWhereItsMappingSays)
{
    const Rect whole{0, 0, stored.width, stored.height};
    // The rectangle ends at column 138 and row 73, so it trims 7 pixels on the left, 3 at the top,
    // 12 on the right and 10 at the bottom. None of its edges falls on a tile boundary.
    const Rect cut{7, 3, 131, 70};
    for (const HEIC::PixelLayout layout : layouts)
    {
        const unsigned unit = HEIC::BytesPerPixel(layout);
        const Bytes picture = Random(stored.width * stored.height * unit, unit);
        for (const OrientationCase& entry : orientations)
        {
            SCOPED_TRACE(std::string(entry.name) + ", " + std::to_string(unit) + " bytes");
            const Bytes expected = Expected(picture, whole, entry.orientation, unit);
            EXPECT_TRUE(PlacedWide(picture, whole, entry.orientation, unit) == expected);
            EXPECT_TRUE(PlacedWide(picture, cut, entry.orientation, unit) == Expected(picture, cut, entry.orientation, unit)) << "cut";
            // The canvas takes a turn and no visible rectangle, so it is compared with the whole
            // picture and not with the cut one.
            if (!entry.mirrored)
            {
                EXPECT_TRUE(PlacedOnCanvas(picture, entry.turn, layout) == expected) << "canvas";
            }
        }
    }
}

TEST(PlacementTest, OddPixelSizesAndSinglePixelStripsMoveWhole)
{
    // These sizes match none of the pixel layouts above, which take 3, 4, 6 and 8 bytes, so they
    // exercise the wide route alone. The strips are the last column and the last row of the
    // picture; for the column, tiles starting at x = 0, 48 and 96 contribute nothing.
    for (const unsigned unit : {1u, 2u, 5u, 7u})
        for (const Rect visible : {Rect{0, 0, stored.width, stored.height}, Rect{149, 0, 1, 83}, Rect{0, 82, 150, 1}})
        {
            const Bytes picture = Random(stored.width * stored.height * unit, 11 + unit);
            for (const OrientationCase& entry : orientations)
            {
                SCOPED_TRACE(std::string(entry.name) + ", " + std::to_string(unit) + " bytes, " + std::to_string(visible.width) + " x " +
                             std::to_string(visible.height));
                EXPECT_TRUE(PlacedWide(picture, visible, entry.orientation, unit) == Expected(picture, visible, entry.orientation, unit));
            }
        }
}
