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
#include "decoding/SignalConversion.hpp"
#include "decoding/YUV420PConversion.hpp"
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

namespace
{
    // The pixel loop of each colour signal on one tile, again and again into the same buffer:
    // full-range BT.601 (the classic tables), limited range and BT.709 (the signal tables), to
    // RGB and to JPEG's YCbCr, interleaved and as planes.
    struct SignalCase
    {
        HEIC::ColourSignal signal;
        HEIC::YUV420P::Target target;
        bool planes;
    };

    const SignalCase signalCases[] = {
        {{HEIC::SampleRange::Full, 6}, HEIC::YUV420P::Target::RGB, false},
        {{HEIC::SampleRange::Limited, 6}, HEIC::YUV420P::Target::RGB, false},
        {{HEIC::SampleRange::Full, 1}, HEIC::YUV420P::Target::RGB, false},
        {{HEIC::SampleRange::Limited, 1}, HEIC::YUV420P::Target::RGB, false},
        {{HEIC::SampleRange::Full, 6}, HEIC::YUV420P::Target::JPEGYCbCr, false},
        {{HEIC::SampleRange::Limited, 6}, HEIC::YUV420P::Target::JPEGYCbCr, false},
        {{HEIC::SampleRange::Full, 6}, HEIC::YUV420P::Target::JPEGYCbCr, true},
        {{HEIC::SampleRange::Limited, 6}, HEIC::YUV420P::Target::JPEGYCbCr, true},
    };

    void ConvertOneTileBySignal(benchmark::State& state)
    {
        const SignalCase& c = signalCases[state.range(0)];
        state.SetLabel(std::string(c.signal.range == HEIC::SampleRange::Full ? "full" : "limited") + " matrix " +
                       std::to_string(c.signal.matrix) + (c.target == HEIC::YUV420P::Target::RGB ? " to RGB" : " to JPEG YCbCr") +
                       (c.planes ? " planes" : ""));
        // A limited-range signal reads the tile's picture as an encoder of that range would
        // have coded it: its RGB in limited-range BT.601, each block's chroma that of the
        // mean of its pixels.
        static const HEIC::Tile squeezed = [] {
            const HEIC::Tile& full = DecodedTiles().front();
            std::vector<std::uint8_t> rgb;
            HEIC::YUV420PDecoder().DecodeToRGB(full.second, full.first, rgb);
            HEIC::Tile tile = full;
            const std::size_t area = std::size_t(tileSide) * tileSide;
            const auto at = [&](unsigned x, unsigned y, unsigned c) { return double(rgb[3 * (std::size_t(y) * tileSide + x) + c]); };
            for (unsigned y = 0; y < tileSide; ++y)
                for (unsigned x = 0; x < tileSide; ++x)
                    tile.second[std::size_t(y) * tileSide + x] =
                        static_cast<std::uint8_t>(std::lround(16 + 219 * (0.299 * at(x, y, 0) + 0.587 * at(x, y, 1) + 0.114 * at(x, y, 2)) / 255));
            for (unsigned y = 0; y < tileSide / 2; ++y)
                for (unsigned x = 0; x < tileSide / 2; ++x)
                {
                    double r = 0, g = 0, b = 0;
                    for (unsigned d = 0; d < 4; ++d)
                    {
                        r += at(2 * x + d % 2, 2 * y + d / 2, 0) / 4;
                        g += at(2 * x + d % 2, 2 * y + d / 2, 1) / 4;
                        b += at(2 * x + d % 2, 2 * y + d / 2, 2) / 4;
                    }
                    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
                    tile.second[area + std::size_t(y) * (tileSide / 2) + x] = static_cast<std::uint8_t>(std::lround(128 + 224 * (b - luma) / 1.772 / 255));
                    tile.second[area * 5 / 4 + std::size_t(y) * (tileSide / 2) + x] =
                        static_cast<std::uint8_t>(std::lround(128 + 224 * (r - luma) / 1.402 / 255));
                }
            return tile;
        }();
        const HEIC::Tile& decoded = c.signal.range == HEIC::SampleRange::Limited ? squeezed : DecodedTiles().front();
        const HEIC::PictureView picture = HEIC::YUV420P::Packed(decoded.second.data(), decoded.first);
        std::vector<std::uint8_t> out(decoded.second.size() * 2);
        HEIC::MutablePictureView planes;
        planes.size = picture.size;
        planes.plane[0] = {out.data(), static_cast<std::ptrdiff_t>(tileSide)};
        planes.plane[1] = {out.data() + tileSide * tileSide, static_cast<std::ptrdiff_t>(tileSide / 2)};
        planes.plane[2] = {out.data() + tileSide * tileSide * 5 / 4, static_cast<std::ptrdiff_t>(tileSide / 2)};
        for (auto _ : state)
        {
            // Built per tile, as the pipeline does.
            const HEIC::YUV420P::SignalConversion conversion(c.signal, c.target);
            if (c.planes)
                conversion.ConvertPlanes(picture, planes);
            else
                conversion.Convert(picture, out.data());
            benchmark::DoNotOptimize(out.data());
        }
        state.counters["megapixels_per_s"] = benchmark::Counter(tileMegapixels, benchmark::Counter::kIsIterationInvariantRate);
    }
}

BENCHMARK(ConvertOneTileBySignal)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);
