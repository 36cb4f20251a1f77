// The JPEG writer's 4:2:0 planes path alone: one libjpeg compressor on one thread against the
// bands transformed on N threads and entropy-coded by one compressor (the same file), over a
// photo-like picture (gradients, texture and grain) at quality 90. Per case: median wall time
// and process CPU time of RUNS encodings (default 5), and the bytes (the same on every line);
// then the band height on all cores.
//
//     bench_JPEGBands [WIDTH HEIGHT [RUNS]]     # default 4032 3024
//
// Run by hand, not by the test suite; the results are in bench/RESULTS.md.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "encoding/jpeg/LibJPEGEncoder.hpp"

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // User plus system time of the whole process, so the work of helper threads is counted too.
    // With several threads the difference between two readings can exceed the wall time.
    double CPUSeconds()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

    // Owns the samples that View points into: plane 0 at full size, planes 1 and 2 at half size in
    // both directions, rows stored without padding.
    struct Planes
    {
        HEIC::ImageSize size;
        Bytes plane[3];
    };

    Planes MakePlanes(HEIC::ImageSize size)
    {
        Planes planes{size, {}};
        // A fixed seed makes the picture the same for every run of the program at a given size.
        // All three planes draw from this one sequence, so changing the order of the loops changes
        // the picture and the byte counts.
        std::uint32_t state = 12345;
        const auto grain = [&state] {
            state = state * 1664525u + 1013904223u;
            // The top four bits give 0..15, shifted to -8..7.
            return static_cast<int>(state >> 28) - 8;
        };
        const auto clamp = [](int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); };
        // The sum runs from 0 + 0 - 8 to 159 + 30 + 7 = 196, so the clamp matters only at the dark
        // end.
        for (std::uint64_t y = 0; y < size.height; ++y)
            for (std::uint64_t x = 0; x < size.width; ++x)
                planes.plane[0].push_back(clamp(static_cast<int>((x / 7 + y / 5) % 160) + static_cast<int>((x * y) % 31) + grain()));
        // Rounded up so that an odd last column or row still has chroma: a width of 4031 gives
        // 2016.
        const std::uint64_t chromaWidth = (size.width + 1) / 2, chromaHeight = (size.height + 1) / 2;
        for (std::uint64_t y = 0; y < chromaHeight; ++y)
            for (std::uint64_t x = 0; x < chromaWidth; ++x)
            {
                // Halving truncates toward zero, so the chroma grain is -4..3, weaker than that of
                // the luma.
                planes.plane[1].push_back(clamp(static_cast<int>(96 + (x / 9) % 64) + grain() / 2));
                planes.plane[2].push_back(clamp(static_cast<int>(128 + (y / 11) % 48) + grain() / 2));
            }
        return planes;
    }

    // Copies no samples: the view holds pointers into the given planes, which must outlive it and
    // must not be resized meanwhile.
    HEIC::ImageView View(const Planes& planes)
    {
        HEIC::ImageView view;
        view.layout = HEIC::ImageLayout::Planes420();
        view.size = planes.size;
        view.planes.format = view.layout.planes;
        view.planes.size = planes.size;
        // The stride equals the plane width because the rows are packed. PlaneWidth must agree
        // with the rounded-up width used in MakePlanes, or the rows would be read skewed.
        for (unsigned i = 0; i < 3; ++i)
            view.planes.plane[i] = {planes.plane[i].data(), static_cast<std::ptrdiff_t>(view.planes.PlaneWidth(i))};
        return view;
    }
}

int main(int argc, char** argv)
{
    // Width and height count only as a pair; a width given alone leaves both at their defaults.
    const HEIC::ImageSize size{argc > 2 ? std::strtoull(argv[1], nullptr, 10) : 4032, argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 3024};
    // At least one run, since the medians below index into the list of times. Text that is not a
    // number gives 0 from atoi and so becomes 1.
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const Planes planes = MakePlanes(size);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // These counts run whatever the machine has, so 8 threads may share fewer cores. A machine
    // with 16 cores gets a further case of 16.
    std::vector<unsigned> threadCounts = {1, 2, 3, 4, 8};
    if (cores > 8)
        threadCounts.push_back(cores);
    std::printf("%llux%llu, quality 90, medians of %d\n", static_cast<unsigned long long>(size.width), static_cast<unsigned long long>(size.height), runs);
    struct Case
    {
        unsigned threads;
        std::uint64_t bandRows;
    };
    std::vector<Case> cases;
    // The first group varies the threads at the default band height; the second holds the threads
    // at the core count and varies the height.
    for (unsigned threads : threadCounts)
        cases.push_back({threads, HEIC::JPEGFormat::Settings().bandRows});
    for (std::uint64_t bandRows : {32u, 64u, 256u})
        cases.push_back({cores, bandRows});
    for (const Case& c : cases)
    {
        const unsigned threads = c.threads;
        HEIC::JPEGFormat::Settings settings;
        settings.quality = 90;
        settings.threads = threads;
        settings.bandRows = c.bandRows;
        settings.bandedFromPixels = 0;
        const HEIC::LibJPEGEncoder encoder(settings, HEIC::MetadataBlocks());
        std::vector<double> walls, cpus;
        Bytes out;
        for (int run = 0; run < runs; ++run)
        {
            // The CPU reading is taken outside the wall clock interval at both ends, so the wall
            // time does not include the getrusage calls.
            const double cpuBefore = CPUSeconds();
            const auto start = std::chrono::steady_clock::now();
            encoder.Encode({View(planes), HEIC::LogSink()}, out);
            walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            cpus.push_back(CPUSeconds() - cpuBefore);
        }
        // Walls and CPU times are sorted separately, so the two medians on a line may come from
        // different runs. For an even number of runs the upper middle value is taken: index 2 of
        // 4.
        std::sort(walls.begin(), walls.end());
        std::sort(cpus.begin(), cpus.end());
        const std::string what = threads == 1 ? "one compressor" : "bands of " + std::to_string(c.bandRows) + " rows";
        std::printf("%-20s %2u threads | wall %7.3f s | CPU %7.3f s | %zu bytes\n", what.c_str(), threads, walls[walls.size() / 2],
                    cpus[cpus.size() / 2], out.size());
    }
    return 0;
}
