/*
 * Turns and mirrors pictures by small signed matrices, and copies pixel blocks straight to their
 * turned positions. Orientations are built from turns and flips, combined by Then and undone by
 * Inverse; they hold no offsets, which Map works out from the picture size it is given. Place
 * clips a block to the visible rectangle, uses Map on a few pixels to turn the orientation into
 * two byte steps, and hands those to a walk that needs no further knowledge of the orientation.
 * The walk copies whole rows where it can and square blocks otherwise.
 */
#include "imaging/Orientation.hpp"

#include <algorithm>
#include <cstring>

namespace HEIC
{
    // Any count is accepted, as full turns drop out: 5 gives the same as 1. The four arguments are
    // a, b, d, e, and the comments beside them show the offsets Map adds.
    Orientation Orientation::ClockwiseQuarterTurns(unsigned turns)
    {
        switch (turns % 4)
        {
        case 1: return Orientation(0, -1, 1, 0);   // (x, y) -> (h - 1 - y, x)
        case 2: return Orientation(-1, 0, 0, -1);  // (x, y) -> (w - 1 - x, h - 1 - y)
        case 3: return Orientation(0, 1, -1, 0);   // (x, y) -> (y, w - 1 - x)
        default: return Orientation();
        }
    }

    Orientation Orientation::FlipTopToBottom() { return Orientation(1, 0, 0, -1); }
    Orientation Orientation::FlipLeftToRight() { return Orientation(-1, 0, 0, 1); }

    // Order matters. A left-to-right flip, then a clockwise turn gives (0, -1, -1, 0); the turn
    // first and then the flip gives (0, 1, 1, 0).
    Orientation Orientation::Then(const Orientation& next) const
    {
        // The product next * this of the two matrices.
        return Orientation(next.a * a + next.b * d, next.a * b + next.b * e, next.d * a + next.e * d, next.d * b + next.e * e);
    }

    // To map a point back, Map of the inverse must be given the size of the turned picture, not of
    // the stored one, because the offsets are taken from that size.
    Orientation Orientation::Inverse() const
    {
        // Signed permutation matrices: the inverse is the transpose.
        return Orientation(a, d, b, e);
    }

    // Requires x < width and y < height, or the unsigned subtractions wrap. For a clockwise turn
    // of a 4x3 picture, (0, 0) goes to (2, 0) and (3, 2) goes to (0, 3), both inside the 3x4
    // result.
    void Orientation::Map(const ImageSize& size, std::uint64_t x, std::uint64_t y, std::uint64_t& outX, std::uint64_t& outY) const
    {
        // In each matrix row just one of the two factors is nonzero, so one term is added. A
        // negative factor counts from the far edge, which is what keeps the result from going
        // below 0.
        const auto along = [&](int onX, int onY) {
            // The term of one coordinate, shifted so that the result starts at 0.
            std::uint64_t value = 0;
            if (onX > 0)
                value += x;
            else if (onX < 0)
                value += size.width - 1 - x;
            if (onY > 0)
                value += y;
            else if (onY < 0)
                value += size.height - 1 - y;
            return value;
        };
        outX = along(a, b);
        outY = along(d, e);
    }

    namespace OrientedPlacement
    {
        namespace
        {
            // Square blocks keep both the rows read and the columns written of a quarter turn
            // in cache.
            constexpr std::uint64_t Block = 64;

            // A row that lands on one row, forwards or backwards, is walked whole: both sides
            // stay sequential, so blocks would only add loops.
            template <unsigned Bytes>
            bool WalkRows(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint64_t columns, std::uint64_t rows, std::uint8_t* first,
                          std::ptrdiff_t stepX, std::ptrdiff_t stepY)
            {
                const std::ptrdiff_t pixel = Bytes;
                // False means nothing was written and the caller must copy by blocks. A single
                // column has no meaningful stepX (Place leaves it 0), so it is accepted whatever
                // the step.
                if (columns > 1 && stepX != pixel && stepX != -pixel)
                    return false;
                for (std::uint64_t y = 0; y < rows; ++y)
                {
                    const std::uint8_t* in = source + static_cast<std::ptrdiff_t>(y) * sourceStride;
                    std::uint8_t* out = first + static_cast<std::ptrdiff_t>(y) * stepY;
                    // Forward rows are contiguous on both sides and go in one copy; mirrored rows
                    // need their pixels written one by one from right to left.
                    if (stepX == pixel || columns == 1)
                        std::memcpy(out, in, static_cast<std::size_t>(columns * Bytes));
                    else
                        for (std::uint64_t x = 0; x < columns; ++x, in += Bytes, out -= Bytes)
                            std::memcpy(out, in, Bytes);
                }
                return true;
            }

            template <unsigned Bytes>
            void Walk(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint64_t columns, std::uint64_t rows, std::uint8_t* first,
                      std::ptrdiff_t stepX, std::ptrdiff_t stepY)
            {
                if (WalkRows<Bytes>(source, sourceStride, columns, rows, first, stepX, stepY))
                    return;
                // Reached when neighbouring source pixels land on different rows. The last block
                // in each direction is cut short by the min below.
                for (std::uint64_t by = 0; by < rows; by += Block)
                    for (std::uint64_t bx = 0; bx < columns; bx += Block)
                    {
                        const std::uint64_t endY = std::min(rows, by + Block), endX = std::min(columns, bx + Block);
                        for (std::uint64_t y = by; y < endY; ++y)
                        {
                            const std::uint8_t* in = source + static_cast<std::ptrdiff_t>(y) * sourceStride + bx * Bytes;
                            // Each row of a block recomputes its start from `first`, so the steps
                            // may be negative and the blocks do not depend on one another.
                            std::uint8_t* out = first + static_cast<std::ptrdiff_t>(y) * stepY + static_cast<std::ptrdiff_t>(bx) * stepX;
                            for (std::uint64_t x = bx; x < endX; ++x, in += Bytes, out += stepX)
                                std::memcpy(out, in, Bytes);
                        }
                    }
            }

            // Turns the run-time pixel size into a template argument, so the per-pixel memcpy has
            // a constant length that the compiler can inline.
            void WalkAny(unsigned bytes, const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint64_t columns, std::uint64_t rows,
                         std::uint8_t* first, std::ptrdiff_t stepX, std::ptrdiff_t stepY)
            {
                switch (bytes)
                {
                case 1: Walk<1>(source, sourceStride, columns, rows, first, stepX, stepY); break;
                case 2: Walk<2>(source, sourceStride, columns, rows, first, stepX, stepY); break;
                case 3: Walk<3>(source, sourceStride, columns, rows, first, stepX, stepY); break;
                case 4: Walk<4>(source, sourceStride, columns, rows, first, stepX, stepY); break;
                case 5: Walk<5>(source, sourceStride, columns, rows, first, stepX, stepY); break;
                case 6: Walk<6>(source, sourceStride, columns, rows, first, stepX, stepY); break;
                case 7: Walk<7>(source, sourceStride, columns, rows, first, stepX, stepY); break;
                case 8: Walk<8>(source, sourceStride, columns, rows, first, stepX, stepY); break;
                default: break;  // no pixel is wider than 8 bytes
                }
            }
        }

        void Place(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint64_t columns, std::uint64_t rows, std::uint64_t x,
                   std::uint64_t y, const Rect& visible, const Orientation& orientation, unsigned bytesPerPixel, std::uint8_t* destination,
                   std::ptrdiff_t destinationStride)
        {
            // The part of the block inside the visible rectangle.
            const std::uint64_t left = std::max(x, visible.x), top = std::max(y, visible.y);
            // For a block at x 64 with 64 columns and a visible part from 100 to 150, left is 100
            // and right is 128: 28 columns are placed.
            const std::uint64_t right = std::min(x + columns, visible.x + visible.width);
            const std::uint64_t bottom = std::min(y + rows, visible.y + visible.height);
            if (left >= right || top >= bottom)
                return;
            // The orientation acts on the visible part alone, so Map gets its size and coordinates
            // measured from its corner.
            const ImageSize size{visible.width, visible.height};
            // Where the first pixel and its right and lower neighbours land.
            std::uint64_t x0, y0, x1, y1, x2, y2;
            orientation.Map(size, left - visible.x, top - visible.y, x0, y0);
            const std::ptrdiff_t pixel = bytesPerPixel;
            std::ptrdiff_t stepX = 0, stepY = 0;
            // A neighbour is mapped only if it exists: one beyond the edge would break Map's
            // range. The step then stays 0 and is not needed.
            if (right - left > 1)
            {
                orientation.Map(size, left - visible.x + 1, top - visible.y, x1, y1);
                // Steps are signed byte distances in the destination. For a clockwise turn of
                // 3-byte pixels, stepX is one destination row down and stepY is -3.
                stepX = (static_cast<std::ptrdiff_t>(x1) - static_cast<std::ptrdiff_t>(x0)) * pixel +
                        (static_cast<std::ptrdiff_t>(y1) - static_cast<std::ptrdiff_t>(y0)) * destinationStride;
            }
            if (bottom - top > 1)
            {
                orientation.Map(size, left - visible.x, top - visible.y + 1, x2, y2);
                stepY = (static_cast<std::ptrdiff_t>(x2) - static_cast<std::ptrdiff_t>(x0)) * pixel +
                        (static_cast<std::ptrdiff_t>(y2) - static_cast<std::ptrdiff_t>(y0)) * destinationStride;
            }
            std::uint8_t* first = destination + static_cast<std::ptrdiff_t>(y0) * destinationStride + static_cast<std::ptrdiff_t>(x0) * pixel;
            // Skips the source rows and columns that clipping removed; in the example above, 100 -
            // 64 = 36 pixels of each row.
            const std::uint8_t* start = source + static_cast<std::ptrdiff_t>(top - y) * sourceStride + static_cast<std::ptrdiff_t>(left - x) * pixel;
            WalkAny(bytesPerPixel, start, sourceStride, right - left, bottom - top, first, stepX, stepY);
        }
    }
}
