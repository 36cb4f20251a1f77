// Decoding a phone photo's worth of tiles: the 48 tiles of a 4032x3024 grid (8 x 6 tiles of
// 512x512), HEVC to YUV 4:2:0, then YUV to interleaved RGB and to YCbCr.
//
// The tiles come from the test-side encoder (x265, QP 22, full range), one picture per seed,
// so the 48 tiles differ. Reported per benchmark:
//   seconds_per_tile   time to decode one tile (HEVC) or convert one tile (YUV)
//   megapixels_per_s   pixels through the stage per second
// The list forms give every tile a fresh output buffer, so their conversion figures include
// touching new memory; ConvertOneTileToRGBInPlace shows the pixel loop alone, and
// DecodeCorpusGridTiles real phone tiles.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Tessalume/File.hpp"
#include "Tessalume/HEVCDecoder.hpp"
#include "Tessalume/Path.hpp"
#include "Tessalume/YUV420PDecoder.hpp"
#include "support/HEVCEncoder.hpp"
#include "support/TestFiles.hpp"

namespace
{
    constexpr unsigned tileSide = 512;
    constexpr unsigned tileCount = 48;
    constexpr double tileMegapixels = tileSide * tileSide / 1e6;

    const std::vector<HEIC::Tile>& CodedTiles()
    {
        static const std::vector<HEIC::Tile> tiles = [] {
            std::vector<HEIC::Tile> coded;
            for (unsigned i = 0; i < tileCount; ++i)
            {
                const auto picture = TessalumeTest::EncodeTestPattern(tileSide, tileSide, TessalumeTest::PixelFormat::YUV420P, i + 1);
                coded.push_back({{tileSide, tileSide}, picture.annexB});
            }
            return coded;
        }();
        return tiles;
    }

    const std::vector<HEIC::Tile>& DecodedTiles()
    {
        static const std::vector<HEIC::Tile> tiles = [] {
            std::vector<HEIC::Tile> decoded;
            HEIC::HEVCDecoder().Decode(CodedTiles(), decoded);
            return decoded;
        }();
        return tiles;
    }

    void Report(benchmark::State& state)
    {
        state.counters["seconds_per_tile"] =
            benchmark::Counter(tileCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        state.counters["megapixels_per_s"] =
            benchmark::Counter(tileCount * tileMegapixels, benchmark::Counter::kIsIterationInvariantRate);
    }

    void DecodeHEVCTiles(benchmark::State& state)
    {
        const std::vector<HEIC::Tile>& coded = CodedTiles();
        HEIC::HEVCDecoder decoder;
        std::vector<HEIC::Tile> decoded;
        for (auto _ : state)
        {
            decoder.Decode(coded, decoded);
            benchmark::DoNotOptimize(decoded.data());
        }
        Report(state);
    }

    void ConvertTilesToRGB(benchmark::State& state)
    {
        const std::vector<HEIC::Tile>& decoded = DecodedTiles();
        const HEIC::YUV420PDecoder converter;
        std::vector<HEIC::Tile> pixels;
        for (auto _ : state)
        {
            converter.DecodeToRGB(decoded, pixels);
            benchmark::DoNotOptimize(pixels.data());
        }
        Report(state);
    }

    void ConvertTilesToYCbCr(benchmark::State& state)
    {
        const std::vector<HEIC::Tile>& decoded = DecodedTiles();
        const HEIC::YUV420PDecoder converter;
        std::vector<HEIC::Tile> pixels;
        for (auto _ : state)
        {
            converter.DecodeToYCbCr(decoded, pixels);
            benchmark::DoNotOptimize(pixels.data());
        }
        Report(state);
    }

    // For comparison: the RGB formula evaluated per pixel in double precision.
    std::uint8_t ToByte(double value)
    {
        if (value > 255.0)
            return 255;
        if (value < 0.0)
            return 0;
        return static_cast<std::uint8_t>(std::round(value));
    }

    void ConvertTilesToRGBByFormula(benchmark::State& state)
    {
        const std::vector<HEIC::Tile>& decoded = DecodedTiles();
        std::vector<std::vector<std::uint8_t>> pixels(decoded.size());
        for (auto _ : state)
        {
            for (std::size_t t = 0; t < decoded.size(); ++t)
            {
                const std::uint8_t* data = decoded[t].second.data();
                const std::size_t w = tileSide, h = tileSide;
                pixels[t].assign(w * h * 3, 0);
                std::uint8_t* out = pixels[t].data();
                for (std::size_t y = 0; y < h; ++y)
                    for (std::size_t x = 0; x < w; ++x, out += 3)
                    {
                        const int luma = data[y * w + x];
                        const int cb = data[w * h + (y / 2) * (w / 2) + x / 2];
                        const int cr = data[w * h + w * h / 4 + (y / 2) * (w / 2) + x / 2];
                        out[0] = ToByte((cr - 128) * 1.402 + luma);
                        out[1] = ToByte(luma - (cb - 128) * 0.344 - (cr - 128) * 0.714);
                        out[2] = ToByte((cb - 128) * 1.772 + luma);
                    }
            }
            benchmark::DoNotOptimize(pixels.data());
        }
        Report(state);
    }
}

BENCHMARK(DecodeHEVCTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertTilesToRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertTilesToYCbCr)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertTilesToRGBByFormula)->Unit(benchmark::kMillisecond);

namespace
{
    // The pixel loop alone: one tile converted again and again into the same buffer, so no
    // fresh output memory is touched (the list form allocates new tiles every time).
    void ConvertOneTileToRGBInPlace(benchmark::State& state)
    {
        const HEIC::Tile& decoded = DecodedTiles().front();
        const HEIC::YUV420PDecoder converter;
        HEIC::Tile pixels;
        for (auto _ : state)
        {
            converter.DecodeToRGB(decoded, pixels);
            benchmark::DoNotOptimize(pixels.second.data());
        }
        state.counters["megapixels_per_s"] = benchmark::Counter(tileMegapixels, benchmark::Counter::kIsIterationInvariantRate);
    }
}

BENCHMARK(ConvertOneTileToRGBInPlace)->Unit(benchmark::kMicrosecond);

namespace
{
    // Real phone tiles for comparison: the primary grid of the corpus's spatial photo
    // (25 tiles of 512x512), when the corpus is there.
    void DecodeCorpusGridTiles(benchmark::State& state)
    {
        const std::string path = TessalumeTest::CorpusFile("spatial_photo.heic");
        if (path.empty())
        {
            state.SkipWithError("no corpus");
            return;
        }
        const HEIC::File file{HEIC::Path(path)};
        std::vector<HEIC::Tile> coded, decoded;
        file.GetItemHEVCTiles(file.GetPrimaryItemID(), coded);
        HEIC::HEVCDecoder decoder;
        for (auto _ : state)
        {
            decoder.Decode(coded, decoded);
            benchmark::DoNotOptimize(decoded.data());
        }
        double megapixels = 0;
        for (const HEIC::Tile& tile : coded)
            megapixels += double(tile.first.width * tile.first.height) / 1e6;
        state.counters["tiles"] = double(coded.size());
        state.counters["seconds_per_tile"] =
            benchmark::Counter(double(coded.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        state.counters["megapixels_per_s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
    }
}

BENCHMARK(DecodeCorpusGridTiles)->Unit(benchmark::kMillisecond);
