/*
 * Fills one canvas from a list of coded tiles and keeps track of which bands of it are complete.
 * The constructor fixes sizes, positions and zero-filling, and sets up a scheduler that calls back
 * into Process, Done and StopSeen. Run or RunOverlapped does the work and leaves lines and
 * failures in the records, and FinishDecoding, FinishConversion and FinishPlacement then report
 * them in that order. In an overlapped run, decoding threads count finished tiles under bandLock
 * in Completed, while the encoder sleeps in WaitForRows until enough bands from the top are ready.
 */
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
    TilePipeline::TilePipeline(std::vector<Tile>& codedTiles, Canvas& canvas, const Settings& settings)
        : codedTiles(codedTiles), canvas(canvas), settings(settings), signals(codedTiles.size())
    {
        if (settings.decoder == nullptr)
            throw std::logic_error("TilePipeline: no decoder for the tiles' codec");
        tileSizes.reserve(codedTiles.size());
        for (const Tile& tile : codedTiles)
            tileSizes.push_back(tile.first);
        // An empty list is not placeable, which keeps every later use of tileSizes.front() away
        // from it.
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
            // Both counts are rounded up. A canvas of 1000 by 700 with tiles of 512 by 512 needs 2
            // columns and 2 rows, so three tiles do not cover it and four do.
            const std::uint64_t columns = (settings.unturned.width + tile.width - 1) / tile.width;
            const std::uint64_t rows = (settings.unturned.height + tile.height - 1) / tile.height;
            covered = columns * rows <= tileSizes.size();
        }
        // Has to come before the first tile is placed, as it would wipe out what is there.
        if (!covered)
            canvas.ZeroFill();
        TileStage::Scheduler::Settings scheduling;
        scheduling.threads = settings.threads;
        scheduling.stop = settings.stop;
        scheduling.share = settings.share;
        // The grouping compares the tiles' bytes, so it has to be made here, before Process
        // releases any of them. The callbacks hold `this` and run on the scheduler's threads.
        scheduler = std::make_unique<TileStage::Scheduler>(
            codedTiles.size(), TileStage::IdenticalTogether(codedTiles), scheduling,
            [this](std::size_t group, TileStage::Record& record, TileStage::Scratch&) { Process(group, record); },
            [this](std::size_t group) { Done(group); }, [this] { StopSeen(); });
    }

    void TilePipeline::Run() { scheduler->Run(); }

    void TilePipeline::RunOverlapped(const std::function<void(const RowsReady&)>& encode)
    {
        // Without TrackBands, bandCount stays 0 and no band is ever needed. After a plain Run the
        // wait therefore returns at once, and its answer tells whether a tile failed.
        const RowsReady rowsReady = [this](std::uint64_t rows) { return WaitForRows(rows); };
        if (!placeable || settings.threads < 2 || codedTiles.size() < 2)
        {
            Run();
            encode(rowsReady);
            return;
        }
        // Writes the band counts without the lock, so it has to end before the first decoding
        // thread starts.
        TrackBands();
        // All of the threads decode; this one encodes, mostly waiting for rows.
        scheduler->RunBeside([&] { encode(rowsReady); });
    }

    void TilePipeline::TrackBands()
    {
        const ImageSize tile = tileSizes.front();
        // A quarter turn makes columns of the unturned canvas into rows of the turned one. With
        // CW90 the left column ends up on top, with CW270 the right one, and with CW180 the bottom
        // row, so the last two count from the end.
        const bool byColumns = settings.turn == Turn::CW90 || settings.turn == Turn::CW270;
        const bool fromTheEnd = settings.turn == Turn::CW180 || settings.turn == Turn::CW270;
        const std::uint64_t extent = byColumns ? settings.unturned.width : settings.unturned.height;
        const std::uint64_t step = byColumns ? tile.width : tile.height;
        bandCount = step == 0 ? 0 : static_cast<std::size_t>((extent + step - 1) / step);
        tilesLeft.assign(bandCount, 0);
        // bandCount is one past the last band and marks a tile that no band waits for.
        bandOf.assign(tileSizes.size(), bandCount);
        for (std::size_t index = 0; index < tileSizes.size(); ++index)
        {
            const std::uint64_t place = byColumns ? positions[index].x : positions[index].y;
            const bool onCanvas = positions[index].x < settings.unturned.width && positions[index].y < settings.unturned.height;
            if (!onCanvas || step == 0)
                continue;
            // A tile on the canvas starts before `extent`, so its band is below bandCount. With a
            // half turn and 2 bands, a tile at y 0 has band 0 and is counted under 2 - 1 - 0 = 1,
            // the lower band of the turned canvas.
            const std::size_t band = static_cast<std::size_t>(place / step);
            bandOf[index] = fromTheEnd ? bandCount - 1 - band : band;
            ++tilesLeft[bandOf[index]];
        }
        while (bandsReady < bandCount && tilesLeft[bandsReady] == 0)
            ++bandsReady;  // nothing placed there: zero-filled
        // Tiles are taken in the order that fills the canvas from the top.
        std::vector<std::size_t> order(tileSizes.size());
        for (std::size_t index = 0; index < order.size(); ++index)
            order[index] = index;
        // Tiles off the canvas carry bandCount and so come last. The stable sort keeps list order
        // within a band.
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return bandOf[a] < bandOf[b]; });
        scheduler->TakeInOrder(std::move(order));
    }

    std::size_t TilePipeline::BandsNeeded(std::uint64_t rows) const
    {
        // Turns a number of rows into a number of bands from the top, and expects `rows` to lie
        // within the turned canvas. The partial band is the last one without a turn but the first
        // one with CW180. With height 1000 and tiles of 512, the top turned band has 488 rows:
        // rows 488 gives 2 - 512 / 512 = 1, and rows 489 gives 2 - 511 / 512 = 2.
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
        // Asking for more bands than there are would never be met. 2000 rows of a canvas 1000 high
        // with tiles of 512 would come to 4 bands and is cut to 2.
        const std::size_t needed = std::min(BandsNeeded(rows), bandCount);
        std::unique_lock<std::mutex> lock(bandLock);
        // The condition is tested before sleeping and after each wake-up, so a band finished
        // before the call is not missed. A failed tile ends the wait even if these rows are
        // already placed.
        bandPlaced.wait(lock, [&] { return tileFailed || bandsReady >= needed; });
        return !tileFailed;
    }

    void TilePipeline::Completed(std::size_t index)
    {
        // The scheduler copies a group's record to all of its tiles before it calls Done, so the
        // record read here is complete for any tile of the group.
        const TileStage::Record& record = scheduler->RecordOf(index);
        const bool failed = record.failures[Decoding] || record.failures[Conversion] || record.failures[Placement];
        if (!failed && (bandOf.empty() || bandOf[index] == bandCount))
            return;
        {
            // Bands can finish out of order, and bandsReady moves only over an unbroken run from
            // the top. If band 1 ends first it stays at 0, and when band 0 ends it goes to 2.
            // Taking the lock after placing also makes the pixels visible to the encoder that
            // reads the count under it.
            std::lock_guard<std::mutex> lock(bandLock);
            if (failed)
                tileFailed = true;
            else if (--tilesLeft[bandOf[index]] == 0)
                while (bandsReady < bandCount && tilesLeft[bandsReady] == 0)
                    ++bandsReady;
        }
        bandPlaced.notify_all();
    }

    void TilePipeline::StopSeen()
    {
        {
            // The tiles left will not be begun, so their bands would never fill. Without the flag
            // an encoder asleep in WaitForRows would not wake again.
            std::lock_guard<std::mutex> lock(bandLock);
            tileFailed = true;
        }
        bandPlaced.notify_all();
    }

    void TilePipeline::Done(std::size_t group)
    {
        const std::vector<std::size_t>& cells = scheduler->Group(group);
        // Process stores the signal at the group's first tile alone. No lock is needed, as a tile
        // belongs to one group and a group is handled by one thread.
        for (std::size_t cell = 1; cell < cells.size(); ++cell)
            signals[cells[cell]] = signals[cells.front()];
        for (const std::size_t index : cells)
            Completed(index);
    }

    template <typename Part>
    void TilePipeline::PlaceAtEachCell(std::size_t group, const Part& part, std::uint64_t firstRow)
    {
        // Positions are those of the unturned canvas, and firstRow counts from the top of the
        // tile: the band from row 64 of a tile at y 512 goes to y 576.
        for (const std::size_t index : scheduler->Group(group))
            canvas.Place(part, positions[index].x, positions[index].y + firstRow);
    }

    void TilePipeline::Process(std::size_t group, TileStage::Record& record)
    {
        const std::vector<std::size_t>& cells = scheduler->Group(group);
        const std::size_t index = cells.front();
        // A picture that can be used where the decoder left it is converted and placed a
        // band at a time, without a decoded or a converted copy of the whole tile. Its
        // conversion's failures are kept apart from the decoding's.
        const bool keepPlanes = canvas.Layout().planar;
        bool converted = false;
        const LogSink conversionLog(record.lines[Conversion]);
        ColourSignal streamSignal;
        // A function rather than a value, because streamSignal is handed to Decode further down
        // and has to be read when the picture is there, not now.
        const auto signal = [&] { return settings.signal ? *settings.signal : streamSignal; };
        // Planes of JPEG's YCbCr: the samples as they are, or mapped a band at a time. Coded
        // planes for RGB keep the samples, and the signal for their reader.
        const auto placePlanes = [&](const PictureView& picture) {
            // PlacedRegions hands this out later. It is stored for planes alone; packed pixels
            // leave the entry at its default.
            signals[index] = signal();
            if (settings.target == PixelTarget::RGB || TileConversion::KeepsSamples(signal()))
                PlaceAtEachCell(group, picture, 0);
            else
                TileConversion::MapPlanes(picture, signal(), [&](const PictureView& band, std::uint64_t firstRow) {
                    PlaceAtEachCell(group, band, firstRow);
                });
        };
        const auto convertInPlace = [&](const PictureView& picture) {
            // Set before the conversion is tried, so that a failed one also ends Process after
            // decoding and is not run again on `decoded`.
            converted = true;
            try
            {
                if (keepPlanes)
                {
                    TileConversion::Check(TileConversion::PackedByteCount(picture), picture.size, settings.target, conversionLog);
                    // Tiles of mixed sizes are still checked, so that a conversion failure is
                    // reported ahead of the size check in FinishPlacement.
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
                record.failures[Conversion] = std::current_exception();
            }
        };

        Tile decoded;
        try
        {
            const std::function<void(const PictureView&)> use = convertInPlace;
            settings.decoder->Decode(codedTiles[index], decoded, LogSink(record.lines[Decoding]), &use, &streamSignal);
        }
        catch (...)
        {
            // Decoding is stage 0, the one whose failure makes the scheduler skip groups that
            // begin after this tile. The enum's value must stay in step with that.
            record.failures[Decoding] = std::current_exception();
            return;
        }
        // The group's other tiles hold the same bytes and are not decoded themselves, so theirs go
        // too.
        for (const std::size_t cell : cells)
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
                record.failures[Conversion] = std::current_exception();
                return;
            }
            // Packed gets a bare pointer and a size, so the byte count has to have passed Check
            // before this.
            if (placeable)
                placePlanes(YUV420P::Packed(decoded.second.data(), decoded.first));
            return;
        }

        ConvertAndPlace(group, decoded, signal(), record);
    }

    void TilePipeline::ConvertAndPlace(std::size_t group, Tile& decoded, const ColourSignal& signal, TileStage::Record& record)
    {
        Tile pixels;
        try
        {
            TileConversion::Convert(decoded, pixels, settings.target, signal, LogSink(record.lines[Conversion]));
        }
        catch (...)
        {
            record.failures[Conversion] = std::current_exception();
            return;
        }
        // Freed before placing, so that a thread holds planes and pixels together only while
        // Convert runs.
        Release(decoded.second);

        if (!placeable)
            return;  // FinishPlacement fails before anything is placed
        try
        {
            TilePlacement::CheckTileData(pixels);
        }
        catch (...)
        {
            record.failures[Placement] = std::current_exception();
            return;
        }
        PlaceAtEachCell(group, pixels, 0);
    }

    // Comes first because a stop is rethrown with stage 0, and because tiles skipped after a
    // decoding failure have empty records in the later stages.
    void TilePipeline::FinishDecoding() { scheduler->Finish(Decoding, LogSink()); }

    void TilePipeline::FinishConversion() { scheduler->Finish(Conversion, LogSink()); }

    void TilePipeline::FinishPlacement()
    {
        // Every tile is checked before the first one is logged, as WriteTiles does.
        TilePlacement::CheckTileSizes(tileSizes);
        // Throws at the first tile whose data failed the check, so the lines below are logged only
        // when every tile passed.
        scheduler->Finish(Placement, LogSink());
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
            // A tile wholly outside gets no region, so a region's index is not the tile's index.
            if (at.x >= width || at.y >= height)
                continue;
            // A tile 512 wide at x 512 on a canvas 1000 wide is cut to 488. The test above keeps
            // the subtraction from wrapping.
            const std::uint64_t w = std::min(tileSizes[index].width, width - at.x);
            const std::uint64_t h = std::min(tileSizes[index].height, height - at.y);
            const ColourSignal& signal = signals[index];
            switch (settings.turn)
            {
            // Quarter turns swap width and height. With an unturned canvas of 1000 by 700, the
            // tile at (512, 0) is cut to 488 by 512, and CW90 puts it at x 700 - 0 - 512 = 188, y
            // 512, with width 512 and height 488.
            case Turn::CW90: regions.push_back({height - at.y - h, at.x, h, w, signal}); break;
            case Turn::CW180: regions.push_back({width - at.x - w, height - at.y - h, w, h, signal}); break;
            case Turn::CW270: regions.push_back({at.y, width - at.x - w, h, w, signal}); break;
            default: regions.push_back({at.x, at.y, w, h, signal}); break;
            }
        }
        return regions;
    }
}
