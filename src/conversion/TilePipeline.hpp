// The strict pipeline's path through the tile stage (TileStage::Scheduler, which owns the
// threads, the order, one decoding for tiles of identical bytes, the lines and failures and the
// stop check): each tile is decoded, converted and placed in one go, its HEVC bytes, YUV planes
// and pixels freed as soon as the next stage has them, and the pixels go straight onto the
// canvas (turned, if asked) through the 8-bit 4:2:0 kernels, JPEG's YCbCr planes or PNG's coded
// planes. What a caller sees stays as if the stages ran one after the other over the whole
// list: the log lines of each tile and stage are handed to Task::Log on the calling thread,
// stage by stage in tile order, and the first failing tile of a stage decides. Tiles of
// identical bytes (a grid may name one item in many cells) are decoded once and placed at each
// of their cells, and each cell keeps the lines and failures that its own decoding would have
// given. While tiles land, the canvas's bands are counted, so that an encoder can read rows
// from the top as soon as they are placed.
#ifndef TESSALUME_CONVERSION_TILEPIPELINE_HPP
#define TESSALUME_CONVERSION_TILEPIPELINE_HPP

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "Tessalume/ThreadShare.hpp"
#include "Tessalume/Types.hpp"
#include "conversion/StopRequest.hpp"
#include "conversion/TileStage.hpp"
#include "decoding/TileConversion.hpp"
#include "decoding/TileDecoder.hpp"
#include "encoding/Encoder.hpp"
#include "imaging/Canvas.hpp"
#include "imaging/TilePlacement.hpp"
#include "imaging/Turn.hpp"

namespace HEIC
{
    class TilePipeline
    {
    public:
        struct Settings
        {
            PixelTarget target = PixelTarget::RGB;
            ImageSize unturned;        // the canvas's size before its turn
            Turn turn = Turn::None;  // the canvas's
            unsigned int threads = 1;  // the calling thread counts as one
            // The range and matrix of the samples, from the item's nclx colour information;
            // without one, each tile's own from its stream's VUI.
            std::optional<ColourSignal> signal;
            // Asked before each tile; once it says stop, no tile is begun and a waiting
            // encoder is told that its rows will not come. FinishDecoding then ends with it.
            StopRequest* stop = nullptr;
            const TileDecoder* decoder = nullptr;  // of the tiles' codec; required
            // Where set, the threads beyond the calling one (and, while it encodes, one
            // decoder) are taken from it, at the start and between tiles, up to `threads`,
            // and given back as they end.
            std::optional<ThreadShare> share;
        };

        // Takes the tiles' bytes away as it decodes them. Zero-fills the canvas unless the
        // tiles cover it.
        TilePipeline(std::vector<Tile>& codedTiles, Canvas& canvas, const Settings& settings);
        TilePipeline(const TilePipeline&) = delete;
        TilePipeline& operator=(const TilePipeline&) = delete;

        // Does all the work; returns when every thread it started has ended. Never throws for
        // a tile: failures are kept.
        void Run();

        // The same, with `encode` run on the calling thread while as many other threads as
        // asked decode:
        // it gets a function that waits until the top `rows` of the (turned) canvas are
        // placed, and answers false at once when a tile failed, since the canvas is then of no
        // use. Tiles are taken in the order that fills the canvas from the top. Needs tiles
        // of one size and at least two threads to overlap; otherwise `encode` follows.
        void RunOverlapped(const std::function<void(const RowsReady&)>& encode);

        // Then, on the calling thread and in this order: the lines of each stage, tile by
        // tile, up to and including the first tile that failed in it, whose failure is then
        // rethrown.
        void FinishDecoding();
        void FinishConversion();
        void FinishPlacement();

        // Where each tile landed on the (turned) canvas, cut at its edges, and the range and
        // matrix that its samples were read with; after FinishPlacement, for RGB kept as
        // coded planes, whose reader converts each part as the tile's conversion would have.
        struct Region
        {
            std::uint64_t x, y, width, height;
            ColourSignal signal;
        };
        std::vector<Region> PlacedRegions() const;

    private:
        // The stages whose lines and failures the tile stage keeps for each tile.
        enum Stage : std::size_t
        {
            Decoding = 0,
            Conversion = 1,
            Placement = 2
        };

        struct Position
        {
            std::uint64_t x;
            std::uint64_t y;
        };

        // Decodes the group's first tile and places it at every cell of the group.
        void Process(std::size_t group, TileStage::Record& record);
        // The conversion and placement of a tile decoded into a copy of its own.
        void ConvertAndPlace(std::size_t group, Tile& decoded, const ColourSignal& signal, TileStage::Record& record);
        // Places at each cell of the group.
        template <typename Part>
        void PlaceAtEachCell(std::size_t group, const Part& part, std::uint64_t firstRow);
        // The group's signal given to its other tiles, and each tile counted for its band.
        void Done(std::size_t group);
        void Completed(std::size_t index);
        void StopSeen();
        bool WaitForRows(std::uint64_t rows);
        // Bands: rows of tiles (no turn, half turn) or columns (quarter turns), counted from
        // the top of the turned canvas.
        void TrackBands();
        std::size_t BandsNeeded(std::uint64_t rows) const;

        std::vector<Tile>& codedTiles;
        Canvas& canvas;
        Settings settings;
        std::vector<ImageSize> tileSizes;
        bool placeable = false;  // every tile has the first one's size
        std::vector<Position> positions;  // where WriteTiles would put each tile
        std::vector<ColourSignal> signals;  // per tile: that its samples were read with
        std::vector<std::size_t> bandOf;  // per tile; bandCount for a tile off the canvas
        std::size_t bandCount = 0;
        std::mutex bandLock;  // guards the three below
        std::condition_variable bandPlaced;
        std::vector<std::size_t> tilesLeft;  // per band
        std::size_t bandsReady = 0;          // bands from the top with all their tiles placed
        bool tileFailed = false;
        // Tiles of identical bytes in one group, decoded once; threads, order, lines and
        // failures.
        std::unique_ptr<TileStage::Scheduler> scheduler;
    };
}

#endif
