// Which filter, and whether linear light, makes the best downscale: each choice of
// Resampling measured against an exact area average computed in double precision (in linear
// light, and in the sRGB codes as well), as PSNR over 8-bit samples, and timed at 12 MP.
// Inputs: a photo-like 4032x3024 picture, a picture of fine stripes and checks (where light
// must add up), and the corpus photos converted to PNG when ../shared/corpus is there.
// Usage: bench_ResamplingQuality [CORPUS_DIR]
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Tessalume/Converter.hpp"
#include "imaging/PixelScaling.hpp"
#include "imaging/Resampling.hpp"
#include "support/ImageDecoding.hpp"

namespace
{
    using HEIC::ImageSize;

    // Pixels are packed 8-bit RGB, row by row without padding, so channel c of pixel (x, y) sits
    // at 3 * (y * width + x) + c. All the indexing below relies on this layout.
    struct Picture
    {
        std::string name;
        ImageSize size;
        std::vector<std::uint8_t> rgb;
    };

    // Sums a vertical gradient, slow waves, fine texture and grain, so that a filter meets smooth
    // areas and detail in one picture. The noise starts from a fixed seed, so each run measures
    // the same pixels.
    Picture PhotoLike()
    {
        Picture picture{"photo-like 4032x3024", {4032, 3024}, {}};
        picture.rgb.resize(static_cast<std::size_t>(3 * 4032 * 3024));
        std::uint32_t noise = 0x9E3779B9u;
        for (std::uint64_t y = 0; y < 3024; ++y)
            for (std::uint64_t x = 0; x < 4032; ++x)
            {
                const double fx = x / 4032.0, fy = y / 3024.0;
                const double sky = 200.0 - 120.0 * fy, hill = 60.0 * std::sin(fx * 9.0 + std::cos(fy * 5.0) * 2.0);
                const double texture = 18.0 * std::sin(x * 0.37) * std::cos(y * 0.29);
                // A linear congruential step that relies on unsigned wraparound. The grain is
                // taken from bits 24 to 27 because the low bits of such a generator repeat after a
                // few steps; 0 to 15 less 7.5 averages to zero and leaves the brightness alone.
                noise = noise * 1664525u + 1013904223u;
                const double grain = static_cast<double>((noise >> 24) & 15) - 7.5;
                const double values[3] = {sky + hill + texture + grain, sky * 0.8 + hill * 0.5 + texture + grain, 140.0 - hill + texture * 0.5 + grain};
                // The clamp is needed before the cast: red can reach 200 + 60 + 18 + 7.5 = 285.5,
                // and converting a double outside the range of uint8_t is undefined.
                for (int c = 0; c < 3; ++c)
                    picture.rgb[static_cast<std::size_t>(3 * (y * 4032 + x) + c)] = static_cast<std::uint8_t>(std::fmin(255.0, std::fmax(0.0, values[c])));
            }
        return picture;
    }

    // One-pixel stripes, checks and a coloured fence: what a thumbnail of fabric or a
    // window blind is made of.
    Picture FineDetail()
    {
        Picture picture{"fine stripes 1600x1200", {1600, 1200}, {}};
        picture.rgb.resize(static_cast<std::size_t>(3 * 1600 * 1200));
        for (std::uint64_t y = 0; y < 1200; ++y)
            for (std::uint64_t x = 0; x < 1600; ++x)
            {
                std::uint8_t* pixel = &picture.rgb[static_cast<std::size_t>(3 * (y * 1600 + x))];
                // The left half has vertical stripes one pixel wide, the right half a
                // checkerboard, which alternates along both axes.
                const bool on = x < 800 ? (x % 2 == 0) : ((x + y) % 2 == 0);
                // Bars three pixels wide, in the rows below 600 only, laid over the stripes and
                // checks.
                const bool red = y > 600 && (x / 3) % 2 == 0;
                // A bar gives (255, 0, 30), a lit pixel white and a dark one (0, 0, 30). Where red
                // is half 255 and half 0, averaging codes gives 127.5 but averaging light gives
                // about 187.5, which is the difference this picture brings out.
                pixel[0] = on || red ? 255 : 0;
                pixel[1] = on && !red ? 255 : 0;
                pixel[2] = on && !red ? 255 : 30;
            }
        return picture;
    }

    // The sRGB transfer curve and, below, its inverse. Both work on 0 to 1, so callers divide by
    // 255 first and multiply afterwards.
    double ToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
    double ToCode(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

    // Each target pixel the exact average of the source area it covers, fractions counted.
    std::vector<double> AreaAverage(const Picture& picture, const ImageSize& to, bool linear)
    {
        std::vector<double> out(static_cast<std::size_t>(to.width * to.height * 3));
        // Source pixels per target pixel. From 4032 to 1024 it is 3.9375, so target column 1
        // covers 3.9375 to 7.875: source column 3 counts 0.0625, columns 4 to 6 count whole and
        // column 7 counts 0.875.
        const double sx = double(picture.size.width) / to.width, sy = double(picture.size.height) / to.height;
        std::vector<double> table(256);
        // A sample has only 256 possible values, so the costly power is computed once for each and
        // looked up in the inner loop.
        for (int v = 0; v < 256; ++v)
            table[v] = linear ? ToLinear(v / 255.0) : v / 255.0;
        for (std::uint64_t ty = 0; ty < to.height; ++ty)
            for (std::uint64_t tx = 0; tx < to.width; ++tx)
            {
                const double x0 = tx * sx, x1 = x0 + sx, y0 = ty * sy, y1 = y0 + sy;
                double sum[3] = {0, 0, 0}, weight = 0;
                // Starts at the first row touched, even if only partly. The check against the
                // height keeps the read inside the picture should rounding push y1 past the last
                // row.
                for (auto y = static_cast<std::uint64_t>(y0); y < picture.size.height && y < y1; ++y)
                {
                    const double wy = std::fmin(y + 1.0, y1) - std::fmax(double(y), y0);
                    for (auto x = static_cast<std::uint64_t>(x0); x < picture.size.width && x < x1; ++x)
                    {
                        const double w = wy * (std::fmin(x + 1.0, x1) - std::fmax(double(x), x0));
                        const std::uint8_t* p = &picture.rgb[static_cast<std::size_t>(3 * (y * picture.size.width + x))];
                        for (int c = 0; c < 3; ++c)
                            sum[c] += w * table[p[c]];
                        weight += w;
                    }
                }
                for (int c = 0; c < 3; ++c)
                {
                    // Dividing by the weight gathered, not by sx * sy, keeps the average right
                    // when rounding trims the area at an edge.
                    const double v = sum[c] / weight;
                    // Both kinds of reference end as sRGB codes from 0 to 255, so either can be
                    // compared with 8-bit output. They stay unrounded, to add no error of their
                    // own.
                    out[static_cast<std::size_t>(3 * (ty * to.width + tx) + c)] = 255.0 * (linear ? ToCode(v) : v);
                }
            }
        return out;
    }

    // Needs a non-empty result and a reference at least as long. An error of one code in every
    // sample gives 48.13 dB; rounding to 8 bits alone limits even an ideal filter to about 59 dB.
    double PSNR(const std::vector<std::uint8_t>& got, const std::vector<double>& reference)
    {
        double sum = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            sum += (got[i] - reference[i]) * (got[i] - reference[i]);
        const double mse = sum / got.size();
        // Identical samples would divide by zero, so 99 stands for a perfect match.
        return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    }

    std::vector<Picture> CorpusPictures(const std::filesystem::path& directory)
    {
        std::vector<Picture> pictures;
        for (const char* name : {"autumn_1440x960.heic", "random_collection_1440x960.heic", "spatial_photo.heic"})
        {
            const std::filesystem::path input = directory / name;
            // A missing photo is passed over, so the program still runs on the two generated
            // pictures without the corpus.
            if (!std::filesystem::exists(input))
                continue;
            HEIC::Converter converter;
            converter.SetWideMode(true);
            std::vector<std::uint8_t> bytes, png;
            {
                std::FILE* file = std::fopen(input.c_str(), "rb");
                char buffer[65536];
                for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                    bytes.insert(bytes.end(), buffer, buffer + n);
                std::fclose(file);
            }
            converter.Convert(bytes, png, HEIC::Converter::OutputFormat::PNG, 90, false);
            const TessalumeTest::DecodedPNG decoded = TessalumeTest::DecodePNG(png);
            pictures.push_back({name, {decoded.width, decoded.height}, decoded.pixels});
        }
        return pictures;
    }
}

int main(int argc, char** argv)
{
    std::vector<Picture> pictures = {PhotoLike(), FineDetail()};
    for (Picture& picture : CorpusPictures(argc > 1 ? argv[1] : "../shared/corpus"))
        pictures.push_back(std::move(picture));
    using HEIC::Resampling::Filter;
    struct Choice
    {
        const char* name;
        Filter filter;
        bool linear;
    };
    const Choice choices[] = {{"area, sRGB codes", Filter::Area, false}, {"lanczos, sRGB codes", Filter::Lanczos, false},
                              {"bicubic, sRGB codes", Filter::Bicubic, false}, {"area, linear", Filter::Area, true},
                              {"lanczos, linear", Filter::Lanczos, true}, {"bicubic, linear", Filter::Bicubic, true}};
    std::printf("| picture | to | filter | PSNR vs linear area (dB) | PSNR vs sRGB-code area (dB) | ms |\n|---|---|---|---|---|---|\n");
    for (const Picture& picture : pictures)
        for (const std::uint64_t side : {1024u, 320u})
        {
            const ImageSize to = HEIC::PixelScaling::FitWithin(picture.size, side);
            // Two references, because a filter working on codes and one working in linear light
            // aim at different results. Compare filters within one column.
            const std::vector<double> linearReference = AreaAverage(picture, to, true);
            const std::vector<double> codeReference = AreaAverage(picture, to, false);
            const auto row = [&](const char* name, const std::vector<std::uint8_t>& got, double ms) {
                std::printf("| %s | %llux%llu | %s | %.2f | %.2f | %.0f |\n", picture.name.c_str(), (unsigned long long)to.width,
                            (unsigned long long)to.height, name, PSNR(got, linearReference), PSNR(got, codeReference), ms);
            };
            {
                const auto start = std::chrono::steady_clock::now();
                const std::vector<std::uint8_t> got = HEIC::PixelScaling::Scale(picture.rgb.data(), picture.size, to);
                // The clock is read while the arguments are evaluated, before row runs, so the
                // time leaves out the PSNR work. It is a single run, not an average.
                row("fallback's packed RGB24 area", got, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
            for (const Choice& choice : choices)
            {
                const auto start = std::chrono::steady_clock::now();
                const std::vector<std::uint8_t> got =
                    HEIC::Resampling::Resample(picture.rgb.data(), HEIC::PixelLayout::RGB8, picture.size, to, {choice.filter, choice.linear});
                row(choice.name, got, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        }
    return 0;
}
