// The soak test a service runs before trusting the library: one process converting the shared
// corpus and the writer's fixtures (plain, deep, alpha, overlays, grids, an AV1 item, a cut
// file and a huge declared grid of one repeated tile) in a loop on several threads, to JPEG and
// PNG, under the strict rules and the wide mode, with a service's lowered limits. It reports
// the conversions done, the failures by message, and the resident memory at the start, after
// the first minute and at the end, each taken with every thread between two conversions (and
// every minute on the fly). glibc's per-thread arenas keep freed memory for reuse, so the
// resident size of many threads drifts with the order of their allocations; each checkpoint
// therefore also reads it after malloc_trim, which gives back what is free: that figure is
// what the library holds, and it fails the test when it grew by 5% or more after the first
// minute, as does anything other than std::exception escaping.
//
//     bench_Soak [--seconds N] [--threads N] [--corpus DIR]   (defaults 600, 8, the shared corpus)
//     bench_Soak --fixtures DIR                               (writes the fixtures into DIR, and ends)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include <malloc.h>

#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Options.hpp"
#include "support/HEICWriter.hpp"
#include "support/HEVCEncoder.hpp"
#include "support/TestFiles.hpp"
#include "support/WideFixtures.hpp"

using namespace TessalumeTest;
using Format = HEIC::Converter::OutputFormat;

namespace
{
    // Resident memory in kilobytes, from /proc/self/status ("VmRSS" or "VmHWM").
    std::uint64_t StatusKilobytes(const std::string& field)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, field.size() + 1, field + ":") == 0)
                return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
        return 0;
    }

    // A grid of `columns` x `rows` cells that all name one small tile: a few kilobytes that
    // declare a large image.
    HEICWriter RepeatedTileGrid(std::uint32_t width, std::uint32_t height, unsigned tileSide)
    {
        HEICWriter writer;
        const std::uint32_t tile = writer.AddHEVCItem(EncodeTestPattern(tileSide, tileSide));
        const unsigned columns = (width + tileSide - 1) / tileSide, rows = (height + tileSide - 1) / tileSide;
        const std::uint32_t grid = writer.AddItem("grid", GridRecord(rows, columns, width, height), Storage::ItemDataBox);
        writer.Associate(grid, writer.AddProperty(ISPEBox(width, height)));
        writer.AddReference("dimg", grid, std::vector<std::uint32_t>(std::size_t(columns) * rows, tile));
        writer.primaryItemID = grid;
        return writer;
    }

    std::vector<std::string> MakeFixtures(const std::string& directory)
    {
        std::vector<std::string> paths;
        const auto add = [&](const std::string& name, const HEICWriter& writer) {
            paths.push_back(directory + "/" + name);
            writer.Write(paths.back());
        };
        add("plain.heic", MakeImageFile().writer);
        ImageFileOptions deep;
        deep.width = 200;
        deep.height = 120;
        deep.format = PixelFormat::YUV444P10LE;
        deep.alpha = true;
        deep.transforms = {CLAPBox(190, 1, 110, 1), IROTBox(1), IMIRBox(1)};
        add("deep-alpha.heic", MakeImageFile(deep).writer);
        add("overlay.heic", MakeOverlayFile().writer);
        add("av1.avif", MakeAV1File().writer);
        add("grid.heic", RepeatedTileGrid(1000, 700, 256));
        // 16384x32768 from one 512x512 tile: refused by the service's limits below.
        add("huge-declared.heic", RepeatedTileGrid(16384, 32768, 512));
        // A real file cut short.
        std::vector<std::uint8_t> plain = ReadFile(paths.front());
        plain.resize(plain.size() * 2 / 3);
        paths.push_back(directory + "/cut.heic");
        WriteFile(paths.back(), plain);
        return paths;
    }
}

int main(int argc, char** argv)
{
    unsigned seconds = 600, threads = 8;
    std::string corpus = CorpusDirectory();
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = static_cast<unsigned>(std::stoul(argv[i + 1]));
        else if (option == "--threads")
            threads = static_cast<unsigned>(std::stoul(argv[i + 1]));
        else if (option == "--corpus")
            corpus = argv[i + 1];
        else if (option == "--fixtures")
        {
            for (const std::string& path : MakeFixtures(argv[i + 1]))
                std::cout << path << "\n";
            return 0;
        }
        else
        {
            std::cerr << "usage: bench_Soak [--seconds N] [--threads N] [--corpus DIR] | --fixtures DIR\n";
            return 2;
        }
    }

    TemporaryDirectory directory;
    std::vector<std::string> inputs = MakeFixtures(directory.GetPath());
    if (!corpus.empty())
        for (const auto& entry : std::filesystem::directory_iterator(corpus))
        {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".heic" || extension == ".heif"))
                inputs.push_back(entry.path().string());
        }
    std::cout << inputs.size() << " inputs (" << (corpus.empty() ? "no corpus" : corpus) << "), " << threads << " threads, " << seconds << " s"
              << std::endl;

    // A service's bound: 1 GB for one conversion (the huge declared grid needs more).
    HEIC::LimitSettings limits;
    limits.maxConversionMemory = 1ull << 30;

    std::mutex mutex;
    std::map<std::string, std::uint64_t> failures;
    std::atomic<std::uint64_t> done{0}, failed{0}, escaped{0};
    std::atomic<bool> stop{false};
    // Checkpoints: the workers wait between two conversions while the memory is read.
    std::mutex pauseMutex;
    std::condition_variable pauseChanged;
    bool pausing = false;
    unsigned paused = 0;
    const auto pauseAll = [&] {
        std::unique_lock<std::mutex> lock(pauseMutex);
        pausing = true;
        pauseChanged.wait(lock, [&] { return paused == threads; });
    };
    const auto resumeAll = [&] {
        {
            const std::lock_guard<std::mutex> lock(pauseMutex);
            pausing = false;
        }
        pauseChanged.notify_all();
    };
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t rssStart = StatusKilobytes("VmRSS");
    std::uint64_t rssMinute = 0, trimmedMinute = 0;
    // Resident memory as it is, then after giving back what the allocator holds free.
    const auto checkpoint = [](std::uint64_t& raw, std::uint64_t& trimmed) {
        raw = StatusKilobytes("VmRSS");
        malloc_trim(0);
        trimmed = StatusKilobytes("VmRSS");
    };

    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            HEIC::Converter converter;
            converter.SetLimits(limits);
            std::uint64_t round = t;
            while (!stop)
            {
                {
                    std::unique_lock<std::mutex> lock(pauseMutex);
                    if (pausing)
                    {
                        ++paused;
                        pauseChanged.notify_all();
                        pauseChanged.wait(lock, [&] { return !pausing; });
                        --paused;
                    }
                }
                const std::string& input = inputs[round % inputs.size()];
                const unsigned variant = static_cast<unsigned>((round / inputs.size()) % 4);
                ++round;
                const Format format = variant % 2 == 0 ? Format::JPEG : Format::PNG;
                converter.SetWideMode(variant >= 2);
                converter.SetMetadataMode(variant >= 2 ? HEIC::MetadataMode::Carry : HEIC::MetadataMode::Documented);
                converter.SetPNGCompressionLevel(variant >= 2 ? 6 : HEIC::Converter::DocumentedPNG);
                converter.SetDecodingThreads(variant >= 2 ? 2 : 1);
                const std::string output = directory.File("out-" + std::to_string(t) + (format == Format::JPEG ? ".jpg" : ".png"));
                try
                {
                    converter.Convert(HEIC::Path(input), HEIC::Path(output), format, 90, false);
                    ++done;
                }
                catch (const std::exception& error)
                {
                    ++failed;
                    const std::lock_guard<std::mutex> lock(mutex);
                    ++failures[error.what()];
                }
                catch (...)
                {
                    ++escaped;
                }
            }
        });

    for (unsigned elapsed = 0; elapsed < seconds; ++elapsed)
    {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (elapsed + 1 == 60 || (seconds < 60 && elapsed + 1 == seconds / 2))
        {
            pauseAll();
            checkpoint(rssMinute, trimmedMinute);
            resumeAll();
        }
        if ((elapsed + 1) % 60 == 0)
            std::cout << "  " << elapsed + 1 << " s: " << done + failed << " conversions, " << StatusKilobytes("VmRSS") / 1024
                      << " MB resident" << std::endl;
    }
    stop = true;
    for (std::thread& worker : workers)
        worker.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::uint64_t rssEnd = 0, trimmedEnd = 0;
    checkpoint(rssEnd, trimmedEnd);

    std::cout << "conversions: " << done << " done, " << failed << " failed, " << escaped << " escaped, in " << wall << " s ("
              << (done + failed) / wall << " a second)\n";
    std::cout << "failures by message:\n";
    for (const auto& entry : failures)
        std::cout << "  " << entry.second << "  " << entry.first << "\n";
    const auto growth = [](std::uint64_t from, std::uint64_t to) {
        return from == 0 ? 0.0 : (static_cast<double>(to) - static_cast<double>(from)) * 100 / static_cast<double>(from);
    };
    std::cout << "resident memory: start " << rssStart / 1024 << " MB, after the first minute " << rssMinute / 1024 << " MB, end "
              << rssEnd / 1024 << " MB, peak " << StatusKilobytes("VmHWM") / 1024 << " MB; growth after the first minute "
              << growth(rssMinute, rssEnd) << "%\n";
    std::cout << "after malloc_trim: after the first minute " << trimmedMinute / 1024 << " MB, end " << trimmedEnd / 1024
              << " MB; growth after the first minute " << growth(trimmedMinute, trimmedEnd) << "%\n";
    const bool passed = growth(trimmedMinute, trimmedEnd) < 5 && escaped == 0;
    std::cout << (passed ? "PASS" : "FAIL") << "\n";
    return passed ? 0 : 1;
}
