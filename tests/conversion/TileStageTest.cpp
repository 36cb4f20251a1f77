// The tile stage that both pixel paths schedule their tiles through: each group of tiles is
// worked on once and its record given to every tile of it; the lines and failures come out in
// tile order, stage by stage as the path asks, whatever the threads and the order the tiles
// are taken in; nothing after the first tile that failed to decode is begun on one thread,
// while later stages' failures hold nothing up; the stop check ends the stage; spare threads
// of a share are taken and given back; and the wide stage's places reuse their thread's buffer.
#include <algorithm>
#include <chrono>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/ThreadShare.hpp"
#include "conversion/StopRequest.hpp"
#include "conversion/TileStage.hpp"

namespace
{
    namespace TileStage = HEIC::TileStage;
    using Lines = std::vector<std::string>;

    HEIC::Tile TileOf(std::uint64_t width, std::uint64_t height, std::vector<unsigned char> bytes)
    {
        return HEIC::Tile{HEIC::ImageSize{width, height}, std::move(bytes)};
    }

    // What a scheduler's work gave: the lines of a stage as Finish hands them over, and the
    // message of the failure it ended with ("" for none).
    struct Finished
    {
        Lines lines;
        std::string failure;
    };

    Finished FinishStage(const TileStage::Scheduler& scheduler, std::size_t stage)
    {
        Finished finished;
        try
        {
            scheduler.Finish(stage, HEIC::LogSink(finished.lines));
        }
        catch (const std::exception& error)
        {
            finished.failure = error.what();
        }
        return finished;
    }

    // A stage of tiles where tile `failAt[s]` fails in stage s (none where it is past the end),
    // each group logging one line a stage.
    struct Outcome
    {
        std::vector<unsigned> processed;  // per group: how often its work ran
        std::vector<std::size_t> begun;  // groups, in the order begun (one thread)
        Finished decoding, conversion;
    };

    Outcome RunStage(const TileStage::Groups& groups, std::size_t tiles, unsigned int threads, std::size_t decodingFailsAt, std::size_t conversionFailsAt,
                 const std::vector<std::size_t>* order = nullptr)
    {
        Outcome run;
        std::vector<std::atomic<unsigned>> calls(groups.size());
        std::mutex mutex;
        TileStage::Scheduler::Settings settings;
        settings.threads = threads;
        TileStage::Scheduler scheduler(tiles, groups, settings, [&](std::size_t group, TileStage::Record& record, TileStage::Scratch&) {
            ++calls[group];
            {
                std::lock_guard<std::mutex> lock(mutex);
                run.begun.push_back(group);
            }
            const std::size_t tile = groups[group].front();
            record.lines[0].push_back("decoded " + std::to_string(tile));
            if (tile == decodingFailsAt)
            {
                record.failures[0] = std::make_exception_ptr(std::runtime_error("tile " + std::to_string(tile) + " undecodable"));
                return;
            }
            record.lines[1].push_back("converted " + std::to_string(tile));
            if (tile == conversionFailsAt)
                record.failures[1] = std::make_exception_ptr(std::runtime_error("tile " + std::to_string(tile) + " unconvertible"));
        });
        if (order != nullptr)
            scheduler.TakeInOrder(*order);
        scheduler.Run();
        for (const std::atomic<unsigned>& count : calls)
            run.processed.push_back(count.load());
        run.decoding = FinishStage(scheduler, 0);
        if (run.decoding.failure.empty())
            run.conversion = FinishStage(scheduler, 1);
        return run;
    }
}

TEST(TileStage, TilesOfIdenticalSizeAndBytesAreGroupedInTileOrder)
{
    struct Case
    {
        const char* name;
        std::vector<HEIC::Tile> tiles;
        TileStage::Groups groups;
    };
    const Case cases[] = {
        {"all different", {TileOf(2, 2, {1}), TileOf(2, 2, {2}), TileOf(2, 2, {3})}, {{0}, {1}, {2}}},
        {"all the same", {TileOf(2, 2, {7, 7}), TileOf(2, 2, {7, 7}), TileOf(2, 2, {7, 7})}, {{0, 1, 2}}},
        {"same bytes, other size", {TileOf(2, 2, {5}), TileOf(4, 2, {5}), TileOf(2, 4, {5}), TileOf(2, 2, {5})}, {{0, 3}, {1}, {2}}},
        {"same length, other bytes", {TileOf(2, 2, {1, 2}), TileOf(2, 2, {2, 1}), TileOf(2, 2, {1, 2})}, {{0, 2}, {1}}},
        {"interleaved", {TileOf(1, 1, {1}), TileOf(1, 1, {2}), TileOf(1, 1, {1}), TileOf(1, 1, {2}), TileOf(1, 1, {3})}, {{0, 2}, {1, 3}, {4}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TileStage::IdenticalTogether(c.tiles), c.groups);
    }
    EXPECT_EQ(TileStage::EachAlone(3), (TileStage::Groups{{0}, {1}, {2}}));
}

TEST(TileStage, EachGroupIsWorkedOnOnceAndTheLinesComeOutInTileOrderOnAnyThreads)
{
    // Tiles 0, 2 and 5 are one group, 1 and 4 another, 3 alone.
    const TileStage::Groups groups = {{0, 2, 5}, {1, 4}, {3}};
    const Lines decoded = {"decoded 0", "decoded 1", "decoded 0", "decoded 3", "decoded 1", "decoded 0"};
    const Lines converted = {"converted 0", "converted 1", "converted 0", "converted 3", "converted 1", "converted 0"};
    for (const unsigned int threads : {0u, 1u, 2u, 3u, 8u})
    {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Outcome run = RunStage(groups, 6, threads, 99, 99);
        EXPECT_EQ(run.processed, (std::vector<unsigned>{1, 1, 1}));
        EXPECT_EQ(run.decoding.lines, decoded);
        EXPECT_EQ(run.decoding.failure, "");
        EXPECT_EQ(run.conversion.lines, converted);
        EXPECT_EQ(run.conversion.failure, "");
    }
}

TEST(TileStage, TheFirstTileThatFailsInAStageDecidesIt)
{
    struct Case
    {
        const char* name;
        std::size_t decodingFailsAt, conversionFailsAt;
        Finished decoding, conversion;
        std::vector<std::size_t> begunOnOneThread;
    };
    const Case cases[] = {
        {"decoding of the first", 0, 99, {{"decoded 0"}, "tile 0 undecodable"}, {}, {0}},
        {"decoding of a middle one", 2, 99, {{"decoded 0", "decoded 1", "decoded 2"}, "tile 2 undecodable"}, {}, {0, 1, 2}},
        {"decoding of the last", 4, 99, {{"decoded 0", "decoded 1", "decoded 2", "decoded 3", "decoded 4"}, "tile 4 undecodable"}, {}, {0, 1, 2, 3, 4}},
        // A later stage's failure begins no skipping: the decoding of a later tile would
        // show before it.
        {"conversion of a middle one",
         99,
         1,
         {{"decoded 0", "decoded 1", "decoded 2", "decoded 3", "decoded 4"}, ""},
         {{"converted 0", "converted 1"}, "tile 1 unconvertible"},
         {0, 1, 2, 3, 4}},
        {"conversion before a decoding", 3, 1, {{"decoded 0", "decoded 1", "decoded 2", "decoded 3"}, "tile 3 undecodable"}, {}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases)
        for (const unsigned int threads : {1u, 3u, 8u})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            const Outcome run = RunStage(TileStage::EachAlone(5), 5, threads, c.decodingFailsAt, c.conversionFailsAt);
            EXPECT_EQ(run.decoding.lines, c.decoding.lines);
            EXPECT_EQ(run.decoding.failure, c.decoding.failure);
            EXPECT_EQ(run.conversion.lines, c.conversion.lines);
            EXPECT_EQ(run.conversion.failure, c.conversion.failure);
            if (threads == 1)
            {
                EXPECT_EQ(run.begun, c.begunOnOneThread);
            }
        }
}

TEST(TileStage, TilesAreTakenInTheOrderGivenAndAGroupAtTheFirstOfItsTiles)
{
    const TileStage::Groups groups = {{0, 3}, {1}, {2}};
    const std::vector<std::size_t> order = {2, 3, 1, 0};
    const Outcome run = RunStage(groups, 4, 1, 99, 99, &order);
    EXPECT_EQ(run.begun, (std::vector<std::size_t>{2, 0, 1}));
    EXPECT_EQ(run.decoding.lines, (Lines{"decoded 0", "decoded 1", "decoded 2", "decoded 0"}));
}

TEST(TileStage, AStopEndsTheStageWithItAndBeginsNoMoreTiles)
{
    for (const unsigned int threads : {1u, 4u})
        for (const int stopAt : {1, 3, 6})
        {
            SCOPED_TRACE(std::to_string(threads) + " threads, stop at call " + std::to_string(stopAt));
            std::atomic<int> calls{0};
            HEIC::StopRequest stop([&] {
                if (++calls == stopAt)
                    throw std::range_error("stop");
            });
            std::atomic<unsigned> begun{0};
            std::atomic<unsigned> told{0};
            TileStage::Scheduler::Settings settings;
            settings.threads = threads;
            settings.stop = &stop;
            TileStage::Scheduler scheduler(
                8, TileStage::EachAlone(8), settings, [&](std::size_t, TileStage::Record&, TileStage::Scratch&) { ++begun; }, {}, [&] { ++told; });
            scheduler.Run();
            // Each thread asks before each tile it takes, and begins none once it has seen the
            // stop: every tile begun follows a question that the check answered without
            // stopping (on several threads, others may be answered while the stop is thrown).
            EXPECT_LE(begun.load(), static_cast<unsigned>(calls.load() - 1));
            if (threads == 1)
            {
                EXPECT_EQ(begun.load(), static_cast<unsigned>(stopAt - 1));
            }
            EXPECT_GE(told.load(), 1u);
            EXPECT_EQ(FinishStage(scheduler, 0).failure, "stop");
        }
}

TEST(TileStage, SpareThreadsOfAShareAreTakenUpToTheCountAndGivenBack)
{
    struct Case
    {
        unsigned int spare, threads;
        std::size_t most;  // threads seen at work
    };
    for (const Case c : {Case{0, 4, 1}, Case{2, 4, 3}, Case{8, 4, 4}, Case{8, 1, 1}})
    {
        SCOPED_TRACE(std::to_string(c.spare) + " spare, " + std::to_string(c.threads) + " threads");
        HEIC::ThreadShare share(c.spare);
        std::mutex mutex;
        std::set<std::thread::id> seen;
        std::size_t atWork = 0, mostAtOnce = 0;
        TileStage::Scheduler::Settings settings;
        settings.threads = c.threads;
        settings.share = share;
        const std::size_t tiles = 64;
        TileStage::Scheduler scheduler(tiles, TileStage::EachAlone(tiles), settings, [&](std::size_t, TileStage::Record&, TileStage::Scratch&) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen.insert(std::this_thread::get_id());
                mostAtOnce = std::max(mostAtOnce, ++atWork);
            }
            // Long enough for the workers' growing to overlap.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> lock(mutex);
            --atWork;
        });
        scheduler.Run();
        EXPECT_LE(mostAtOnce, c.most);
        EXPECT_LE(seen.size(), c.most);  // no helper ends while tiles are left, so none is started twice
        EXPECT_EQ(share.Spare(), c.spare);
    }
}

TEST(TileStage, TheWideStagesPlacesReuseTheirThreadsBuffer)
{
    // A decoder of no pixels: each tile a picture of its declared size, a line a tile.
    class SizeOnlyDecoder : public HEIC::TileDecoder
    {
    public:
        bool Decode(const HEIC::Tile&, HEIC::Tile&, const HEIC::LogSink&, const std::function<void(const HEIC::PictureView&)>*, HEIC::ColourSignal*) const override
        {
            return false;
        }
        void DecodePicture(const HEIC::Tile& coded, const HEIC::LogSink& log, const std::function<void(const HEIC::DecodedPicture&)>& use) const override
        {
            log.Log("tile of " + std::to_string(coded.second.front()));
            HEIC::DecodedPicture picture;
            picture.view.size = coded.first;
            use(picture);
        }
    } decoder;
    // A 4x2 grid of 4x4 tiles on a 10x8 image: its third column is cut, its fourth lies
    // outside. Items 1 and 2 alternate.
    std::vector<HEIC::Tile> tiles;
    for (unsigned char cell = 0; cell < 8; ++cell)
        tiles.push_back(TileOf(4, 4, {static_cast<unsigned char>(1 + cell % 2)}));
    const std::vector<unsigned int> ids = {1, 2, 1, 2, 1, 2, 1, 2};
    const TileStage::Grid grid{{10, 8}, tiles, ids, decoder, 4};
    for (const unsigned int threads : {1u, 2u, 6u})
    {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::mutex mutex;
        std::map<const TileStage::Scratch*, std::set<std::thread::id>> users;
        std::set<std::pair<std::uint64_t, std::uint64_t>> places;
        std::set<std::uint64_t> widths;
        Lines lines;
        TileStage::ForEachTile(grid, threads, nullptr, HEIC::LogSink(lines),
                               [&](const HEIC::DecodedPicture& picture, std::uint64_t x, std::uint64_t y, TileStage::Scratch& scratch) {
                                   TileStage::Room(scratch, 64);
                                   std::lock_guard<std::mutex> lock(mutex);
                                   users[&scratch].insert(std::this_thread::get_id());
                                   places.emplace(x, y);
                                   widths.insert(picture.view.size.width);
                               });
        EXPECT_EQ(lines, (Lines{"tile of 1", "tile of 2"}));
        EXPECT_EQ(places, (std::set<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {4, 0}, {8, 0}, {0, 4}, {4, 4}, {8, 4}}));
        EXPECT_EQ(widths, (std::set<std::uint64_t>{4, 2}));  // the last column cut at the image's edge
        // No buffer is shared by two threads; on one thread every place has the same one.
        for (const auto& [buffer, threadsUsing] : users)
            EXPECT_EQ(threadsUsing.size(), 1u);
        if (threads == 1)
        {
            EXPECT_EQ(users.size(), 1u);
        }
    }
}
