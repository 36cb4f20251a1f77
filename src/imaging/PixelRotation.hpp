// Rotations of an interleaved 3-byte pixel buffer into a second buffer of the same byte count.
//
// The bitmap never looks inside a pixel: each one is moved as a 3-byte unit, so these work on
// RGB and YCbCr alike. The quarter turns walk the image in square blocks, so that both the rows
// read and the columns written stay in cache; a plain walk would touch a new cache line for
// almost every pixel written once the image is wider than the cache.
#ifndef TESSALUME_IMAGING_PIXELROTATION_HPP
#define TESSALUME_IMAGING_PIXELROTATION_HPP

#include <cstdint>

#include "Tessalume/Types.hpp"
#include "imaging/PixelBuffer.hpp"

namespace HEIC
{
    namespace PixelRotation
    {
        using PixelBuffer::BytesPerPixel;

        // Source pixel (x, y) of a width x height image goes to (height - 1 - y, x) of the
        // height x width result.
        void Rotate90CW(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t width, std::uint64_t height);

        // Source pixel (x, y) goes to (width - 1 - x, height - 1 - y); the size stays.
        void Rotate180(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t width, std::uint64_t height);

        // Source pixel (x, y) goes to (y, width - 1 - x) of the height x width result.
        void Rotate270CW(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t width, std::uint64_t height);

        // A columns x rows part of a tile (rows `tileStride` pixels apart) that lies at (x, y)
        // of a width x height image, written where the turned image has it, into
        // `destination` that holds the whole turned image. Quarter turns: 1 is 90 degrees
        // clockwise, 2 is 180, 3 is 270; the mappings are the ones above.
        void PlaceTurned(const std::uint8_t* tile, std::uint64_t tileStride, std::uint64_t columns, std::uint64_t rows, std::uint64_t x,
                         std::uint64_t y, std::uint64_t width, std::uint64_t height, unsigned quarterTurns, std::uint8_t* destination);
        // A whole tile of interleaved pixels placed at (x, y) of a width x height image as
        // PlaceTurned places it, cut to the columns and rows that lie inside the image.
        void PlaceTileCut(const Tile& tile, std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height, unsigned quarterTurns,
                          std::uint8_t* destination);
        // The same for one-byte samples (one plane).
        void PlaceTurnedSamples(const std::uint8_t* tile, std::uint64_t tileStride, std::uint64_t columns, std::uint64_t rows, std::uint64_t x,
                                std::uint64_t y, std::uint64_t width, std::uint64_t height, unsigned quarterTurns, std::uint8_t* destination);
    }
}

#endif
