// The library's memory estimate (Converter::EstimateMemory) beside the measured peak of the
// same conversion: each input to JPEG (quality 90) and PNG, under the strict rules (libpng's
// PNG) and as the tool converts by default (the wide mode, Carry, the parallel PNG writer at
// level 6), on one decoding thread and on all cores. Each conversion runs in a fresh process
// of its own (this program again, started with --convert), whose peak resident size
// (ru_maxrss: the process and its libraries included, as for the tool) is the measurement.
// The estimate must never be below it, and should be within 1.5 times of it. "All cores" are
// those the process may run on, so `taskset -c 0,1` gives the rows of a two-core machine.
//
//     bench_MemoryEstimate INPUT.heic...      # e.g. bench_make-inputs' photo-12mp.heic, photo-200mp.heic
//
// Run by hand, not by the test suite; the results are in bench/RESULTS.md.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Tessalume/Converter.hpp"

namespace
{
    HEIC::Converter MakeConverter(bool wide, unsigned int threads)
    {
        HEIC::Converter converter;
        converter.SetDecodingThreads(threads);
        if (wide)
        {
            converter.SetWideMode(true);
            converter.SetPNGCompressionLevel(6);
            converter.SetMetadataMode(HEIC::MetadataMode::Carry);
        }
        return converter;
    }

    HEIC::Converter::OutputFormat FormatNamed(const std::string& name)
    {
        return name == "jpeg" ? HEIC::Converter::OutputFormat::JPEG : HEIC::Converter::OutputFormat::PNG;
    }

    // The peak resident bytes of the conversion in a process of its own; 0 when it failed.
    long long MeasuredPeak(const std::string& input, const std::string& format, bool wide, unsigned int threads)
    {
        const std::string threadText = std::to_string(threads);
        const pid_t child = fork();
        if (child == 0)
        {
            execl("/proc/self/exe", "bench_MemoryEstimate", "--convert", input.c_str(), format.c_str(), wide ? "tool" : "strict", threadText.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss * 1024LL : 0;
    }

    // The cores this process may run on (taskset, cgroups), as the tool counts them, so that
    // under `taskset -c 0,1` the rows are those of the tool on two cores.
    unsigned int UsableCores()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<unsigned int>(CPU_COUNT(&set));
        return std::max(1u, std::thread::hardware_concurrency());
    }

    int ConvertOnly(const std::string& input, const std::string& format, bool wide, unsigned int threads)
    {
        const std::string output = "/tmp/tessalume-memory-estimate-" + std::to_string(getpid()) + (format == "jpeg" ? ".jpg" : ".png");
        try
        {
            MakeConverter(wide, threads).Convert(HEIC::Path(input), HEIC::Path(output), FormatNamed(format), 90, false);
            unlink(output.c_str());
            return 0;
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "%s: %s\n", input.c_str(), error.what());
            unlink(output.c_str());
            return 1;
        }
    }
}

int main(int argc, char** argv)
{
    if (argc == 6 && std::string(argv[1]) == "--convert")
        return ConvertOnly(argv[2], argv[3], std::string(argv[4]) == "tool", static_cast<unsigned int>(std::stoul(argv[5])));
    const unsigned int cores = UsableCores();
    std::printf("%-28s %-5s %-6s %7s | %12s %12s %7s\n", "input", "fmt", "mode", "threads", "estimate MB", "peak MB", "ratio");
    for (int i = 1; i < argc; ++i)
    {
        const std::string input = argv[i];
        const std::string name = input.substr(input.find_last_of('/') + 1);
        for (const std::string format : {"jpeg", "png"})
            for (const bool wide : {false, true})
                for (const unsigned int threads : {1u, cores})
                {
                    const HEIC::Converter converter = MakeConverter(wide, threads);
                    const double estimate = static_cast<double>(converter.EstimateMemory(HEIC::Path(input), FormatNamed(format)));
                    const double peak = static_cast<double>(MeasuredPeak(input, format, wide, threads));
                    std::printf("%-28s %-5s %-6s %7u | %12.1f %12.1f %7.2f%s\n", name.c_str(), format.c_str(),
                                wide ? "tool" : "strict", threads, estimate / 1e6, peak / 1e6, peak > 0 ? estimate / peak : 0.0,
                                estimate < peak ? "  BELOW THE PEAK" : estimate > 1.5 * peak ? "  over 1.5x" : "");
                    std::fflush(stdout);
                }
    }
    return 0;
}
