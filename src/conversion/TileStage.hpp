// The tile stage: the coded tiles of one item decoded, each distinct tile once, on threads of
// the conversion's own, and each decoded picture handed to what the path does with it at every
// place it fills. The log lines and the failures are kept per tile and given out afterwards on
// the calling thread in tile order, so that what a caller sees does not depend on the threads.
#ifndef TESSALUME_CONVERSION_TILESTAGE_HPP
#define TESSALUME_CONVERSION_TILESTAGE_HPP

#include <cstdint>
#include <functional>
#include <vector>

#include "Tessalume/Types.hpp"
#include "conversion/StopRequest.hpp"
#include "decoding/TileDecoder.hpp"
#include "foundation/LogSink.hpp"

namespace HEIC
{
    namespace TileStage
    {
        // A coded item or a grid of them, as its tiles are laid out: cell k at column
        // k % columns and row k / columns, each cell a tile's size apart.
        struct Grid
        {
            ImageSize size;                               // as stored: the grid's output size
            const std::vector<Tile>& tiles;               // one per cell
            const std::vector<unsigned int>& tileIDs;     // the item of each cell, where named
            const TileDecoder& decoder;
            std::uint64_t columns = 1;
        };

        // A decoded picture cut to the part inside the stored image, for its place at (x, y).
        using UseAtPlace = std::function<void(const DecodedPicture& picture, std::uint64_t x, std::uint64_t y)>;

        // Each distinct tile item decoded once, its picture cut to the part inside the stored
        // image at each cell it fills, handed over with that place while the decoder holds it;
        // cells wholly outside are skipped. On `threads` threads (the calling one counted;
        // those that the items leave idle help to place an item named in many cells), so `use`
        // must be safe to call on several at once for cells that do not overlap. The lines come
        // out item by item in the order they are first named, up to the first item that
        // failed, whose failure is then rethrown. `stop`, where given, is asked before each
        // item and each place; once it says stop, the stage ends with it.
        void ForEachTile(const Grid& grid, unsigned int threads, StopRequest* stop, const LogSink& log, const UseAtPlace& use);
    }
}

#endif
