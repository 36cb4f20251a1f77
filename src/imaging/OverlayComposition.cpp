/*
 * Draws an overlay: Fill gives the canvas its background, then each child is laid over what is
 * already there. Blending reads the canvas back, so Fill has to come first and the order of the
 * children decides what ends on top. Place is the plain case of PlaceOriented, which clips the
 * child to the visible part, turns the orientation into byte steps across the canvas, and passes
 * one child row at a time to PlaceRow. PlaceRow copies opaque pixels, skips transparent ones and
 * blends the rest, for 8-bit and 16-bit samples alike.
 */
#include "imaging/OverlayComposition.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Tessalume/Error.hpp"

namespace HEIC
{
    namespace OverlayComposition
    {
        namespace
        {
            // Reads through memcpy because the byte pointer need not be aligned for a 16-bit
            // sample; samples are in the machine's byte order.
            template <typename Sample>
            Sample LoadAt(const std::uint8_t* pixel, unsigned index)
            {
                Sample value;
                std::memcpy(&value, pixel + index * sizeof(Sample), sizeof value);
                return value;
            }

            // The cast keeps just the low bits, so callers must pass a value that fits the sample.
            template <typename Sample>
            void StoreAt(std::uint8_t* pixel, unsigned index, unsigned value)
            {
                const auto sample = static_cast<Sample>(value);
                std::memcpy(pixel + index * sizeof(Sample), &sample, sizeof sample);
            }

            // One row of a child over the canvas, its pixels `canvasStep` bytes apart there (a row
            // of the canvas, or a column of it, either way); `colours` samples before any alpha
            // (3, or 1 for grey).
            template <typename Sample>
            void PlaceRow(const std::uint8_t* child, bool childAlpha, std::uint8_t* canvas, bool canvasAlpha, std::uint64_t count,
                          std::ptrdiff_t canvasStep, unsigned colours)
            {
                constexpr double top = sizeof(Sample) == 1 ? 255.0 : 65535.0;
                // The child is read in its own pixel size while the canvas advances by
                // `canvasStep`, so the two may differ in alpha and direction.
                const unsigned childBytes = (childAlpha ? colours + 1 : colours) * sizeof(Sample);
                for (std::uint64_t i = 0; i < count; ++i, child += childBytes, canvas += canvasStep)
                {
                    const unsigned sourceAlpha = childAlpha ? LoadAt<Sample>(child, colours) : static_cast<unsigned>(top);
                    // An opaque pixel replaces the canvas exactly, without a round trip through
                    // floating point. A child without alpha takes this path for each of its
                    // pixels.
                    if (sourceAlpha == static_cast<unsigned>(top))
                    {
                        for (unsigned c = 0; c < colours; ++c)
                            StoreAt<Sample>(canvas, c, LoadAt<Sample>(child, c));
                        if (canvasAlpha)
                            StoreAt<Sample>(canvas, colours, sourceAlpha);
                        continue;
                    }
                    // Leaves the canvas pixel as it is. It also keeps the division below away from
                    // zero: past this point `as` is above 0, and so is `a`.
                    if (sourceAlpha == 0)
                        continue;
                    const double as = sourceAlpha / top;
                    // A canvas without alpha counts as opaque, which makes `a` come to 1.
                    const double ad = canvasAlpha ? LoadAt<Sample>(canvas, colours) / top : 1.0;
                    const double a = as + ad * (1.0 - as);
                    for (unsigned c = 0; c < colours; ++c)
                    {
                        // In 8 bits, a child value of 200 with alpha 128 over an opaque 100 gives
                        // about 150.2, stored as 150. Over a fully transparent canvas pixel `ad`
                        // is 0 and the child's own colour comes out.
                        const double value = (LoadAt<Sample>(child, c) * as + LoadAt<Sample>(canvas, c) * ad * (1.0 - as)) / a;
                        // Adding 0.5 makes the truncating cast round to nearest; the min keeps
                        // that from passing the largest sample.
                        StoreAt<Sample>(canvas, c, static_cast<unsigned>(std::min(top, value + 0.5)));
                    }
                    // Written after the colours, which needed the old canvas alpha.
                    if (canvasAlpha)
                        StoreAt<Sample>(canvas, colours, static_cast<unsigned>(std::min(top, a * top + 0.5)));
                }
            }
        }

        void Fill(std::uint8_t* canvas, std::ptrdiff_t stride, const ImageSize& size, PixelLayout layout, const std::uint16_t colour[4])
        {
            const unsigned bytes = BytesPerPixel(layout);
            // Grey takes the first value: a grey fill has three equal ones.
            const unsigned channels = IsGrey(layout) ? 1 : HasAlpha(layout) ? 4 : 3;
            // Room for the largest case, four 16-bit samples. The pixel is built once and then
            // only copied.
            std::uint8_t pixel[8];
            for (unsigned c = 0; c < channels; ++c)
            {
                if (IsSixteenBit(layout))
                    StoreAt<std::uint16_t>(pixel, c, colour[c]);
                else
                    StoreAt<std::uint8_t>(pixel, c, (colour[c] * 255u + 32767u) / 65535u);
            }
            if (size.width == 0)
                return;
            // Row 0 is written pixel by pixel and then serves as the source for each later row, so
            // it has to be done first. Only the pixels are written; padding between rows is left
            // alone.
            for (std::uint64_t y = 0; y < size.height; ++y)
            {
                std::uint8_t* row = canvas + static_cast<std::ptrdiff_t>(y) * stride;
                if (y == 0)
                {
                    for (std::uint64_t x = 0; x < size.width; ++x)
                        std::memcpy(row + x * bytes, pixel, bytes);
                }
                else
                    std::memcpy(row, canvas, size.width * bytes);
            }
        }

        // The whole canvas is visible and the orientation is the identity, so children land
        // unturned and are cut at the canvas edges.
        void Place(const std::uint8_t* child, std::ptrdiff_t childStride, const ImageSize& childSize, PixelLayout childLayout, std::int64_t x,
                   std::int64_t y, std::uint8_t* canvas, std::ptrdiff_t stride, const ImageSize& size, PixelLayout layout)
        {
            PlaceOriented(child, childStride, childSize, childLayout, x, y, {0, 0, size.width, size.height}, Orientation(), canvas, stride, layout);
        }

        void PlaceOriented(const std::uint8_t* child, std::ptrdiff_t childStride, const ImageSize& childSize, PixelLayout childLayout, std::int64_t x,
                           std::int64_t y, const OrientedPlacement::Rect& visible, const Orientation& orientation, std::uint8_t* canvas,
                           std::ptrdiff_t stride, PixelLayout layout)
        {
            // Samples are not converted between depths here, so both sides must agree; the same
            // goes for grey and colour below. Alpha may differ.
            if (IsSixteenBit(childLayout) != IsSixteenBit(layout))
                throw std::runtime_error("Overlay images of different depths");
            if (IsGrey(childLayout) != IsGrey(layout))
                throw std::logic_error("Overlay images of grey and colour pixels");
            const unsigned colours = IsGrey(layout) ? 1 : 3;
            // The visible part lies within a canvas of 32-bit sides. Offsets come from the file,
            // as far as 64 bits go: past it, nothing shows (and the sums below cannot overflow).
            const auto visibleLeft = static_cast<std::int64_t>(visible.x), visibleTop = static_cast<std::int64_t>(visible.y);
            const auto visibleRight = static_cast<std::int64_t>(visible.x + visible.width);
            const auto visibleBottom = static_cast<std::int64_t>(visible.y + visible.height);
            // This test must come before the sums below: it bounds x and y from above, so that
            // adding a child side cannot overflow.
            if (x >= visibleRight || y >= visibleBottom)
                return;
            const std::int64_t left = std::max(x, visibleLeft), top = std::max(y, visibleTop);
            // The side is capped at half the signed range, which together with the bound on x
            // keeps the sum representable. With x = -10, a child 30 wide and a visible part from 0
            // to 100, left is 0 and right is 20.
            const std::int64_t right = std::min<std::int64_t>(visibleRight, x + static_cast<std::int64_t>(std::min<std::uint64_t>(childSize.width, INT64_MAX / 2)));
            const std::int64_t bottom = std::min<std::int64_t>(visibleBottom, y + static_cast<std::int64_t>(std::min<std::uint64_t>(childSize.height, INT64_MAX / 2)));
            if (left >= right || top >= bottom)
                return;
            // Where the first pixel and its right and lower neighbours land.
            const ImageSize shown{visible.width, visible.height};
            const auto column = static_cast<std::uint64_t>(left - visibleLeft), line = static_cast<std::uint64_t>(top - visibleTop);
            const std::ptrdiff_t canvasBytes = BytesPerPixel(layout);
            // Gives the byte offset in the canvas at which a pixel of the visible part lands after
            // turning and mirroring.
            const auto offset = [&](std::uint64_t atX, std::uint64_t atY) {
                std::uint64_t toX = 0, toY = 0;
                orientation.Map(shown, atX, atY, toX, toY);
                return static_cast<std::ptrdiff_t>(toY) * stride + static_cast<std::ptrdiff_t>(toX) * canvasBytes;
            };
            const std::ptrdiff_t first = offset(column, line);
            // The mapping is linear, so the distance to one neighbour holds for the whole row, and
            // may be negative. With a single column there is no neighbour to map, and the fallback
            // step is not used to place a pixel.
            const std::ptrdiff_t stepX = right - left > 1 ? offset(column + 1, line) - first : canvasBytes;
            const std::ptrdiff_t stepY = bottom - top > 1 ? offset(column, line + 1) - first : stride;
            const unsigned childBytes = BytesPerPixel(childLayout);
            const auto count = static_cast<std::uint64_t>(right - left);
            for (std::int64_t row = top; row < bottom; ++row)
            {
                // Child positions are counted from its own corner, so parts cut off at the left or
                // top are skipped: with x = -10, reading starts at child column 10.
                const std::uint8_t* from = child + (row - y) * childStride + (left - x) * childBytes;
                std::uint8_t* to = canvas + first + (row - top) * stepY;
                // The canvas depth can choose the sample type for both sides, because unequal
                // depths were refused above.
                if (IsSixteenBit(layout))
                    PlaceRow<std::uint16_t>(from, HasAlpha(childLayout), to, HasAlpha(layout), count, stepX, colours);
                else
                    PlaceRow<std::uint8_t>(from, HasAlpha(childLayout), to, HasAlpha(layout), count, stepX, colours);
            }
        }
    }
}
