/*
 * Works through tiles on several threads out of order, then reports as if they had been done one
 * by one. The scheduler's threads draw places from a shared counter, claim the group found there,
 * and fill its record; Grow may add helpers from a thread share between tiles. Once Run or
 * RunBeside has joined the helpers, Finish replays lines and failures in tile order on the calling
 * thread. ForEachTile puts a grid through the same scheduler, with each distinct item as one tile,
 * and hands the decoded picture to a callback at each cell inside the image.
 */
#include "conversion/TileStage.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>

namespace HEIC
{
    namespace TileStage
    {
        namespace
        {
            // Joins the helper threads on every way out.
            struct JoinAtEnd
            {
                HelperThreads& helpers;
                ~JoinAtEnd() { helpers.JoinAll(); }
            };
        }

        std::uint8_t* Room(Scratch& scratch, std::size_t bytes)
        {
            // The buffer grows but never shrinks, so one thread can reuse it from tile to tile.
            // Growing may move it, so a pointer from an earlier call is not to be kept.
            if (scratch.size() < bytes)
                scratch.resize(bytes);
            return scratch.data();
        }

        Groups EachAlone(std::size_t tiles)
        {
            // Group and tile numbers are the same here, which ForEachTile relies on when it looks
            // up an item by its group number.
            Groups groups(tiles);
            for (std::size_t tile = 0; tile < tiles; ++tile)
                groups[tile] = {tile};
            return groups;
        }

        Groups IdenticalTogether(const std::vector<Tile>& tiles)
        {
            // Only tiles of one size and length can be the same: the others are never hashed.
            using Shape = std::tuple<std::uint64_t, std::uint64_t, std::size_t>;
            const auto shapeOf = [&tiles](std::size_t index) { return Shape{tiles[index].first.width, tiles[index].first.height, tiles[index].second.size()}; };
            // Counted in a first pass, so that the second knows which shapes occur more than once.
            // Of three tiles of one size with 900, 900 and 1200 bytes, the first two are hashed.
            std::map<Shape, std::size_t> shapes;
            for (std::size_t index = 0; index < tiles.size(); ++index)
                ++shapes[shapeOf(index)];
            std::map<std::pair<Shape, std::size_t>, std::vector<std::size_t>> candidates;  // by shape and hash: groups
            Groups groups;
            for (std::size_t index = 0; index < tiles.size(); ++index)
            {
                const Shape shape = shapeOf(index);
                std::vector<std::size_t>* sameHash = nullptr;
                bool joined = false;
                if (shapes[shape] > 1)
                {
                    const std::vector<unsigned char>& bytes = tiles[index].second;
                    // The hash only narrows the search; tiles join a group after a full
                    // comparison, so a collision cannot merge different ones.
                    const std::size_t hash = std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
                    sameHash = &candidates[{shape, hash}];
                    for (std::size_t group = 0; group < sameHash->size() && !joined; ++group)
                    {
                        const std::size_t candidate = (*sameHash)[group];
                        // All tiles of a group are equal, so comparing with the first is enough.
                        joined = tiles[groups[candidate].front()].second == bytes;
                        if (joined)
                            groups[candidate].push_back(index);
                    }
                }
                if (joined)
                    continue;
                if (sameHash != nullptr)
                    sameHash->push_back(groups.size());
                // Tiles are visited in rising order, so the front of a group is its lowest tile,
                // which Work relies on. Contents A, B, A, C give the groups {0, 2}, {1} and {3}.
                groups.push_back({index});
            }
            return groups;
        }

        Scheduler::Scheduler(std::size_t tiles, Groups groups, Settings settings, Process process, Done done, Stopped stopped)
            : groups(std::move(groups)), groupOf(tiles), records(tiles), order(tiles), settings(std::move(settings)), process(std::move(process)),
              done(std::move(done)), stopped(std::move(stopped)), firstUndecodable(std::numeric_limits<std::size_t>::max())
        {
            // The parameter `groups` has been moved from by now, so the member has to be named
            // through `this`.
            for (std::size_t group = 0; group < this->groups.size(); ++group)
                for (const std::size_t tile : this->groups[group])
                    groupOf[tile] = group;
            // Atomics can be neither copied nor moved, so they sit in a plain array, and each is
            // set to false before any thread starts.
            groupTaken.reset(new std::atomic<bool>[this->groups.size()]);
            for (std::size_t group = 0; group < this->groups.size(); ++group)
                groupTaken[group] = false;
            for (std::size_t tile = 0; tile < tiles; ++tile)
                order[tile] = tile;
        }

        // The threads read the order without a lock, so it has to be set before Run or RunBeside.
        // A tile left out is not begun unless another of its group is listed.
        void Scheduler::TakeInOrder(std::vector<std::size_t> taken) { order = std::move(taken); }

        bool Scheduler::StartHelper(bool shared)
        {
            // A shared helper stands for one thread taken from the share. It gives that one back
            // when its work ends, or the line after this block does if it could not be started.
            if (helpers.Start([this, shared] {
                    Work();
                    if (shared)
                        settings.share->Give(1);
                }))
                return true;
            if (shared)
                settings.share->Give(1);
            return false;  // fewer threads: the work gets done all the same
        }

        void Scheduler::Grow()
        {
            if (!settings.share || settings.share->Spare() == 0)
                return;
            // Several threads can get here between tiles; the lock keeps them from filling the
            // same vacancy twice.
            const std::lock_guard<std::mutex> lock(growing);
            // Threads that find no more tiles still advance `next`, so it can pass the end. With
            // 10 tiles and `next` at 12, the inner minimum gives 10 - 10 = 0 instead of a wrapped
            // number.
            const std::size_t left = order.size() - std::min(order.size(), next.load());
            const std::size_t working = helpers.Count() + 1;
            // The 1 added above is the calling thread. With a limit of 4, 2 working and 5 tiles
            // left, 2 more are wanted; with 1 tile left, just 1.
            const std::size_t wanted = std::min(left, threadLimit > working ? threadLimit - working : 0);
            for (unsigned int taken = settings.share->Take(static_cast<unsigned int>(wanted)); taken > 0; --taken)
                if (!StartHelper(true))
                    break;
        }

        void Scheduler::Run()
        {
            // More threads than tiles would find nothing to do. The calling thread is one of them,
            // which is why the loop below starts at 1.
            threadLimit = std::min<std::size_t>(settings.threads, order.size());
            const JoinAtEnd joining{helpers};
            if (settings.share)
                Grow();
            else
                for (std::size_t i = 1; i < threadLimit && StartHelper(false); ++i)
                {
                }
            Work();
        }

        void Scheduler::RunBeside(const std::function<void()>& task)
        {
            // The calling thread is busy with the task, so it comes on top of the decoding
            // threads. With 4 threads and 10 tiles the limit is 5: one helper is started first,
            // and the loop adds 3.
            threadLimit = std::min<std::size_t>(settings.threads, order.size()) + 1;
            // If the task throws, the helpers are still joined before the exception leaves, since
            // they use this object's members.
            const JoinAtEnd joining{helpers};
            // Not taken from the share, so that the task has a thread working beside it even when
            // the share has none to spare.
            const bool started = StartHelper(false);
            if (settings.share)
                Grow();
            else
                for (std::size_t i = 1; started && i + 1 < threadLimit && StartHelper(false); ++i)
                {
                }
            // A task that waits for tiles could otherwise wait for good, with no thread working on
            // them.
            if (!started)
                Work();  // nobody to work beside: the work first
            task();
            Work();  // whatever is left, also when the task gave up
        }

        bool Scheduler::StopAsked()
        {
            if (settings.stop == nullptr || !settings.stop->Requested())
                return false;
            // Each thread that meets the stop in Work calls this, so the callback has to bear
            // several calls, also at the same time.
            if (stopped)
                stopped();
            return true;
        }

        void Scheduler::Work()
        {
            Scratch scratch;
            // The stop is asked before a place is drawn, so no tile is claimed after it. The
            // atomic increment gives each thread a different place.
            for (std::size_t taken; !StopAsked() && (taken = next++) < order.size();)
            {
                const std::size_t group = groupOf[order[taken]];
                // The exchange returns the old value, so exactly one thread sees false and owns
                // the group. It can then write the group's records without a lock.
                if (groupTaken[group].exchange(true))
                    continue;  // begun at another of its tiles
                const std::vector<std::size_t>& tiles = groups[group];
                // Earlier tiles still go on, because one of them may fail too and the lowest
                // failure decides. After tile 7 has failed, a group starting at 5 is processed and
                // one starting at 9 is not.
                if (tiles.front() > firstUndecodable.load())
                    continue;  // after a tile that failed to decode: nothing of it may show
                Record& record = records[tiles.front()];
                process(group, record, scratch);
                if (record.failures[0])
                {
                    std::size_t first = firstUndecodable.load();
                    // Lowers the value to the smallest failing tile. A failed exchange reloads
                    // `first`, so the loop ends as soon as another thread has stored a lower one:
                    // with 7 stored, a failure at 3 replaces it and one at 9 does not.
                    while (tiles.front() < first && !firstUndecodable.compare_exchange_weak(first, tiles.front()))
                    {
                    }
                }
                // The copies come before `done`, which may read the record of any tile of the
                // group.
                for (std::size_t tile = 1; tile < tiles.size(); ++tile)
                    records[tiles[tile]] = record;
                if (done)
                    done(group);
                // Asked again after each group, as threads may have come back to the share in the
                // meantime.
                Grow();
            }
        }

        void Scheduler::Finish(std::size_t stage, const LogSink& log) const
        {
            // A stopped run leaves empty records for tiles that were not begun, which would pass
            // for success, so the stop has to be rethrown first.
            if (stage == 0 && settings.stop != nullptr)
                settings.stop->RethrowIfStopped();
            for (const Record& record : records)
            {
                for (const std::string& line : record.lines[stage])
                    log.Log(line);
                // For stage 0, tiles skipped after a decoding failure lie behind the failed one,
                // so this throws before their empty records are reached.
                if (record.failures[stage])
                    std::rethrow_exception(record.failures[stage]);
            }
        }

        namespace
        {
            // The tiles in the order each distinct item is first named, each with every cell it
            // fills: a grid may name one item many times, and it is decoded once.
            std::vector<std::vector<std::size_t>> CellsOfEachItem(const Grid& grid)
            {
                std::vector<std::vector<std::size_t>> items;
                std::map<unsigned int, std::size_t> itemIndex;
                // Without an ID for every cell, no two cells can be known to show the same item,
                // and each becomes an item of its own.
                const bool named = grid.tileIDs.size() == grid.tiles.size();
                for (std::size_t cell = 0; cell < grid.tiles.size(); ++cell)
                {
                    if (!named)
                    {
                        items.push_back({cell});
                        continue;
                    }
                    // Where the ID is known already, emplace keeps the old index and `fresh` is
                    // false. IDs 5, 5, 8, 5 give the items {0, 1, 3} and {2}.
                    const auto [at, fresh] = itemIndex.emplace(grid.tileIDs[cell], items.size());
                    if (fresh)
                        items.emplace_back();
                    items[at->second].push_back(cell);
                }
                return items;
            }

            // Where a cell lies in the stored image; false when wholly outside.
            bool PlaceOf(const Grid& grid, std::size_t cell, std::uint64_t& x, std::uint64_t& y)
            {
                // The first tile's size sets the raster for all cells, so the grid needs at least
                // one tile and one column. With 3 columns and tiles of 512 by 512, cell 4 lies at
                // x 512, y 512.
                const ImageSize tile = grid.tiles.front().first;
                x = (cell % grid.columns) * tile.width;
                y = (cell / grid.columns) * tile.height;
                return x < grid.size.width && y < grid.size.height;
            }

            // One decoded picture cut and handed over at each of its cells inside the stored
            // image (`shown` of them), on up to `threads` threads: an item named in many cells is
            // converted and placed at all of them at once. The calling thread uses `scratch`.
            void UseAtEachPlace(const DecodedPicture& picture, const Grid& grid, const std::vector<std::size_t>& cells, std::size_t shown,
                                std::size_t threads, StopRequest* stop, const UseAtPlace& use, Scratch& scratch)
            {
                std::atomic<std::size_t> next{0};
                std::mutex failing;
                std::exception_ptr failure;
                const std::thread::id caller = std::this_thread::get_id();
                FanOut(std::min(threads, shown), [&] {
                    Scratch own;
                    // Other threads get a buffer of their own, since two using `scratch` at once
                    // would overwrite each other.
                    Scratch& buffer = std::this_thread::get_id() == caller ? scratch : own;
                    for (std::size_t index; (index = next++) < cells.size();)
                    {
                        std::uint64_t x = 0, y = 0;
                        if (!PlaceOf(grid, cells[index], x, y))
                            continue;
                        // Leaves without a failure: the stop request keeps the exception, and
                        // Finish rethrows it in ForEachTile.
                        if (stop != nullptr && stop->Requested())
                            break;
                        DecodedPicture cut = picture;
                        // PlaceOf has answered true, so neither subtraction can wrap. In an image
                        // 1000 wide, a tile 512 wide at x 512 is cut to 488.
                        cut.view.size.width = std::min(picture.view.size.width, grid.size.width - x);
                        cut.view.size.height = std::min(picture.view.size.height, grid.size.height - y);
                        try
                        {
                            use(cut, x, y, buffer);
                        }
                        catch (...)
                        {
                            const std::lock_guard<std::mutex> lock(failing);
                            if (!failure)
                                failure = std::current_exception();
                            // Moves the counter to the end, so that the other threads stop after
                            // the place they are at. The first failure is rethrown on the calling
                            // thread below.
                            next = cells.size();
                        }
                    }
                });
                if (failure)
                    std::rethrow_exception(failure);
            }
        }

        void ForEachTile(const Grid& grid, unsigned int threads, StopRequest* stop, const LogSink& log, const UseAtPlace& use,
                         const std::optional<ThreadShare>& share)
        {
            const std::vector<std::vector<std::size_t>> items = CellsOfEachItem(grid);
            const std::size_t count = items.size();
            // A thread count of 0 is taken as 1.
            const std::size_t decoding = std::min<std::size_t>(std::max(1u, threads), count);
            // Threads that help place are not the share's to give: under one, none help.
            const std::size_t placing = share ? 1 : std::max<std::size_t>(1, std::max(1u, threads) / decoding);
            Scheduler::Settings settings;
            settings.threads = static_cast<unsigned int>(decoding);
            settings.stop = stop;
            settings.share = share;
            // Each item is a tile of the stage: decoded once, used at each of its cells.
            Scheduler scheduler(count, EachAlone(count), settings, [&](std::size_t item, Record& record, Scratch& scratch) {
                const std::vector<std::size_t>& cells = items[item];
                std::size_t shown = 0;
                for (const std::size_t cell : cells)
                {
                    std::uint64_t x = 0, y = 0;
                    // An item with no cell inside the image is not decoded at all, and leaves no
                    // line or failure.
                    shown += PlaceOf(grid, cell, x, y) ? 1 : 0;
                }
                if (shown == 0)
                    return;
                try
                {
                    grid.decoder.DecodePicture(grid.tiles[cells.front()], LogSink(record.lines[0]), [&](const DecodedPicture& picture) {
                        UseAtEachPlace(picture, grid, cells, shown, placing, stop, use, scratch);
                    });
                }
                catch (...)
                {
                    // Failures of `use` also arrive here, rethrown through the decoder's callback,
                    // so decoding and placing share stage 0.
                    record.failures[0] = std::current_exception();
                }
            });
            scheduler.Run();
            scheduler.Finish(0, log);
        }
    }
}
