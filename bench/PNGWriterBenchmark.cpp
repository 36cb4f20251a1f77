// The pipeline's PNG writer against libpng's defaults (PNGEncoder), and the two deflate
// libraries it could be built on, over a 12-megapixel canvas cut from a real photo.
//
// The canvas: 512x512 crops of the corpus photo autumn_1440x960.heic (decoded by the
// library), each from another place and every other one mirrored, laid out 8 by 6 and cut to
// 4032x3024, so that deflate sees a photo's statistics without repeats it could match.
// Counter "bytes" is the file's (or stream's) size, "vs_libpng" its size over libpng's file.
//
//     bench_PNGWriterBenchmark [--benchmark_filter=Writer]
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include "Tessalume/BitmapImage.hpp"
#include "Tessalume/File.hpp"
#include "Tessalume/HEVCDecoder.hpp"
#include "Tessalume/PNGEncoder.hpp"
#include "Tessalume/YUV420PDecoder.hpp"
#include "encoding/png/DeflateJoin.hpp"
#include "encoding/png/PNGRowFilter.hpp"
#include "encoding/png/PNGWriter.hpp"

namespace
{
    constexpr std::uint64_t Width = 4032;
    constexpr std::uint64_t Height = 3024;
    constexpr std::uint64_t Crop = 512;

    struct Photo
    {
        std::vector<std::uint8_t> pixels;  // RGB, Width x Height; empty without the corpus
        std::size_t libpngBytes = 0;
    };

    std::vector<std::uint8_t> DecodeCorpusPhoto(HEIC::ImageSize& size)
    {
        const HEIC::File file(HEIC::Path(std::string(TESSALUME_CORPUS_DIR) + "/autumn_1440x960.heic"));
        const unsigned item = file.GetPrimaryItemID();
        size = file.GetItemDimensions(item);
        std::vector<HEIC::Tile> tiles, decoded, rgb;
        file.GetItemHEVCTiles(item, tiles);
        HEIC::HEVCDecoder().Decode(tiles, decoded);
        HEIC::YUV420PDecoder().DecodeToRGB(decoded, rgb);
        HEIC::BitmapImage bitmap(size);
        bitmap.WriteTiles(rgb);
        return bitmap.GetData();
    }

    const Photo& RealPhoto()
    {
        static const Photo photo = [] {
            Photo made;
            HEIC::ImageSize size;
            std::vector<std::uint8_t> source;
            try
            {
                source = DecodeCorpusPhoto(size);
            }
            catch (const std::exception&)
            {
                return made;
            }
            made.pixels.resize(static_cast<std::size_t>(3 * Width * Height));
            for (std::uint64_t y = 0; y < Height; ++y)
                for (std::uint64_t x = 0; x < Width; ++x)
                {
                    const std::uint64_t column = x / Crop, row = y / Crop;
                    const std::uint64_t left = (column * 211 + row * 97) % (size.width - Crop + 1);
                    const std::uint64_t top = (row * 131 + column * 53) % (size.height - Crop + 1);
                    std::uint64_t cx = x % Crop;
                    if ((column + row) % 2 == 1)
                        cx = Crop - 1 - cx;
                    const std::uint64_t cy = y % Crop;
                    std::memcpy(&made.pixels[3 * (y * Width + x)], &source[3 * ((top + cy) * size.width + left + cx)], 3);
                }
            std::vector<std::uint8_t> file;
            HEIC::PNGEncoder().Encode(made.pixels, HEIC::ImageSize{Width, Height}, file);
            made.libpngBytes = file.size();
            return made;
        }();
        return photo;
    }

    bool NeedPhoto(benchmark::State& state)
    {
        if (RealPhoto().pixels.empty())
        {
            state.SkipWithError("corpus photo autumn_1440x960.heic not found");
            return false;
        }
        return true;
    }

    void Report(benchmark::State& state, std::size_t bytes)
    {
        state.counters["bytes"] = static_cast<double>(bytes);
        state.counters["vs_libpng"] = static_cast<double>(bytes) / static_cast<double>(RealPhoto().libpngBytes);
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * Width * Height));
    }

    // libpng with every setting at its default (zlib level 6, adaptive filters), one thread.
    void LibpngDefault(benchmark::State& state)
    {
        if (!NeedPhoto(state))
            return;
        std::vector<std::uint8_t> out;
        for (auto _ : state)
        {
            state.PauseTiming();
            std::vector<std::uint8_t> pixels = RealPhoto().pixels;
            state.ResumeTiming();
            HEIC::PNGEncoder().Encode(std::move(pixels), HEIC::ImageSize{Width, Height}, out);
        }
        Report(state, out.size());
    }
    BENCHMARK(LibpngDefault)->Unit(benchmark::kMillisecond)->UseRealTime();

    // The writer: arguments level, threads.
    void Writer(benchmark::State& state)
    {
        if (!NeedPhoto(state))
            return;
        HEIC::PNGWriter::Picture picture;
        picture.rows = RealPhoto().pixels.data();
        picture.stride = 3 * Width;
        picture.width = Width;
        picture.height = Height;
        HEIC::PNGWriter::Settings settings;
        settings.level = static_cast<int>(state.range(0));
        settings.threads = static_cast<unsigned>(state.range(1));
        std::vector<std::uint8_t> out;
        for (auto _ : state)
            HEIC::PNGWriter::Write(picture, {}, settings, out);
        Report(state, out.size());
    }
    BENCHMARK(Writer)
        ->ArgsProduct({{1, 2, 3, 4, 5, 6, 9}, {1}})
        ->ArgsProduct({{HEIC::PNGWriter::DefaultLevel}, {2, 4, 8, 15}})
        ->ArgNames({"level", "threads"})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    // The filtered rows (what deflate compresses), in bands as the writer cuts them.
    const std::vector<std::vector<std::uint8_t>>& FilteredBands()
    {
        static const std::vector<std::vector<std::uint8_t>> bands = [] {
            std::vector<std::vector<std::uint8_t>> made;
            const std::size_t rowBytes = 3 * Width;
            const std::size_t rowsPerBand = std::max<std::size_t>(1, HEIC::PNGWriter::BandBytes / (rowBytes + 1));
            HEIC::PNGRowFilter filter(rowBytes, 3);
            const std::uint8_t* pixels = RealPhoto().pixels.data();
            for (std::size_t first = 0; first < Height; first += rowsPerBand)
            {
                const std::size_t end = std::min<std::size_t>(Height, first + rowsPerBand);
                std::vector<std::uint8_t> band((end - first) * (rowBytes + 1));
                for (std::size_t y = first; y < end; ++y)
                    filter.Filter(pixels + y * rowBytes, y == 0 ? nullptr : pixels + (y - 1) * rowBytes, &band[(y - first) * (rowBytes + 1)]);
                made.push_back(std::move(band));
            }
            return made;
        }();
        return bands;
    }

    // One thread's deflate work on the writer's bands. zlib: each band primed with the 32 KB
    // before it and ended with a sync flush (what a zlib-based writer would do); strategy as
    // libpng sets it (filtered) or zlib's default. libdeflate: each band alone, as the writer
    // does. Arguments: level, and for zlib the strategy.
    void ZlibBands(benchmark::State& state)
    {
        if (!NeedPhoto(state))
            return;
        const auto& bands = FilteredBands();
        std::vector<std::uint8_t> out;
        std::size_t total = 0;
        for (auto _ : state)
        {
            total = 0;
            const std::uint8_t* previous = nullptr;
            std::size_t previousSize = 0;
            for (const auto& band : bands)
            {
                z_stream z{};
                deflateInit2(&z, static_cast<int>(state.range(0)), Z_DEFLATED, -15, 8, state.range(1) != 0 ? Z_FILTERED : Z_DEFAULT_STRATEGY);
                if (previous != nullptr)
                {
                    const std::size_t window = std::min<std::size_t>(32768, previousSize);
                    deflateSetDictionary(&z, previous + previousSize - window, static_cast<uInt>(window));
                }
                out.resize(deflateBound(&z, band.size()) + 16);
                z.next_in = const_cast<Bytef*>(band.data());
                z.avail_in = static_cast<uInt>(band.size());
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, Z_SYNC_FLUSH);
                total += z.total_out;
                deflateEnd(&z);
                previous = band.data();
                previousSize = band.size();
            }
        }
        Report(state, total);
    }
    BENCHMARK(ZlibBands)->ArgsProduct({{1, 3, 6}, {0, 1}})->ArgNames({"level", "filtered"})->Unit(benchmark::kMillisecond)->UseRealTime();

    void LibdeflateBands(benchmark::State& state)
    {
        if (!NeedPhoto(state))
            return;
        const auto& bands = FilteredBands();
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(static_cast<int>(state.range(0)));
        std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(compressor, bands.front().size()));
        std::size_t total = 0;
        for (auto _ : state)
        {
            total = 0;
            for (const auto& band : bands)
                total += libdeflate_deflate_compress(compressor, band.data(), band.size(), out.data(), out.size());
        }
        libdeflate_free_compressor(compressor);
        Report(state, total);
    }
    BENCHMARK(LibdeflateBands)->DenseRange(1, 9)->ArgName("level")->Unit(benchmark::kMillisecond)->UseRealTime();

    // What joining costs the writer: finding the final block of each band's stream (libdeflate
    // at the writer's default level) and making it continuable. Counter "bytes": the streams.
    void JoinBands(benchmark::State& state)
    {
        if (!NeedPhoto(state))
            return;
        std::vector<std::vector<std::uint8_t>> streams;
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(HEIC::PNGWriter::DefaultLevel);
        std::size_t total = 0;
        for (const auto& band : FilteredBands())
        {
            std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(compressor, band.size()));
            out.resize(libdeflate_deflate_compress(compressor, band.data(), band.size(), out.data(), out.size()));
            total += out.size();
            streams.push_back(std::move(out));
        }
        libdeflate_free_compressor(compressor);
        for (auto _ : state)
        {
            for (const auto& stream : streams)
            {
                HEIC::DeflateJoin::FinalBlock final;
                benchmark::DoNotOptimize(HEIC::DeflateJoin::FindFinalBlock(stream.data(), stream.size(), final));
            }
        }
        Report(state, total);
    }
    BENCHMARK(JoinBands)->Unit(benchmark::kMillisecond)->UseRealTime();
}
