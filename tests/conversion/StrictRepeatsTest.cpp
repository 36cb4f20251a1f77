// A grid that names one tile item in many cells, under the strict rules: the pipeline decodes
// the tile once and places it at every cell, giving the canvas and the lines of one decoding a
// cell; tiles whose bytes differ are each decoded.
#include <atomic>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/File.hpp"
#include "Tessalume/Task.hpp"
#include "conversion/TilePipeline.hpp"
#include "decoding/TileDecoder.hpp"
#include "imaging/Canvas.hpp"
#include "support/HEICWriter.hpp"
#include "support/TestFiles.hpp"
#include "ScratchDirectory.hpp"

using namespace TessalumeTest;

namespace
{
    // The HEVC decoder, counting the tiles it is asked to decode.
    class CountingDecoder : public HEIC::TileDecoder
    {
    public:
        bool Decode(const HEIC::Tile& coded, HEIC::Tile& out, const HEIC::LogSink& log, const std::function<void(const HEIC::PictureView&)>* use,
                    HEIC::ColourSignal* streamSignal) const override
        {
            ++calls;
            return hevc->Decode(coded, out, log, use, streamSignal);
        }
        void DecodePicture(const HEIC::Tile& coded, const HEIC::LogSink& log, const std::function<void(const HEIC::DecodedPicture&)>& use) const override
        {
            ++calls;
            hevc->DecodePicture(coded, log, use);
        }
        mutable std::atomic<unsigned> calls{0};

    private:
        const HEIC::TileDecoder* hevc = HEIC::TileDecoders::For(HEIC::Codec::HEVC);
    };

    struct Placed
    {
        std::vector<std::uint8_t> pixels;
        std::vector<std::string> lines;
        unsigned decoded = 0;
    };

    enum class Running
    {
        Plain,
        Overlapped
    };

    Placed PlaceTiles(std::vector<HEIC::Tile> tiles, const HEIC::ImageSize& size, HEIC::Turn turn, const HEIC::ImageLayout& layout, Running run)
    {
        CountingDecoder decoder;
        HEIC::Canvas canvas(size, turn, layout, HEIC::Canvas::Storage::Zeroed);
        HEIC::TilePipeline::Settings settings;
        settings.target = layout.model == HEIC::ColourModel::YCbCr ? HEIC::PixelTarget::YCbCr : HEIC::PixelTarget::RGB;
        settings.unturned = size;
        settings.turn = turn;
        settings.threads = 3;
        settings.decoder = &decoder;
        Placed placed;
        // The lines go to the log of the task whose thread runs the pipeline.
        HEIC::Task task([&] {
            HEIC::TilePipeline pipeline(tiles, canvas, settings);
            if (run == Running::Overlapped)
                pipeline.RunOverlapped([&](const HEIC::RowsReady& rowsReady) { rowsReady(canvas.Size().height); });
            else
                pipeline.Run();
            pipeline.FinishDecoding();
            pipeline.FinishConversion();
            pipeline.FinishPlacement();
        });
        task.SetLogMessageCallback([&](const std::string& line) { placed.lines.push_back(line); });
        task.Run();
        task.WaitUntilFinished();
        if (task.GetLastRunException())
            std::rethrow_exception(task.GetLastRunException());
        placed.pixels = canvas.Bytes();
        placed.decoded = decoder.calls;
        return placed;
    }

    // The lines with each packet's size given as `size`, as the cells had before their filler.
    std::vector<std::string> WithoutPacketSizes(std::vector<std::string> lines, std::size_t size)
    {
        for (std::string& line : lines)
            line = std::regex_replace(line, std::regex("Packet size is [0-9]+"), "Packet size is " + std::to_string(size));
        return lines;
    }

    // A 3x2 grid of 32x32 tiles cut to 80x56, every cell naming the first tile's item.
    std::vector<HEIC::Tile> RepeatedTiles(const std::string& path)
    {
        PhoneLayoutOptions options;
        options.width = 80;
        options.height = 56;
        options.tileWidth = options.tileHeight = 32;
        options.thumbnail = options.exif = false;
        options.reuseOneTile = false;  // each item its own picture, so only the naming repeats
        PhoneLayout layout = MakePhoneLayout(options);
        for (ReferenceSpec& reference : layout.writer.references)
            if (reference.type == "dimg")
                std::fill(reference.toItemIDs.begin(), reference.toItemIDs.end(), layout.tileIDs.front());
        layout.writer.Write(path);
        std::vector<HEIC::Tile> tiles;
        HEIC::File(HEIC::Path(path)).GetItemHEVCTiles(1, tiles);
        return tiles;
    }
}

TEST(StrictRepeats, ATileNamedInEveryCellIsDecodedOnceAndPlacedAtEach)
{
    ScratchDirectory scratch;
    const std::vector<HEIC::Tile> named = RepeatedTiles(scratch / "named.heic");
    ASSERT_EQ(named.size(), 6u);
    // The same cells made distinct by a filler unit after each picture, which decoders skip:
    // each is then decoded on its own, which the single decoding must match.
    std::vector<HEIC::Tile> distinct = named;
    for (std::size_t cell = 0; cell < distinct.size(); ++cell)
    {
        const std::vector<std::uint8_t> filler = {0, 0, 0, 1, 38 << 1, 1};
        distinct[cell].second.insert(distinct[cell].second.end(), filler.begin(), filler.end());
        distinct[cell].second.insert(distinct[cell].second.end(), cell + 1, 0xFF);
        distinct[cell].second.push_back(0x80);
    }
    const HEIC::ImageSize size{80, 56};
    for (const HEIC::ImageLayout& layout : {HEIC::ImageLayout::Interleaved(HEIC::ColourModel::RGB), HEIC::ImageLayout::Interleaved(HEIC::ColourModel::YCbCr),
                                            HEIC::ImageLayout::Planes420()})
        for (const HEIC::Turn turn : {HEIC::Turn::None, HEIC::Turn::CW90, HEIC::Turn::CW180, HEIC::Turn::CW270})
            for (const Running run : {Running::Plain, Running::Overlapped})
            {
                SCOPED_TRACE(std::to_string(static_cast<int>(turn)) + (layout.planar ? " planes" : " pixels") + (run == Running::Overlapped ? " overlapped" : ""));
                const Placed once = PlaceTiles(named, size, turn, layout, run);
                const Placed each = PlaceTiles(distinct, size, turn, layout, run);
                EXPECT_EQ(once.decoded, 1u);
                EXPECT_EQ(each.decoded, 6u);
                EXPECT_TRUE(once.pixels == each.pixels);
                EXPECT_EQ(once.lines, WithoutPacketSizes(each.lines, named.front().second.size()));
            }
}

TEST(StrictRepeats, ConvertingAGridOfOneNamedTileGivesItsPicturesInEveryCell)
{
    // Through the converter, JPEG and PNG, on one thread and on four.
    ScratchDirectory scratch;
    RepeatedTiles(scratch / "named.heic");
    for (const auto format : {HEIC::Converter::OutputFormat::JPEG, HEIC::Converter::OutputFormat::PNG})
    {
        std::vector<std::vector<std::uint8_t>> outputs;
        for (const unsigned threads : {1u, 4u})
        {
            HEIC::Converter converter;
            converter.SetDecodingThreads(threads);
            const std::string output = scratch / ("out" + std::to_string(threads) + (format == HEIC::Converter::OutputFormat::PNG ? ".png" : ".jpg"));
            converter.Convert(HEIC::Path(scratch / "named.heic"), HEIC::Path(output), format, 90, false);
            outputs.push_back(ReadFile(output));
        }
        EXPECT_FALSE(outputs[0].empty());
        EXPECT_EQ(outputs[0], outputs[1]);
    }
}
