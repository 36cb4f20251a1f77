// Whole conversions of a 12-megapixel phone photo (4032x3024 in 48 tiles of 512x512) with the
// wide mode off and on: the 8-bit 4:2:0 photo takes the same pipeline in both, and should take
// the same time. And the wide mode's own stage on the same layout coded in 10 bits: 8-bit JPEG
// and 16-bit PNG. Arguments: decoding threads.
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "Tessalume/Converter.hpp"
#include "support/HEICWriter.hpp"

namespace
{
    // Owns the temporary directory for the whole run: the constructor writes both photos into it
    // before any conversion can read them, and the destructor empties and removes it.
    struct Inputs
    {
        std::string directory;
        std::string photo;
        std::string deepPhoto;

        Inputs()
        {
            // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array
            // and not a pointer to a literal.
            char pattern[] = "/tmp/tessalume-wide-bench-XXXXXX";
            if (mkdtemp(pattern) == nullptr)
                std::abort();
            directory = pattern;
            TessalumeTest::PhoneLayoutOptions options;
            photo = directory + "/photo.heic";
            TessalumeTest::MakePhoneLayout(options).writer.Write(photo);
            // Only the sample format changes between the two photos, so a difference in time comes
            // from the bit depth and not from the layout.
            options.format = TessalumeTest::PixelFormat::YUV420P10LE;
            deepPhoto = directory + "/photo10.heic";
            TessalumeTest::MakePhoneLayout(options).writer.Write(deepPhoto);
        }
        ~Inputs()
        {
            // rmdir removes only an empty directory, so a file that a new benchmark writes here
            // must join this list. An output that was not produced, as when a filter skips its
            // benchmarks, just makes unlink fail, and that result is ignored.
            for (const char* name : {"/photo.heic", "/photo10.heic", "/out.jpg", "/out.png"})
                unlink((directory + name).c_str());
            rmdir(directory.c_str());
        }
    };

    const Inputs& Files()
    {
        // Built by the first benchmark that asks and shared by the later ones. Callers reach it
        // before their timed loop starts, so encoding the photos is not measured.
        static const Inputs inputs;
        return inputs;
    }

    void Convert(benchmark::State& state, const std::string& input, bool wide, HEIC::Converter::OutputFormat format)
    {
        HEIC::Converter converter;
        converter.SetWideMode(wide);
        // The value given to Arg() at registration: 1 or 4.
        converter.SetDecodingThreads(static_cast<unsigned>(state.range(0)));
        const std::string output = Files().directory + (format == HEIC::Converter::OutputFormat::JPEG ? "/out.jpg" : "/out.png");
        // Only this loop is timed. One converter serves all its iterations, and each writes to the
        // same output path.
        for (auto _ : state)
            converter.Convert(HEIC::Path(input), HEIC::Path(output), format, 90, false);
        // The counter is multiplied by the iterations and divided by the elapsed time. One photo
        // is 12.19 megapixels, so 100 ms a conversion reads as about 122.
        state.counters["megapixels_per_s"] = benchmark::Counter(4032.0 * 3024 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    }

    void StrictJPEG(benchmark::State& state) { Convert(state, Files().photo, false, HEIC::Converter::OutputFormat::JPEG); }
    void WideJPEG(benchmark::State& state) { Convert(state, Files().photo, true, HEIC::Converter::OutputFormat::JPEG); }
    void StrictPNG(benchmark::State& state) { Convert(state, Files().photo, false, HEIC::Converter::OutputFormat::PNG); }
    void WidePNG(benchmark::State& state) { Convert(state, Files().photo, true, HEIC::Converter::OutputFormat::PNG); }
    void TenBitJPEG(benchmark::State& state) { Convert(state, Files().deepPhoto, true, HEIC::Converter::OutputFormat::JPEG); }
    void TenBitPNG(benchmark::State& state) { Convert(state, Files().deepPhoto, true, HEIC::Converter::OutputFormat::PNG); }
}

// Wall time is what counts here: the CPU time of the benchmark's own thread would miss work done
// on other decoding threads.
BENCHMARK(StrictJPEG)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WideJPEG)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StrictPNG)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WidePNG)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TenBitJPEG)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TenBitPNG)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
