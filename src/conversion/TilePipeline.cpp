#include "conversion/TilePipeline.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>
#include <tuple>
#include <system_error>
#include <thread>
#include <functional>
#include <stdexcept>
#include <utility>

#include "Tessalume/Task.hpp"
#include "decoding/TileConversion.hpp"
#include "decoding/YUV420PConversion.hpp"
#include "foundation/LogSink.hpp"
#include "foundation/Release.hpp"

namespace HEIC
{
    namespace
    {
        // Joins the helper threads on every way out.
        struct JoinAtEnd
        {
            std::function<void()> join;
            ~JoinAtEnd() { join(); }
        };
    }

    TilePipeline::TilePipeline(std::vector<Tile>& codedTiles, Canvas& canvas, const Settings& settings)
        : codedTiles(codedTiles), canvas(canvas), settings(settings), work(codedTiles.size()),
          firstUndecodable(std::numeric_limits<std::size_t>::max())
    {
        if (settings.decoder == nullptr)
            throw std::logic_error("TilePipeline: no decoder for the tiles' codec");
        tileSizes.reserve(codedTiles.size());
        for (const Tile& tile : codedTiles)
            tileSizes.push_back(tile.first);
        placeable = !tileSizes.empty();
        for (const ImageSize& size : tileSizes)
            placeable = placeable && size == tileSizes.front();
        positions.reserve(tileSizes.size());
        TilePlacement::TileCursor cursor(settings.unturned.width);
        for (const ImageSize& size : tileSizes)
        {
            positions.push_back({cursor.X(), cursor.Y()});
            cursor.Advance(size);
        }
        // Row after row of tiles of one size, each row as wide as the canvas or wider.
        bool covered = placeable && tileSizes.front().width != 0 && tileSizes.front().height != 0;
        if (covered)
        {
            const ImageSize tile = tileSizes.front();
            const std::uint64_t columns = (settings.unturned.width + tile.width - 1) / tile.width;
            const std::uint64_t rows = (settings.unturned.height + tile.height - 1) / tile.height;
            covered = columns * rows <= tileSizes.size();
        }
        if (!covered)
            canvas.ZeroFill();
        order.resize(tileSizes.size());
        for (std::size_t index = 0; index < order.size(); ++index)
            order[index] = index;
        GroupIdenticalTiles();
    }

    void TilePipeline::GroupIdenticalTiles()
    {
        // Only tiles of one size and length can be the same: the others are never hashed.
        using Shape = std::tuple<std::uint64_t, std::uint64_t, std::size_t>;
        const auto shapeOf = [this](std::size_t index) {
            return Shape{codedTiles[index].first.width, codedTiles[index].first.height, codedTiles[index].second.size()};
        };
        std::map<Shape, std::size_t> shapes;
        for (std::size_t index = 0; index < codedTiles.size(); ++index)
            ++shapes[shapeOf(index)];
        std::map<std::pair<Shape, std::size_t>, std::vector<std::size_t>> candidates;  // by shape and hash: groups
        groupOf.resize(codedTiles.size());
        for (std::size_t index = 0; index < codedTiles.size(); ++index)
        {
            const Shape shape = shapeOf(index);
            std::vector<std::size_t>* sameHash = nullptr;
            bool joined = false;
            if (shapes[shape] > 1)
            {
                const std::vector<unsigned char>& bytes = codedTiles[index].second;
                const std::size_t hash = std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
                sameHash = &candidates[{shape, hash}];
                for (std::size_t group = 0; group < sameHash->size() && !joined; ++group)
                {
                    const std::size_t candidate = (*sameHash)[group];
                    joined = codedTiles[groups[candidate].front()].second == bytes;
                    if (joined)
                    {
                        groupOf[index] = candidate;
                        groups[candidate].push_back(index);
                    }
                }
            }
            if (joined)
                continue;
            groupOf[index] = groups.size();
            if (sameHash != nullptr)
                sameHash->push_back(groups.size());
            groups.push_back({index});
        }
        groupTaken.reset(new std::atomic<bool>[groups.size()]);
        for (std::size_t group = 0; group < groups.size(); ++group)
            groupTaken[group] = false;
    }

    bool TilePipeline::StartHelper(bool shared)
    {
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

    void TilePipeline::Grow()
    {
        if (!settings.share || settings.share->Spare() == 0)
            return;
        const std::size_t left = order.size() - std::min(order.size(), next.load());
        const std::size_t working = helpers.Count() + 1;
        const std::size_t wanted = std::min(left, threadLimit > working ? threadLimit - working : 0);
        for (unsigned int taken = settings.share->Take(static_cast<unsigned int>(wanted)); taken > 0; --taken)
            if (!StartHelper(true))
                break;
    }

    void TilePipeline::JoinHelpers()
    {
        // A helper may start another until the tiles run out: joined until none is left.
        helpers.JoinAll();
    }

    void TilePipeline::Run()
    {
        threadLimit = std::min<std::size_t>(settings.threads, codedTiles.size());
        const JoinAtEnd joining{[this] { JoinHelpers(); }};
        if (settings.share)
            Grow();
        else
            for (std::size_t i = 1; i < threadLimit && StartHelper(false); ++i)
            {
            }
        Work();
    }

    void TilePipeline::RunOverlapped(const std::function<void(const RowsReady&)>& encode)
    {
        const RowsReady rowsReady = [this](std::uint64_t rows) { return WaitForRows(rows); };
        if (!placeable || settings.threads < 2 || codedTiles.size() < 2)
        {
            Run();
            encode(rowsReady);
            return;
        }
        TrackBands();
        // All of the threads decode; this one encodes, mostly waiting for rows, so one
        // decoder takes its place without being taken from the share.
        threadLimit = std::min<std::size_t>(settings.threads, codedTiles.size()) + 1;
        const JoinAtEnd joining{[this] { JoinHelpers(); }};
        bool started = StartHelper(false);
        if (settings.share)
            Grow();
        else
            for (std::size_t i = 1; started && i + 1 < threadLimit && StartHelper(false); ++i)
            {
            }
        if (!started)
            Work();  // nobody to overlap with: decode first
        encode(rowsReady);
        Work();  // whatever is left, also when the encoding gave up
    }

    void TilePipeline::TrackBands()
    {
        const ImageSize tile = tileSizes.front();
        const bool byColumns = settings.turn == Turn::CW90 || settings.turn == Turn::CW270;
        const bool fromTheEnd = settings.turn == Turn::CW180 || settings.turn == Turn::CW270;
        const std::uint64_t extent = byColumns ? settings.unturned.width : settings.unturned.height;
        const std::uint64_t step = byColumns ? tile.width : tile.height;
        bandCount = step == 0 ? 0 : static_cast<std::size_t>((extent + step - 1) / step);
        tilesLeft.assign(bandCount, 0);
        bandOf.assign(tileSizes.size(), bandCount);
        for (std::size_t index = 0; index < tileSizes.size(); ++index)
        {
            const std::uint64_t place = byColumns ? positions[index].x : positions[index].y;
            const bool onCanvas = positions[index].x < settings.unturned.width && positions[index].y < settings.unturned.height;
            if (!onCanvas || step == 0)
                continue;
            const std::size_t band = static_cast<std::size_t>(place / step);
            bandOf[index] = fromTheEnd ? bandCount - 1 - band : band;
            ++tilesLeft[bandOf[index]];
        }
        while (bandsReady < bandCount && tilesLeft[bandsReady] == 0)
            ++bandsReady;  // nothing placed there: zero-filled
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return bandOf[a] < bandOf[b]; });
    }

    std::size_t TilePipeline::BandsNeeded(std::uint64_t rows) const
    {
        if (rows == 0 || bandCount == 0)
            return 0;
        const ImageSize tile = tileSizes.front();
        const std::uint64_t last = rows - 1;  // the lowest turned row needed
        switch (settings.turn)
        {
        case Turn::CW90: return static_cast<std::size_t>(last / tile.width) + 1;
        case Turn::CW180: return bandCount - static_cast<std::size_t>((settings.unturned.height - 1 - last) / tile.height);
        case Turn::CW270: return bandCount - static_cast<std::size_t>((settings.unturned.width - 1 - last) / tile.width);
        default: return static_cast<std::size_t>(last / tile.height) + 1;
        }
    }

    bool TilePipeline::WaitForRows(std::uint64_t rows)
    {
        const std::size_t needed = std::min(BandsNeeded(rows), bandCount);
        std::unique_lock<std::mutex> lock(bandLock);
        bandPlaced.wait(lock, [&] { return tileFailed || bandsReady >= needed; });
        return !tileFailed;
    }

    void TilePipeline::Completed(std::size_t index)
    {
        const TileWork& tile = work[index];
        const bool failed = tile.decodingFailure || tile.conversionFailure || tile.placementFailure;
        if (!failed && (bandOf.empty() || bandOf[index] == bandCount))
            return;
        {
            std::lock_guard<std::mutex> lock(bandLock);
            if (failed)
                tileFailed = true;
            else if (--tilesLeft[bandOf[index]] == 0)
                while (bandsReady < bandCount && tilesLeft[bandsReady] == 0)
                    ++bandsReady;
        }
        bandPlaced.notify_all();
    }

    bool TilePipeline::Stopped()
    {
        if (settings.stop == nullptr || !settings.stop->Requested())
            return false;
        {
            std::lock_guard<std::mutex> lock(bandLock);
            tileFailed = true;
        }
        bandPlaced.notify_all();
        return true;
    }

    void TilePipeline::Work()
    {
        for (std::size_t taken; !Stopped() && (taken = next++) < order.size();)
        {
            const std::size_t group = groupOf[order[taken]];
            if (groupTaken[group].exchange(true))
                continue;  // begun at another of its cells
            if (groups[group].front() > firstUndecodable.load())
                continue;  // after a tile that failed to decode: nothing of it may show
            Process(group);
            ShareWork(group);
            for (std::size_t index : groups[group])
                Completed(index);
            Grow();
        }
    }

    void TilePipeline::ShareWork(std::size_t group)
    {
        const std::vector<std::size_t>& cells = groups[group];
        for (std::size_t cell = 1; cell < cells.size(); ++cell)
            work[cells[cell]] = work[cells.front()];
    }

    template <typename Part>
    void TilePipeline::PlaceAtEachCell(std::size_t group, const Part& part, std::uint64_t firstRow)
    {
        for (std::size_t index : groups[group])
            canvas.Place(part, positions[index].x, positions[index].y + firstRow);
    }

    void TilePipeline::Process(std::size_t group)
    {
        const std::size_t index = groups[group].front();
        TileWork& tile = work[index];
        // A picture that can be used where the decoder left it is converted and placed a
        // band at a time, without a decoded or a converted copy of the whole tile. Its
        // conversion's failures are kept apart from the decoding's.
        const bool keepPlanes = canvas.Layout().planar;
        bool converted = false;
        const LogSink conversionLog(tile.conversionLines);
        ColourSignal streamSignal;
        const auto signal = [&] { return settings.signal ? *settings.signal : streamSignal; };
        // Planes of JPEG's YCbCr: the samples as they are, or mapped a band at a time. Coded
        // planes for RGB keep the samples, and the signal for their reader.
        const auto placePlanes = [&](const PictureView& picture) {
            tile.signal = signal();
            if (settings.target == PixelTarget::RGB || TileConversion::KeepsSamples(signal()))
                PlaceAtEachCell(group, picture, 0);
            else
                TileConversion::MapPlanes(picture, signal(), [&](const PictureView& band, std::uint64_t firstRow) {
                    PlaceAtEachCell(group, band, firstRow);
                });
        };
        const auto convertInPlace = [&](const PictureView& picture) {
            converted = true;
            try
            {
                if (keepPlanes)
                {
                    TileConversion::Check(TileConversion::PackedByteCount(picture), picture.size, settings.target, conversionLog);
                    if (placeable)
                        placePlanes(picture);
                    return;
                }
                TileConversion::ConvertBands(picture, settings.target, signal(), conversionLog, [&](const Tile& band, std::uint64_t firstRow) {
                    if (placeable)
                        PlaceAtEachCell(group, band, firstRow);
                });
            }
            catch (...)
            {
                tile.conversionFailure = std::current_exception();
            }
        };

        Tile decoded;
        try
        {
            const std::function<void(const PictureView&)> use = convertInPlace;
            settings.decoder->Decode(codedTiles[index], decoded, LogSink(tile.decodingLines), &use, &streamSignal);
        }
        catch (...)
        {
            tile.decodingFailure = std::current_exception();
            std::size_t first = firstUndecodable.load();
            while (index < first && !firstUndecodable.compare_exchange_weak(first, index))
            {
            }
            return;
        }
        for (std::size_t cell : groups[group])
            Release(codedTiles[cell].second);
        if (converted)
            return;  // a band holds at least its own bytes: nothing for the placement check

        if (keepPlanes)
        {
            // The tile's own copy of the planes, in the layout that the conversion reads.
            try
            {
                TileConversion::Check(decoded.second.size(), decoded.first, settings.target, conversionLog);
            }
            catch (...)
            {
                tile.conversionFailure = std::current_exception();
                return;
            }
            if (placeable)
                placePlanes(YUV420P::Packed(decoded.second.data(), decoded.first));
            return;
        }

        ConvertAndPlace(group, decoded, signal(), conversionLog);
    }

    void TilePipeline::ConvertAndPlace(std::size_t group, Tile& decoded, const ColourSignal& signal, const LogSink& conversionLog)
    {
        TileWork& tile = work[groups[group].front()];
        Tile pixels;
        try
        {
            TileConversion::Convert(decoded, pixels, settings.target, signal, conversionLog);
        }
        catch (...)
        {
            tile.conversionFailure = std::current_exception();
            return;
        }
        Release(decoded.second);

        if (!placeable)
            return;  // FinishPlacement fails before anything is placed
        try
        {
            TilePlacement::CheckTileData(pixels);
        }
        catch (...)
        {
            tile.placementFailure = std::current_exception();
            return;
        }
        PlaceAtEachCell(group, pixels, 0);
    }

    void TilePipeline::FinishDecoding()
    {
        if (settings.stop != nullptr)
            settings.stop->RethrowIfStopped();
        for (const TileWork& tile : work)
        {
            LogSink::Replay(tile.decodingLines);
            if (tile.decodingFailure)
                std::rethrow_exception(tile.decodingFailure);
        }
    }

    void TilePipeline::FinishConversion()
    {
        for (const TileWork& tile : work)
        {
            LogSink::Replay(tile.conversionLines);
            if (tile.conversionFailure)
                std::rethrow_exception(tile.conversionFailure);
        }
    }

    void TilePipeline::FinishPlacement()
    {
        // Every tile is checked before the first one is logged, as WriteTiles does.
        TilePlacement::CheckTileSizes(tileSizes);
        for (const TileWork& tile : work)
            if (tile.placementFailure)
                std::rethrow_exception(tile.placementFailure);
        for (std::size_t index = 0; index < tileSizes.size(); ++index)
            Task::Log(TilePlacement::WritingTileLine(tileSizes[index], positions[index].x, positions[index].y));
    }

    std::vector<TilePipeline::Region> TilePipeline::PlacedRegions() const
    {
        std::vector<Region> regions;
        if (!placeable)
            return regions;
        const std::uint64_t width = settings.unturned.width;
        const std::uint64_t height = settings.unturned.height;
        for (std::size_t index = 0; index < positions.size(); ++index)
        {
            const Position& at = positions[index];
            if (at.x >= width || at.y >= height)
                continue;
            const std::uint64_t w = std::min(tileSizes[index].width, width - at.x);
            const std::uint64_t h = std::min(tileSizes[index].height, height - at.y);
            const ColourSignal& signal = work[index].signal;
            switch (settings.turn)
            {
            case Turn::CW90: regions.push_back({height - at.y - h, at.x, h, w, signal}); break;
            case Turn::CW180: regions.push_back({width - at.x - w, height - at.y - h, w, h, signal}); break;
            case Turn::CW270: regions.push_back({at.y, width - at.x - w, h, w, signal}); break;
            default: regions.push_back({at.x, at.y, w, h, signal}); break;
            }
        }
        return regions;
    }
}
