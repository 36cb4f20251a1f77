// Turning pixels: a whole image into a second buffer, or a tile straight to where the turned
// image has it.
//
// Pixels are never looked inside: each one is moved as a unit of `unitBytes` (1 for one plane
// of 8-bit samples, 3 for RGB or YCbCr, up to 8 for 16-bit RGBA). A turn is an orientation
// without a mirror, so the pixels are moved by the oriented placement that the wide stage uses
// too (imaging/Orientation.hpp): its quarter turns walk the image in square blocks, so that
// both the rows read and the columns written stay in cache.
#ifndef TESSALUME_IMAGING_PIXELROTATION_HPP
#define TESSALUME_IMAGING_PIXELROTATION_HPP

#include <cstdint>

#include "Tessalume/Types.hpp"
#include "foundation/PictureView.hpp"
#include "imaging/Turn.hpp"

namespace HEIC
{
    namespace PixelRotation
    {
        // Units of 1, 3, 4, 6 or 8 bytes.
        bool TakesUnit(unsigned unitBytes);

        // The size x units at `source`, rows packed, turned into `destination` (rows packed,
        // the turned size). Source unit (x, y) of a width W, height H image goes to
        // (H - 1 - y, x) for CW90, (W - 1 - x, H - 1 - y) for CW180, (y, W - 1 - x) for CW270.
        void Rotate(const std::uint8_t* source, std::uint8_t* destination, const ImageSize& size, unsigned unitBytes, Turn turn);

        // Where a tile goes: at (x, y) of an image of `image` units, which is then turned.
        struct Placement
        {
            std::uint64_t x;
            std::uint64_t y;
            ImageSize image;  // unturned
            Turn turn;
        };

        // The first `part` units of a tile (its rows `tile.stride` bytes apart), written
        // where the turned image has them, into `destination` that holds the whole turned
        // image, rows packed; `part` must lie inside the image.
        void Place(const PlaneView& tile, const ImageSize& part, const Placement& placement, unsigned unitBytes, std::uint8_t* destination);

        // The same for a whole tile of `tileSize`, cut to the columns and rows that lie
        // inside the image.
        void PlaceCut(const PlaneView& tile, const ImageSize& tileSize, const Placement& placement, unsigned unitBytes,
                      std::uint8_t* destination);
    }
}

#endif
