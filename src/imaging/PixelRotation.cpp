/*
 * Reduces turning a whole image and placing a single tile to one call of OrientedPlacement::Place,
 * which moves the pixels. Rotate passes its packed source as a tile at (0, 0) that covers the
 * image, while PlaceCut trims a tile to the image and hands it to Place. The destination stride is
 * that of the whole turned image, so separate tiles land in one shared buffer.
 */
#include "imaging/PixelRotation.hpp"

#include <algorithm>

#include "imaging/Orientation.hpp"

namespace HEIC
{
    namespace PixelRotation
    {
        namespace
        {
            // A turn is an orientation without a mirror.
            Orientation Of(Turn turn)
            {
                switch (turn)
                {
                case Turn::CW90: return Orientation::ClockwiseQuarterTurns(1);
                case Turn::CW180: return Orientation::ClockwiseQuarterTurns(2);
                case Turn::CW270: return Orientation::ClockwiseQuarterTurns(3);
                default: return Orientation();
                }
            }

            // A quarter turn swaps the sides, so the stride comes from the turned width: a 4x3
            // image of 3-byte units turned by CW90 has rows of 3 * 3 = 9 bytes, not 12.
            std::ptrdiff_t TurnedRowBytes(const ImageSize& image, Turn turn, unsigned unitBytes)
            {
                return static_cast<std::ptrdiff_t>(Turned(image, turn).width * unitBytes);
            }
        }

        bool TakesUnit(unsigned unitBytes)
        {
            return unitBytes == 1 || unitBytes == 3 || unitBytes == 4 || unitBytes == 6 || unitBytes == 8;
        }

        void Rotate(const std::uint8_t* source, std::uint8_t* destination, const ImageSize& size, unsigned unitBytes, Turn turn)
        {
            OrientedPlacement::Place(source, static_cast<std::ptrdiff_t>(size.width * unitBytes), size.width, size.height, 0, 0,
                                     {0, 0, size.width, size.height}, Of(turn), unitBytes, destination, TurnedRowBytes(size, turn, unitBytes));
        }

        void Place(const PlaneView& tile, const ImageSize& part, const Placement& placement, unsigned unitBytes, std::uint8_t* destination)
        {
            const ImageSize& image = placement.image;
            OrientedPlacement::Place(tile.data, tile.stride, part.width, part.height, placement.x, placement.y, {0, 0, image.width, image.height},
                                     Of(placement.turn), unitBytes, destination, TurnedRowBytes(image, placement.turn, unitBytes));
        }

        void PlaceCut(const PlaneView& tile, const ImageSize& tileSize, const Placement& placement, unsigned unitBytes,
                      std::uint8_t* destination)
        {
            // Has to come before the subtractions below: they are unsigned and would wrap to a
            // huge part for a tile that starts past the edge.
            if (placement.x >= placement.image.width || placement.y >= placement.image.height)
                return;
            // In an image 1000 wide, a 512-wide tile at x = 512 keeps min(512, 488) = 488 columns.
            const ImageSize part{std::min(tileSize.width, placement.image.width - placement.x),
                                 std::min(tileSize.height, placement.image.height - placement.y)};
            if (part.width == 0)
                return;
            Place(tile, part, placement, unitBytes, destination);
        }
    }
}
