/*
 * Holds the size checks and the position arithmetic for assembling an image from tiles in rows,
 * left to right and top to bottom. CanvasByteCount bounds the canvas, CheckTileSizes and
 * CheckTileData examine the tiles, and TileCursor steps from one tile's position to the next. The
 * cursor relies on tiles of equal size, as it moves down by the height of the tile that ends the
 * row.
 */
#include "imaging/TilePlacement.hpp"

#include <limits>
#include <stdexcept>

#include "Tessalume/Error.hpp"
#include "Tessalume/Limits.hpp"
#include "imaging/PixelBuffer.hpp"

namespace HEIC
{
    namespace TilePlacement
    {
        namespace
        {
            constexpr std::uint64_t MaxUInt64 = std::numeric_limits<std::uint64_t>::max();

            std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b)
            {
                return b > MaxUInt64 - a ? MaxUInt64 : a + b;
            }
        }

        std::size_t CanvasByteCount(const ImageSize& size)
        {
            std::uint64_t byteCount = 0;
            // The order matters: byteCount is set only when ByteCount succeeds, and the tests
            // after it rely on that. The last one takes effect where size_t is narrower than 64
            // bits.
            if (!PixelBuffer::ByteCount(size, byteCount) || byteCount / PixelBuffer::BytesPerPixel > Limits::MaxImageArea ||
                byteCount > std::numeric_limits<std::size_t>::max())
            {
                throw Error(ErrorCode::LimitExceeded, "Bitmap size too large");
            }
            return static_cast<std::size_t>(byteCount);
        }

        void TileCursor::Advance(const ImageSize& tile)
        {
            // The canvas width alone decides where a row of tiles ends. The cursor saturates
            // instead of wrapping, so absurd tile sizes cannot bring it back onto the canvas.
            x = SaturatingAdd(x, tile.width);
            // On a canvas 1000 wide, 512x512 tiles go to (0, 0), then (512, 0); the next x of 1024
            // passes the edge, so the third goes to (0, 512).
            if (x >= canvasWidth)
            {
                x = 0;
                y = SaturatingAdd(y, tile.height);
            }
        }

        std::string WritingTileLine(const ImageSize& tile, std::uint64_t x, std::uint64_t y)
        {
            return "Writing tile (" + std::to_string(tile.width) + "x" + std::to_string(tile.height) + ") at " + std::to_string(x) + "," +
                   std::to_string(y);
        }

        void CheckTileSizes(const std::vector<ImageSize>& sizes)
        {
            // An empty list passes, and front() is only reached when there is an element.
            for (const ImageSize& size : sizes)
            {
                if (size != sizes.front())
                {
                    throw Error(ErrorCode::CorruptData, "Invalid tile size");
                }
            }
        }

        void CheckTileData(const Tile& tile)
        {
            std::uint64_t byteCount = 0;
            // Only too few bytes are refused; a 64x64 tile needs 12288, and a longer buffer is
            // accepted.
            if (!PixelBuffer::ByteCount(tile.first, byteCount) || tile.second.size() < byteCount)
            {
                throw Error(ErrorCode::CorruptData, "Invalid tile data size");
            }
        }
    }
}
