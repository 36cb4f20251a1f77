#include "conversion/TileStage.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/FanOut.hpp"

namespace HEIC
{
    namespace TileStage
    {
        namespace
        {
            // The tiles in the order each distinct item is first named, each with every cell it
            // fills: a grid may name one item many times, and it is decoded once.
            std::vector<std::vector<std::size_t>> CellsOfEachItem(const Grid& grid)
            {
                std::vector<std::vector<std::size_t>> items;
                std::map<unsigned int, std::size_t> itemIndex;
                const bool named = grid.tileIDs.size() == grid.tiles.size();
                for (std::size_t cell = 0; cell < grid.tiles.size(); ++cell)
                {
                    if (!named)
                    {
                        items.push_back({cell});
                        continue;
                    }
                    const auto [at, fresh] = itemIndex.emplace(grid.tileIDs[cell], items.size());
                    if (fresh)
                        items.emplace_back();
                    items[at->second].push_back(cell);
                }
                return items;
            }

            using Places = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

            // One decoded picture cut and handed over at each of its places, on up to `threads`
            // threads: an item named in many cells is converted and placed at all of them at once.
            void UseAtEachPlace(const DecodedPicture& picture, const Places& places, const ImageSize& stored, std::size_t threads,
                                StopRequest* stop, const UseAtPlace& use)
            {
                std::atomic<std::size_t> next{0};
                std::mutex failing;
                std::exception_ptr failure;
                FanOut(std::min(threads, places.size()), [&] {
                    for (std::size_t index; (index = next++) < places.size();)
                    {
                        if (stop != nullptr && stop->Requested())
                            break;
                        const auto [x, y] = places[index];
                        DecodedPicture cut = picture;
                        cut.view.size.width = std::min(picture.view.size.width, stored.width - x);
                        cut.view.size.height = std::min(picture.view.size.height, stored.height - y);
                        try
                        {
                            use(cut, x, y);
                        }
                        catch (...)
                        {
                            const std::lock_guard<std::mutex> lock(failing);
                            if (!failure)
                                failure = std::current_exception();
                            next = places.size();
                        }
                    }
                });
                if (failure)
                    std::rethrow_exception(failure);
            }
        }

        void ForEachTile(const Grid& grid, unsigned int threads, StopRequest* stop, const LogSink& log, const UseAtPlace& use)
        {
            const ImageSize tileSize = grid.tiles.front().first;
            const std::vector<std::vector<std::size_t>> items = CellsOfEachItem(grid);
            const std::size_t count = items.size();
            const std::size_t decoding = std::min<std::size_t>(std::max(1u, threads), count);
            const std::size_t placing = std::max<std::size_t>(1, std::max(1u, threads) / decoding);
            std::vector<std::vector<std::string>> lines(count);
            std::vector<std::exception_ptr> failures(count);
            std::atomic<std::size_t> next{0};
            std::atomic<std::size_t> firstFailed{count};
            FanOut(decoding, [&] {
                for (std::size_t index; (index = next++) < count;)
                {
                    if (stop != nullptr && stop->Requested())
                        break;
                    if (index > firstFailed.load())
                        continue;  // nothing of it may show
                    Places places;
                    for (const std::size_t cell : items[index])
                    {
                        const std::uint64_t x = (cell % grid.columns) * tileSize.width;
                        const std::uint64_t y = (cell / grid.columns) * tileSize.height;
                        if (x < grid.size.width && y < grid.size.height)
                            places.emplace_back(x, y);
                    }
                    if (places.empty())
                        continue;
                    try
                    {
                        grid.decoder.DecodePicture(grid.tiles[items[index].front()], LogSink(lines[index]),
                                                   [&](const DecodedPicture& picture) { UseAtEachPlace(picture, places, grid.size, placing, stop, use); });
                    }
                    catch (...)
                    {
                        failures[index] = std::current_exception();
                        std::size_t failed = firstFailed.load();
                        while (index < failed && !firstFailed.compare_exchange_weak(failed, index))
                        {
                        }
                    }
                }
            });
            if (stop != nullptr)
                stop->RethrowIfStopped();
            for (std::size_t index = 0; index < count; ++index)
            {
                for (const std::string& line : lines[index])
                    log.Log(line);
                if (failures[index])
                    std::rethrow_exception(failures[index]);
            }
        }
    }
}
