// What BitmapImage::WriteTiles and the conversion pipeline share, so that placing tiles one
// at a time follows WriteTiles exactly: the same cursor, checks, messages and log lines, and
// the same size limit.
#ifndef TESSALUME_IMAGING_TILEPLACEMENT_HPP
#define TESSALUME_IMAGING_TILEPLACEMENT_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Tessalume/Types.hpp"

namespace HEIC
{
    namespace TilePlacement
    {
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

        // The checks WriteTiles makes before placing anything: every tile has the first one's
        // size ("Invalid tile size"), then each holds the bytes its size claims ("Invalid tile
        // data size").
        void CheckTileSizes(const std::vector<ImageSize>& sizes);
        void CheckTileData(const Tile& tile);

        // The byte count of an interleaved canvas of that size, or "Bitmap size too large".
        std::size_t CanvasByteCount(const ImageSize& size);
    }
}

#endif
