// Encoding and rotating one full-size phone photo canvas (4032x3024, 36 MB of RGB).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "Tessalume/BitmapImage.hpp"
#include "Tessalume/JPEGEncoder.hpp"
#include "Tessalume/PNGEncoder.hpp"

namespace
{
    // At three bytes a pixel this comes to 3 * 4032 * 3024 = 36,578,304 bytes, the count that each
    // throughput figure is based on.
    const HEIC::ImageSize PhotoSize{4032, 3024};

    // Photo-like content: broad gradients and soft shapes with fine texture and sensor-like
    // noise, so that neither encoder gets an easy flat image.
    const std::vector<std::uint8_t>& PhotoPixels()
    {
        // Built on the first call and shared from then on, so the cost of the sines is paid once
        // per process. Callers get a const reference and must copy it before handing the pixels to
        // anything that consumes them.
        static const std::vector<std::uint8_t> pixels = [] {
            std::vector<std::uint8_t> data(static_cast<std::size_t>(3 * PhotoSize.width * PhotoSize.height));
            std::uint32_t noise = 0x9E3779B9u;
            for (std::uint64_t y = 0; y < PhotoSize.height; ++y)
            {
                for (std::uint64_t x = 0; x < PhotoSize.width; ++x)
                {
                    const double fx = static_cast<double>(x) / static_cast<double>(PhotoSize.width);
                    const double fy = static_cast<double>(y) / static_cast<double>(PhotoSize.height);
                    const double sky = 200.0 - 120.0 * fy;
                    const double hill = 60.0 * std::sin(fx * 9.0 + std::cos(fy * 5.0) * 2.0);
                    const double texture = 18.0 * std::sin(static_cast<double>(x) * 0.37) * std::cos(static_cast<double>(y) * 0.29);
                    // The seed is fixed and the unsigned arithmetic wraps modulo 2^32, so every
                    // run of the program produces the same noise and the encoded sizes stay
                    // comparable.
                    noise = noise * 1664525u + 1013904223u;
                    // Takes bits 24 to 27, giving 0..15, and centres them to -7.5..7.5. In such a
                    // generator the low bits repeat soonest: the lowest four would cycle every 16
                    // pixels and show as a pattern that an encoder could exploit.
                    const double grain = static_cast<double>((noise >> 24) & 15) - 7.5;
                    // One grain value goes into all three channels, so the noise changes
                    // brightness rather than hue. Red can leave the byte range: at the top of the
                    // picture it may approach 200 + 60 + 18 + 7.5 = 285.5, and at the bottom 80 -
                    // 60 - 18 - 7.5 = -5.5.
                    const double values[3] = {sky + hill + texture + grain, sky * 0.8 + hill * 0.5 + texture + grain, 140.0 - hill + texture * 0.5 + grain};
                    std::uint8_t* pixel = &data[static_cast<std::size_t>(3 * (y * PhotoSize.width + x))];
                    for (int c = 0; c < 3; ++c)
                    {
                        // The clamp has to come before the cast, because converting a double
                        // outside the target's range to an integer type is undefined.
                        pixel[c] = static_cast<std::uint8_t>(std::fmin(255.0, std::fmax(0.0, values[c])));
                    }
                }
            }
            return data;
        }();
        return pixels;
    }

    // The encoders take their pixels by value; the copy is made outside the timed part.
    void EncodeJPEG(benchmark::State& state, HEIC::JPEGEncoder::ColorSpace colorSpace)
    {
        HEIC::JPEGEncoder encoder;
        encoder.SetQuality(90);
        std::vector<std::uint8_t> out;
        for (auto _ : state)
        {
            state.PauseTiming();
            std::vector<std::uint8_t> pixels = PhotoPixels();
            state.ResumeTiming();
            // The vector is moved into the call, which is why each iteration needs a new copy.
            encoder.Encode(std::move(pixels), PhotoSize, colorSpace, out);
            benchmark::DoNotOptimize(out.data());
        }
        // Size of the last encoding, a check that two timings were taken for the same amount of
        // output.
        state.counters["bytes"] = static_cast<double>(out.size());
        // Throughput counts the raw pixels going in, not the compressed bytes coming out.
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(PhotoPixels().size()));
    }

    void BM_JPEGEncodeRGBQuality90(benchmark::State& state)
    {
        EncodeJPEG(state, HEIC::JPEGEncoder::ColorSpace::RGB);
    }

    void BM_JPEGEncodeYCbCrQuality90(benchmark::State& state)
    {
        // The same bytes as in the RGB case are passed, only declared as YCbCr without being
        // converted. The encoder therefore codes a different picture, and the two byte counts
        // should not be read as a comparison of compression.
        EncodeJPEG(state, HEIC::JPEGEncoder::ColorSpace::YCbCr);
    }

    void BM_PNGEncode(benchmark::State& state)
    {
        const HEIC::PNGEncoder encoder;
        std::vector<std::uint8_t> out;
        for (auto _ : state)
        {
            state.PauseTiming();
            std::vector<std::uint8_t> pixels = PhotoPixels();
            state.ResumeTiming();
            encoder.Encode(std::move(pixels), PhotoSize, out);
            benchmark::DoNotOptimize(out.data());
        }
        state.counters["bytes"] = static_cast<double>(out.size());
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(PhotoPixels().size()));
    }

    // Fills the canvas with a single tile of the canvas's own size. The pixel copies made on the
    // way happen before the callers start their timed loops.
    HEIC::BitmapImage PhotoBitmap()
    {
        HEIC::BitmapImage bitmap(PhotoSize);
        bitmap.WriteTiles({HEIC::Tile{PhotoSize, PhotoPixels()}});
        return bitmap;
    }

    void BM_Rotate90(benchmark::State& state)
    {
        // The bitmap is carried from one iteration to the next, so each turn starts from the
        // previous result. A quarter turn of 4032x3024 gives 3024x4032, so the reported time
        // averages over wide and tall sources.
        HEIC::BitmapImage bitmap = PhotoBitmap();
        for (auto _ : state)
        {
            bitmap.Rotate90DegreesCW();
            benchmark::DoNotOptimize(bitmap.GetData().data());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(PhotoPixels().size()));
    }

    void BM_Rotate180(benchmark::State& state)
    {
        HEIC::BitmapImage bitmap = PhotoBitmap();
        // A half turn keeps the width and height, so unlike the quarter turn every iteration works
        // on the same shape.
        for (auto _ : state)
        {
            bitmap.Rotate180DegreesCW();
            benchmark::DoNotOptimize(bitmap.GetData().data());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(PhotoPixels().size()));
    }

    // For comparison: the pixel-by-pixel quarter turn that the blocked one replaces.
    void BM_Rotate90PlainWalkForComparison(benchmark::State& state)
    {
        const std::vector<std::uint8_t>& source = PhotoPixels();
        const std::uint64_t w = PhotoSize.width;
        const std::uint64_t h = PhotoSize.height;
        for (auto _ : state)
        {
            // Allocating and zeroing the destination is inside the timed part, so the figure
            // includes touching 36 MB of output memory as well as the walk itself.
            std::vector<std::uint8_t> destination(source.size(), 0);
            for (std::uint64_t y = 0; y < h; ++y)
            {
                for (std::uint64_t x = 0; x < w; ++x)
                {
                    // The result is h pixels wide: source (x, y) lands in row x, column h - 1 - y.
                    // The top left pixel goes to column 3023 of row 0, and the bottom left one to
                    // column 0. Neighbouring source pixels land 3 * 3024 = 9072 bytes apart, so
                    // the writes jump a whole row each time.
                    std::memcpy(&destination[3 * (x * h + (h - 1 - y))], &source[3 * (y * w + x)], 3);
                }
            }
            benchmark::DoNotOptimize(destination.data());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
    }
}

BENCHMARK(BM_JPEGEncodeRGBQuality90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGEncodeYCbCrQuality90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate90PlainWalkForComparison)->Unit(benchmark::kMillisecond);
