// A caller may stop a conversion by throwing from its progress callback, as the tool does on
// SIGINT: at any step before the last, on any number of decoding threads, the exception
// reaches the caller and nothing is written, not even a temporary file.
#include <atomic>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Fixtures.hpp"
#include "support/HEICWriter.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using HEIC::Path;
using namespace TessalumeTest;
namespace fs = std::filesystem;

TEST(ConverterProgress, ACallbackThatThrowsStopsAtAnyStepOnAnyNumberOfThreads)
{
    ScratchDirectory scratch;
    ImageFixture fixture = GridImage(160, 96, 32, 32);
    fixture.Rotate(1);
    fixture.writer.Write(scratch / "a.heic");
    for (const Converter::OutputFormat format : {Converter::OutputFormat::JPEG, Converter::OutputFormat::PNG})
        for (const unsigned int threads : {1u, 4u})
            for (int step = 0; step < 6; ++step)
            {
                SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)) + ", " + std::to_string(threads) + " threads, step " +
                             std::to_string(step));
                Converter converter;
                converter.SetDecodingThreads(threads);
                int calls = 0;
                converter.SetProgressCallback([&](double, const std::string&) {
                    if (calls++ == step)
                        throw std::runtime_error("stopped");
                });
                try
                {
                    converter.Convert(Path(scratch / "a.heic"), Path(scratch / "out.img"), format, 90, false);
                    ADD_FAILURE() << "no exception";
                }
                catch (const std::runtime_error& error)
                {
                    EXPECT_STREQ(error.what(), "stopped");
                }
                EXPECT_EQ(calls, step + 1);
                EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"a.heic"}));
            }
}

// The stop check is asked between tiles and between bands of rows, on the decoding and
// encoding threads: an exception from its first, a middle or its last call ends the
// conversion with that exception, nothing written, and no thread asks again once it has
// thrown (those already asking at that moment aside). Never throwing, it changes nothing.
TEST(ConverterStopCheck, AnExceptionFromAnyCallStopsTheConversionAndWritesNothing)
{
    ScratchDirectory scratch;
    ImageFixture fixture = GridImage(1024, 768, 128, 128);
    fixture.Rotate(1);
    fixture.writer.Write(scratch / "a.heic");
    // The wide stage's: 48 tiles of 10 bits, each its own item.
    PhoneLayoutOptions deep;
    deep.width = 1024;
    deep.height = 768;
    deep.tileWidth = deep.tileHeight = 128;
    deep.thumbnail = deep.exif = false;
    deep.format = PixelFormat::YUV420P10LE;
    MakePhoneLayout(deep).writer.Write(scratch / "deep.heic");
    struct Case
    {
        const char* name;
        Converter::OutputFormat format;
        int pngLevel;
        const char* input;
        bool wide;
    };
    const Case cases[] = {{"JPEG", Converter::OutputFormat::JPEG, Converter::DocumentedPNG, "a.heic", false},
                          {"PNG level 9, parallel writer", Converter::OutputFormat::PNG, 9, "a.heic", false},
                          {"wide stage, PNG level 6", Converter::OutputFormat::PNG, 6, "deep.heic", true}};
    for (const Case& c : cases)
        for (const unsigned int threads : {1u, 4u})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            const std::string input = scratch / c.input;
            std::atomic<int> all{0};
            Converter plain;
            plain.SetDecodingThreads(threads);
            plain.SetPNGCompressionLevel(c.pngLevel);
            plain.SetWideMode(c.wide);
            plain.Convert(Path(input), Path(scratch / "plain.img"), c.format, 90, false);
            {
                Converter converter;
                converter.SetDecodingThreads(threads);
                converter.SetPNGCompressionLevel(c.pngLevel);
                converter.SetWideMode(c.wide);
                converter.SetStopCheck([&all] { ++all; });
                converter.Convert(Path(input), Path(scratch / "checked.img"), c.format, 90, false);
            }
            EXPECT_EQ(ReadFileBytes(scratch / "checked.img"), ReadFileBytes(scratch / "plain.img"));
            // 48 tiles, and more bands of rows than tiles.
            ASSERT_GT(all.load(), 48);
            fs::remove(scratch / "checked.img");
            fs::remove(scratch / "plain.img");

            for (const int stopAt : {1, all.load() / 3, all.load() - 1, all.load()})
            {
                SCOPED_TRACE("stopped at call " + std::to_string(stopAt) + " of " + std::to_string(all.load()));
                std::atomic<int> calls{0};
                Converter converter;
                converter.SetDecodingThreads(threads);
                converter.SetPNGCompressionLevel(c.pngLevel);
                converter.SetWideMode(c.wide);
                converter.SetStopCheck([&calls, stopAt] {
                    if (++calls == stopAt)
                        throw std::range_error("stop");
                });
                EXPECT_THROW(converter.Convert(Path(input), Path(scratch / "out.img"), c.format, 90, false), std::range_error);
                EXPECT_LE(calls.load(), stopAt + static_cast<int>(threads));
                EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"a.heic", "deep.heic"}));
            }
        }
}
