// What the conversion pipeline does with a BitmapImage beyond its public operations: place
// tiles one at a time as they are decoded (from several threads at once, since tiles never
// overlap), turned by a quarter turn or two on the way if asked, and hand the pixels on to
// an encoder without a copy. Placement follows WriteTiles exactly: the same cursor, the same
// checks and messages, the same log line per tile.
#ifndef TESSALUME_IMAGING_BITMAPACCESS_HPP
#define TESSALUME_IMAGING_BITMAPACCESS_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "Tessalume/BitmapImage.hpp"
#include "Tessalume/Types.hpp"

namespace HEIC
{
    namespace BitmapAccess
    {
        // Clockwise turn applied while placing; the canvas then has the turned size.
        enum class Turn
        {
            None,
            CW90,
            CW180,
            CW270
        };

        // Where WriteTiles puts each tile of a list: row by row, left to right.
        class TileCursor
        {
        public:
            explicit TileCursor(std::uint64_t canvasWidth) : canvasWidth(canvasWidth) {}
            std::uint64_t X() const { return x; }
            std::uint64_t Y() const { return y; }
            void Advance(const ImageSize& tile);

        private:
            std::uint64_t canvasWidth;
            std::uint64_t x = 0;
            std::uint64_t y = 0;
        };

        // "Writing tile (WxH) at X,Y", as WriteTiles logs it.
        std::string WritingTileLine(const ImageSize& tile, std::uint64_t x, std::uint64_t y);

        // "Rotating bitmap data by 90°" (either quarter turn) or "... by 180°", as the
        // rotations log it.
        std::string RotatingLine(Turn turn);

        // The checks WriteTiles makes before placing anything: every tile has the first one's
        // size ("Invalid tile size"), then each holds the bytes its size claims ("Invalid tile
        // data size").
        void CheckTileSizes(const std::vector<ImageSize>& sizes);
        void CheckTileData(const Tile& tile);

        // Places a checked tile at (x, y) of the unturned image of size `unturned`, into a
        // canvas made with the turned size. Logs nothing.
        void PlaceTile(BitmapImage& canvas, const ImageSize& unturned, Turn turn, const Tile& tile, std::uint64_t x, std::uint64_t y);

        // Moves the pixels out; the canvas is left empty with size 0x0.
        std::vector<std::uint8_t> TakePixels(BitmapImage& canvas);
    }
}

#endif
