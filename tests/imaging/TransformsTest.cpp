// Turning, mirroring and cropping as the wide mode places pixels: every sequence of crops, irot
// and imir against doing them one after the other on a whole picture, in tiles, for every pixel
// size; and overlay composition.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/ItemTransforms.hpp"
#include "imaging/Orientation.hpp"
#include "imaging/OverlayComposition.hpp"
#include "imaging/PixelRotation.hpp"

using HEIC::ImageSize;
using HEIC::Orientation;
using HEIC::PixelLayout;
using HEIC::ImageTransform;
using Transform = HEIC::ImageTransform;
using HEIC::OrientedPlacement::Rect;

namespace
{
    // A picture whose pixels are `bytes` wide and all different.
    struct Picture
    {
        ImageSize size;
        unsigned bytes;
        std::vector<std::uint8_t> data;

        Picture(ImageSize size, unsigned bytes, std::uint32_t seed = 1) : size(size), bytes(bytes), data(size.width * size.height * bytes)
        {
            // The standard fixes this generator's sequence for a given seed, so a failing picture
            // can be made again from its size, pixel width and seed.
            std::mt19937 random(seed);
            for (std::uint8_t& byte : data)
                byte = static_cast<std::uint8_t>(random());
        }
        // Takes the bytes as they are. They must number width * height * bytes, because At relies
        // on that without checking.
        Picture(ImageSize size, unsigned bytes, std::vector<std::uint8_t> data) : size(size), bytes(bytes), data(std::move(data)) {}

        // Rows have no padding: pixel (2, 1) of a picture 5 wide with 3-byte pixels begins at (5 +
        // 2) * 3 = 21. Neither overload checks its range.
        const std::uint8_t* At(std::uint64_t x, std::uint64_t y) const { return data.data() + (y * size.width + x) * bytes; }
        std::uint8_t* At(std::uint64_t x, std::uint64_t y) { return data.data() + (y * size.width + x) * bytes; }
    };

    // The plain way: one step after the other, each making a new picture.
    Picture Rotated(const Picture& in, unsigned anticlockwise)
    {
        Picture out = in;
        for (unsigned turn = 0; turn < anticlockwise % 4; ++turn)
        {
            // Each turn reads from a copy, because `out` is replaced by a picture with swapped
            // sides before any pixel moves. In a 3x2 picture the top right pixel (2, 0) goes to
            // (0, 0) and the top left one to (0, 2).
            const Picture from = out;
            out = Picture({from.size.height, from.size.width}, from.bytes, std::vector<std::uint8_t>(from.data.size()));
            // One turn anticlockwise: (x, y) -> (y, w - 1 - x).
            for (std::uint64_t y = 0; y < from.size.height; ++y)
                for (std::uint64_t x = 0; x < from.size.width; ++x)
                    std::memcpy(out.At(y, from.size.width - 1 - x), from.At(x, y), from.bytes);
        }
        return out;
    }

    Picture Mirrored(const Picture& in, unsigned axis)
    {
        Picture out = in;
        for (std::uint64_t y = 0; y < in.size.height; ++y)
            for (std::uint64_t x = 0; x < in.size.width; ++x)
            {
                // Axis 1 swaps left and right, axis 0 top and bottom; in a picture 5 wide, x = 1
                // goes to 3. Any other axis leaves the pixels where they are.
                const std::uint64_t toX = axis == 1 ? in.size.width - 1 - x : x;
                const std::uint64_t toY = axis == 0 ? in.size.height - 1 - y : y;
                std::memcpy(out.At(toX, toY), in.At(x, y), in.bytes);
            }
        return out;
    }

    Picture Cropped(const Picture& in, const Rect& rect)
    {
        Picture out({rect.width, rect.height}, in.bytes, std::vector<std::uint8_t>(rect.width * rect.height * in.bytes));
        // A row's pixels lie together, so one copy per row is enough. The rectangle must lie
        // inside the picture, as nothing here checks it.
        for (std::uint64_t y = 0; y < rect.height; ++y)
            std::memcpy(out.At(0, y), in.At(rect.x, rect.y + y), rect.width * in.bytes);
        return out;
    }

    Picture OneByOne(Picture picture, const std::vector<Transform>& transforms)
    {
        // Each step works on the result of the one before, so a crop after a turn counts its x and
        // y in the turned picture. The combined plan has to reproduce exactly that.
        for (const Transform& transform : transforms)
            switch (transform.kind)
            {
            case Transform::Kind::Rotate: picture = Rotated(picture, transform.quarterTurns); break;
            case Transform::Kind::Mirror: picture = Mirrored(picture, transform.axis); break;
            case Transform::Kind::Crop:
                picture = Cropped(picture, {transform.crop.x, transform.crop.y, transform.crop.width, transform.crop.height});
                break;
            }
        return picture;
    }

    // The stored picture placed in tiles of `tile` with the plan's orientation and crop.
    Picture Placed(const Picture& stored, const HEIC::ItemTransforms::Plan& plan, ImageSize tile)
    {
        // Zero-filled, so a pixel that no tile writes stands out against the random bytes expected
        // there.
        Picture out(plan.size, stored.bytes, std::vector<std::uint8_t>(plan.size.width * plan.size.height * stored.bytes, 0));
        for (std::uint64_t y = 0; y < stored.size.height; y += tile.height)
            for (std::uint64_t x = 0; x < stored.size.width; x += tile.width)
            {
                // The last tile of a row or column is cut to what is left: 7 pixels in tiles of 3
                // give 3, 3 and 1.
                const std::uint64_t columns = std::min(tile.width, stored.size.width - x), rows = std::min(tile.height, stored.size.height - y);
                // The source pointer is the tile's first pixel, but the stride is that of the
                // whole stored picture. x and y say where the tile lies in that picture, which is
                // what `plan.visible` is measured in.
                HEIC::OrientedPlacement::Place(stored.At(x, y), static_cast<std::ptrdiff_t>(stored.size.width * stored.bytes), columns, rows, x, y,
                                               plan.visible, plan.orientation, stored.bytes, out.data.data(),
                                               static_cast<std::ptrdiff_t>(plan.size.width * stored.bytes));
            }
        return out;
    }

    Transform Rotation(unsigned angle)
    {
        // `angle` counts quarter turns, not degrees, and Rotated takes them anticlockwise. It is
        // not limited here: the failure test needs 4 to reach PlanFor.
        Transform t;
        t.kind = Transform::Kind::Rotate;
        t.quarterTurns = angle;
        return t;
    }
    Transform Mirror(unsigned axis)
    {
        Transform t;
        t.kind = Transform::Kind::Mirror;
        t.axis = axis;
        return t;
    }
    Transform Crop(std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height)
    {
        // The rectangle is in the coordinates of the picture as the earlier steps leave it.
        Transform t;
        t.kind = Transform::Kind::Crop;
        t.crop = {x, y, width, height};
        return t;
    }
}

TEST(OrientationTest, QuarterTurnsMatchTheBitmapRotations)
{
    const Picture picture({5, 3}, 3, 7);
    // A turn moves pixels without changing their number, so 45 bytes serve every case.
    const unsigned bytes = 5 * 3 * 3;
    struct Case
    {
        unsigned clockwise;
        HEIC::Turn turn;
    };
    const Case cases[] = {{1, HEIC::Turn::CW90}, {2, HEIC::Turn::CW180}, {3, HEIC::Turn::CW270}};
    for (const Case& entry : cases)
    {
        std::vector<std::uint8_t> expected(bytes);
        HEIC::PixelRotation::Rotate(picture.data.data(), expected.data(), {5, 3}, 3, entry.turn);
        HEIC::ItemTransforms::Plan plan;
        // `visible` is measured before the turn and `size` after it: for one or three quarter
        // turns `size` should be 3x5 while `visible` stays 5x3. Placed takes its output stride
        // from `size`, so a wrong one would scramble the rows.
        plan.visible = {0, 0, 5, 3};
        plan.orientation = Orientation::ClockwiseQuarterTurns(entry.clockwise);
        plan.size = plan.orientation.Apply({5, 3});
        EXPECT_EQ(Placed(picture, plan, {5, 3}).data, expected) << entry.clockwise << " quarter turns";
    }
}

TEST(OrientationTest, CombinesAsTheGroupOfTurnsAndMirrors)
{
    const Orientation turn = Orientation::ClockwiseQuarterTurns(1);
    EXPECT_TRUE(turn.Then(turn).Then(turn).Then(turn).IsIdentity());
    EXPECT_EQ(Orientation::AnticlockwiseQuarterTurns(1), Orientation::ClockwiseQuarterTurns(3));
    EXPECT_TRUE(Orientation::FlipLeftToRight().Then(Orientation::FlipLeftToRight()).IsIdentity());
    // Both mirrors make a half turn.
    EXPECT_EQ(Orientation::FlipLeftToRight().Then(Orientation::FlipTopToBottom()), Orientation::ClockwiseQuarterTurns(2));
    // A turn and a mirror do not commute.
    EXPECT_NE(turn.Then(Orientation::FlipLeftToRight()), Orientation::FlipLeftToRight().Then(turn));
    // All eight members of the group: no change, three turns, two mirrors and the two mirrors
    // about the diagonals. A clockwise turn takes (x, y) to (h - 1 - y, x), and a left-to-right
    // mirror after it gives (y, x), a mirror about a diagonal.
    const Orientation all[] = {Orientation(), turn, Orientation::ClockwiseQuarterTurns(2), Orientation::ClockwiseQuarterTurns(3),
                               Orientation::FlipLeftToRight(), Orientation::FlipTopToBottom(), turn.Then(Orientation::FlipLeftToRight()),
                               Orientation::FlipLeftToRight().Then(turn)};
    // The mirrors undo themselves, but a quarter turn needs three more, so an Inverse that
    // returned its own orientation would fail here.
    for (const Orientation& o : all)
        EXPECT_TRUE(o.Then(o.Inverse()).IsIdentity());
}

TEST(ItemTransformsTest, EverySequencePlacedAtOnceEqualsTheStepsOneByOne)
{
    std::mt19937 random(42);
    // Odd sides, a picture that takes many tiles, and a single column narrower than the small
    // tiles below.
    const ImageSize sizes[] = {{7, 5}, {16, 9}, {1, 4}};
    for (const unsigned bytes : {3u, 4u, 6u, 8u})
        for (const ImageSize& size : sizes)
            for (int round = 0; round < 40; ++round)
            {
                std::vector<Transform> transforms;
                // None to three steps; with none the plan must give back the whole picture.
                const unsigned count = random() % 4;
                std::string description;
                ImageSize now = size;  // the picture's size at each step
                for (unsigned i = 0; i < count; ++i)
                {
                    switch (random() % 3)
                    {
                    case 0:
                        transforms.push_back(Rotation(random() % 4));
                        description += " irot " + std::to_string(transforms.back().quarterTurns);
                        // The crops below are drawn from `now`, so it must follow the turns: with
                        // a stale 7x5 after one turn, a crop could reach outside the 5x7 picture.
                        if (transforms.back().quarterTurns % 2 == 1)
                            now = {now.height, now.width};
                        break;
                    case 1: transforms.push_back(Mirror(random() % 2)); description += " imir " + std::to_string(transforms.back().axis); break;
                    default:
                    {
                        // The size is at least 1 and at most the current side, and the offset
                        // keeps to the room left: a width of 5 out of 7 allows x of 0, 1 or 2.
                        // Every crop is therefore valid.
                        const std::uint64_t width = 1 + random() % now.width, height = 1 + random() % now.height;
                        const std::uint64_t x = random() % (now.width - width + 1), y = random() % (now.height - height + 1);
                        transforms.push_back(Crop(x, y, width, height));
                        description += " clap " + std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
                        now = {width, height};
                        break;
                    }
                    }
                }
                SCOPED_TRACE(std::to_string(bytes) + " bytes, " + std::to_string(size.width) + "x" + std::to_string(size.height) + ":" + description);
                const Picture stored(size, bytes, static_cast<std::uint32_t>(round));
                const Picture expected = OneByOne(stored, transforms);
                const auto plan = HEIC::ItemTransforms::PlanFor(size, transforms);
                // Compared before the bytes, because a 2x6 and a 3x4 picture hold equally many and
                // Placed lays out its result by `plan.size`.
                ASSERT_EQ(plan.size, expected.size);
                for (const ImageSize tile : {size, ImageSize{2, 2}, ImageSize{3, 1}})
                    ASSERT_EQ(Placed(stored, plan, tile).data, expected.data) << "tiles of " << tile.width << "x" << tile.height;
            }
}

TEST(ItemTransformsTest, BadPropertiesFailClearly)
{
    struct Case
    {
        std::vector<Transform> transforms;
        std::string message;
    };
    // The picture is 64x48. 60 + 10 = 70 passes its right edge, and one turn makes it 48 wide, so
    // a crop 49 wide fits only before the turn. The rotation message gives 4 * 90 = 360, followed
    // by a degree sign in UTF-8.
    const Case cases[] = {
        {{Crop(0, 0, 0, 10)}, "Invalid clean aperture"},
        {{Crop(60, 0, 10, 10)}, "Invalid clean aperture"},            // reaches past the right edge
        {{Rotation(1), Crop(0, 0, 49, 48)}, "Invalid clean aperture"}, // of the turned picture, 48 wide
        {{Rotation(4)}, "Invalid image rotation: 4 (360\xC2\xB0)"},
        {{Mirror(2)}, "Invalid mirror axis"},
    };
    for (const Case& entry : cases)
    {
        try
        {
            HEIC::ItemTransforms::PlanFor({64, 48}, entry.transforms);
            ADD_FAILURE() << "no failure for " << entry.message;
        }
        catch (const std::runtime_error& error)
        {
            // Compares the text, not the pointer, since the other side is a std::string. An
            // exception of another kind is not caught here and fails the test.
            EXPECT_EQ(error.what(), entry.message);
        }
    }
}

TEST(OverlayCompositionTest, FillScalesTheSixteenBitColourToTheLayout)
{
    const std::uint16_t colour[4] = {65535, 32768, 0, 257};
    std::vector<std::uint8_t> rgba(3 * 2 * 4);
    HEIC::OverlayComposition::Fill(rgba.data(), 3 * 4, {3, 2}, PixelLayout::RGBA8, colour);
    for (std::size_t pixel = 0; pixel < 6; ++pixel)
        EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin() + 4 * pixel, rgba.begin() + 4 * pixel + 4), (std::vector<std::uint8_t>{255, 128, 0, 1}));
    // Stored as uint16_t so that the samples can be read directly; the stride is still in bytes, 3
    // pixels of 6.
    std::vector<std::uint16_t> deep(3 * 2 * 3);
    HEIC::OverlayComposition::Fill(reinterpret_cast<std::uint8_t*>(deep.data()), 3 * 6, {3, 2}, PixelLayout::RGB16, colour);
    // Index 15 begins the last of the six pixels, so this also shows that the second row was
    // reached. The colour's fourth value has no place in RGB16.
    EXPECT_EQ(deep[15], 65535);
    EXPECT_EQ(deep[16], 32768);
    EXPECT_EQ(deep[17], 0);
}

TEST(OverlayCompositionTest, ChildrenAreCutAtTheEdgesAndBlendedByTheirAlpha)
{
    const std::uint16_t black[4] = {0, 0, 0, 65535};
    // A 3x2 canvas; a 2x2 opaque child at (-1, 1) shows only its top-right pixel at (0, 1).
    std::vector<std::uint8_t> canvas(3 * 2 * 3);
    HEIC::OverlayComposition::Fill(canvas.data(), 9, {3, 2}, PixelLayout::RGB8, black);
    const std::vector<std::uint8_t> child = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    HEIC::OverlayComposition::Place(child.data(), 6, {2, 2}, PixelLayout::RGB8, -1, 1, canvas.data(), 9, {3, 2}, PixelLayout::RGB8);
    EXPECT_EQ(canvas, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0}));
    // Wholly outside: nothing.
    HEIC::OverlayComposition::Place(child.data(), 6, {2, 2}, PixelLayout::RGB8, 3, 0, canvas.data(), 9, {3, 2}, PixelLayout::RGB8);
    // At (-2, -2) the child covers columns and rows -2 and -1 and ends just short of the canvas;
    // at x = 3 above it begins just past the last column.
    HEIC::OverlayComposition::Place(child.data(), 6, {2, 2}, PixelLayout::RGB8, -2, -2, canvas.data(), 9, {3, 2}, PixelLayout::RGB8);
    EXPECT_EQ(canvas[9], 4);
    // Offsets as far out as 64 bits go show nothing, and overflow nothing.
    const std::vector<std::uint8_t> before = canvas;
    // Adding the child's width to INT64_MAX or negating INT64_MIN would overflow, so Place has to
    // find that nothing shows without such sums. Each value is tried on both axes.
    for (const std::int64_t far : {INT64_MAX, INT64_MIN, INT64_MAX - 1, INT64_MIN + 1})
    {
        HEIC::OverlayComposition::Place(child.data(), 6, {2, 2}, PixelLayout::RGB8, far, 0, canvas.data(), 9, {3, 2}, PixelLayout::RGB8);
        HEIC::OverlayComposition::Place(child.data(), 6, {2, 2}, PixelLayout::RGB8, 0, far, canvas.data(), 9, {3, 2}, PixelLayout::RGB8);
    }
    EXPECT_EQ(canvas, before);

    // Half-transparent white over black gives the half grey; transparent leaves it; opaque replaces.
    const std::vector<std::uint8_t> translucent = {255, 255, 255, 128, 255, 255, 255, 0, 10, 20, 30, 255};
    // The first pixel comes to 255 * 128 / 255 = 128. The child's stride is 12 and the canvas's 9:
    // a child with alpha may go on a canvas without it.
    HEIC::OverlayComposition::Place(translucent.data(), 12, {3, 1}, PixelLayout::RGBA8, 0, 0, canvas.data(), 9, {3, 2}, PixelLayout::RGB8);
    EXPECT_EQ(std::vector<std::uint8_t>(canvas.begin(), canvas.begin() + 9), (std::vector<std::uint8_t>{128, 128, 128, 0, 0, 0, 10, 20, 30}));

    // Over a transparent canvas the child keeps its colour and alpha: not premultiplied.
    const std::uint16_t clear[4] = {0, 0, 0, 0};
    std::vector<std::uint8_t> rgba(4);
    HEIC::OverlayComposition::Fill(rgba.data(), 4, {1, 1}, PixelLayout::RGBA8, clear);
    const std::vector<std::uint8_t> red = {200, 0, 0, 64};
    // A premultiplied result would hold 200 * 64 / 255, about 50, in place of 200.
    HEIC::OverlayComposition::Place(red.data(), 4, {1, 1}, PixelLayout::RGBA8, 0, 0, rgba.data(), 4, {1, 1}, PixelLayout::RGBA8);
    EXPECT_EQ(rgba, (std::vector<std::uint8_t>{200, 0, 0, 64}));
    // A second layer of the same: A = a + a (1 - a).
    HEIC::OverlayComposition::Place(red.data(), 4, {1, 1}, PixelLayout::RGBA8, 0, 0, rgba.data(), 4, {1, 1}, PixelLayout::RGBA8);
    // 64 + 64 * (1 - 64 / 255) = 111.9, rounded to 112. Both layers are the same red, so the
    // colour stays 200.
    EXPECT_EQ(rgba, (std::vector<std::uint8_t>{200, 0, 0, 112}));

    // An 8-bit child is refused on a 16-bit canvas. The buffer holds 4 bytes, not the 8 of an
    // RGBA16 pixel, so the refusal must come before any write.
    EXPECT_THROW(HEIC::OverlayComposition::Place(red.data(), 4, {1, 1}, PixelLayout::RGBA8, 0, 0, rgba.data(), 8, {1, 1}, PixelLayout::RGBA16),
                 std::runtime_error);
}
