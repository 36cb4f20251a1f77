// A caller may stop a conversion by throwing from its progress callback, as the tool does on
// SIGINT: at any step before the last, on any number of decoding threads, the exception
// reaches the caller and nothing is written, not even a temporary file.
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using HEIC::Path;
using namespace TessalumeTest;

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
