// The tile stage: the coded tiles of one item decoded, each distinct tile once, on threads of
// the conversion's own, and each decoded picture handed to what the path does with it (the
// strict pipeline's 4:2:0 kernels and planes onto its Canvas, the wide stage's conversion onto
// its Image). The scheduler owns what both share: the threads (and the ThreadShare's spare
// ones, taken between tiles), the order the tiles are taken in, one decoding for each group of
// tiles that are the same, the lines and failures of each tile and stage, the rule that
// nothing after the first tile that failed to decode may show, and the stop check. The lines
// are given out afterwards on the calling thread in tile order, in the stage order the path
// chooses, so that what a caller sees does not depend on the threads.
#ifndef TESSALUME_CONVERSION_TILESTAGE_HPP
#define TESSALUME_CONVERSION_TILESTAGE_HPP

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Tessalume/ThreadShare.hpp"
#include "Tessalume/Types.hpp"
#include "conversion/StopRequest.hpp"
#include "decoding/TileDecoder.hpp"
#include "foundation/FanOut.hpp"
#include "foundation/LogSink.hpp"

namespace HEIC
{
    namespace TileStage
    {
        // Bytes a thread keeps for the tiles it works on, grown to the largest and reused.
        using Scratch = std::vector<std::uint8_t>;

        // `bytes` of the scratch, growing it where it is smaller.
        std::uint8_t* Room(Scratch& scratch, std::size_t bytes);

        // What one tile gave in each of its stages. Stage 0 is its decoding.
        constexpr std::size_t StageCount = 3;
        struct Record
        {
            std::array<std::vector<std::string>, StageCount> lines;
            std::array<std::exception_ptr, StageCount> failures;
        };

        // Groups of tiles decoded once: each group's tiles in tile order, the groups in the
        // order of their first tiles.
        using Groups = std::vector<std::vector<std::size_t>>;

        // Every tile a group of its own.
        Groups EachAlone(std::size_t tiles);
        // Tiles of identical size and bytes together (a grid may name one item in many cells).
        Groups IdenticalTogether(const std::vector<Tile>& tiles);

        class Scheduler
        {
        public:
            struct Settings
            {
                unsigned int threads = 1;  // the calling thread counts as one
                // Asked before each group is begun: once it says stop, no group is begun.
                StopRequest* stop = nullptr;
                // Where set, the threads beyond the calling one are taken from it, at the start
                // and between groups, up to `threads`, and given back as they end.
                std::optional<ThreadShare> share;
            };

            // The work of one group, on any thread: decodes the group's first tile into its
            // record (its decoding's failure in stage 0) and does the path's work with the
            // picture. The record is then given to each other tile of the group.
            using Process = std::function<void(std::size_t group, Record& record, Scratch& scratch)>;
            // After a group's records are complete, on the thread that did it.
            using Done = std::function<void(std::size_t group)>;
            // When a worker finds that the stop check said stop.
            using Stopped = std::function<void()>;

            Scheduler(std::size_t tiles, Groups groups, Settings settings, Process process, Done done = {}, Stopped stopped = {});
            Scheduler(const Scheduler&) = delete;
            Scheduler& operator=(const Scheduler&) = delete;

            // The tiles in the order they are taken (tile order unless set); a group is begun
            // at the first of its tiles in it.
            void TakeInOrder(std::vector<std::size_t> order);

            // Does all the work on up to `threads` threads; returns when every thread it
            // started has ended. Never throws for a tile: failures are kept.
            void Run();
            // The same, with `task` on the calling thread while the others work: one worker
            // more than `threads` stands in for it without being taken from the share. With
            // no helper to be had, the work is done first and `task` follows.
            void RunBeside(const std::function<void()>& task);

            // On the calling thread: the lines of stage `stage` of each tile in tile order,
            // given to `log`, up to and including the first tile that failed in it, whose
            // failure is then rethrown. Stage 0 first ends with the stop, where there was one.
            void Finish(std::size_t stage, const LogSink& log) const;

            const std::vector<std::size_t>& Group(std::size_t group) const { return groups[group]; }
            std::size_t GroupCount() const { return groups.size(); }
            const Record& RecordOf(std::size_t tile) const { return records[tile]; }

        private:
            void Work();
            // Starts a helper that runs Work (and gives `shared` threads back to the share
            // when done); false when none could be started.
            bool StartHelper(bool shared);
            // Takes spare threads from the share for the tiles left, up to the thread limit.
            void Grow();
            bool StopAsked();

            Groups groups;
            std::vector<std::size_t> groupOf;  // per tile
            std::unique_ptr<std::atomic<bool>[]> groupTaken;  // per group: a thread has begun it
            std::vector<Record> records;       // per tile
            std::vector<std::size_t> order;    // the tiles in the order they are taken
            Settings settings;
            Process process;
            Done done;
            Stopped stopped;
            HelperThreads helpers;
            std::size_t threadLimit = 1;  // the threads that may work at once
            // Every worker grows the stage between its tiles: one at a time, so that two
            // cannot both count the same helpers and start more than the limit between them.
            std::mutex growing;
            std::atomic<std::size_t> next{0};
            // Groups after the first tile that failed to decode can change nothing that shows.
            std::atomic<std::size_t> firstUndecodable;
        };

        // A coded item or a grid of them, as its tiles are laid out: cell k at column
        // k % columns and row k / columns, each cell a tile's size apart.
        struct Grid
        {
            ImageSize size;                            // as stored: the grid's output size
            const std::vector<Tile>& tiles;            // one per cell
            const std::vector<unsigned int>& tileIDs;  // the item of each cell, where named
            const TileDecoder& decoder;
            std::uint64_t columns = 1;
        };

        // A decoded picture cut to the part inside the stored image, for its place at (x, y),
        // with the scratch of the thread it is on.
        using UseAtPlace = std::function<void(const DecodedPicture& picture, std::uint64_t x, std::uint64_t y, Scratch& scratch)>;

        // Each distinct tile item decoded once, its picture cut to the part inside the stored
        // image at each cell it fills, handed over with that place while the decoder holds it;
        // cells wholly outside are skipped. On `threads` threads (the calling one counted;
        // those that the items leave idle help to place an item named in many cells), so `use`
        // must be safe to call on several at once for cells that do not overlap. The lines come
        // out item by item in the order they are first named, up to the first item that
        // failed, whose failure is then rethrown. `stop`, where given, is asked before each
        // item and each place; once it says stop, the stage ends with it. With a `share`, the
        // threads beyond the calling one are taken from it between items, up to `threads`, and
        // an item's places are filled on the thread that decoded it.
        void ForEachTile(const Grid& grid, unsigned int threads, StopRequest* stop, const LogSink& log, const UseAtPlace& use,
                         const std::optional<ThreadShare>& share = std::nullopt);
    }
}

#endif
