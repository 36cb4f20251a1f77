// PNG through the parallel writer (Converter::SetPNGCompressionLevel): the pixels, log lines,
// progress and failures of the documented libpng file, the same bytes on any number of
// decoding threads, only the image's chunks; the default stays libpng's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConversionHelpers.hpp"
#include "ScratchDirectory.hpp"
#include "Tessalume/Converter.hpp"
#include "Tessalume/PNGEncoder.hpp"
#include "Tessalume/Task.hpp"
#include "support/HEICWriter.hpp"
#include "support/ImageDecoding.hpp"

using namespace TessalumeTest;
using HEIC::Converter;
using HEIC::Path;

namespace
{
    constexpr Converter::OutputFormat PNG = Converter::OutputFormat::PNG;

    struct Observed
    {
        std::vector<Report> reports;
        std::vector<std::string> log;
        std::string error;
        Bytes output;
    };

    Observed Convert(const ScratchDirectory& scratch, unsigned threads, int level, bool thumbnail = false)
    {
        Observed run;
        Converter converter;
        converter.SetDecodingThreads(threads);
        converter.SetPNGCompressionLevel(level);
        converter.SetThumbnailFallback(thumbnail ? 100 : 0);
        converter.SetProgressCallback([&](double value, const std::string& text) { run.reports.emplace_back(value, text); });
        const std::string output = scratch / "out.png";
        std::filesystem::remove(output);
        HEIC::Task task([&] {
            try
            {
                if (thumbnail)
                    converter.ExtractThumbnail(Path(scratch / "in.heic"), Path(output), PNG, 90);
                else
                    converter.Convert(Path(scratch / "in.heic"), Path(output), PNG, 90, false);
            }
            catch (const std::runtime_error& error)
            {
                run.error = error.what();
            }
        });
        task.SetLogMessageCallback([&](const std::string& line) { run.log.push_back(line); });
        task.Run();
        task.WaitUntilFinished();
        if (Exists(output))
            run.output = ReadFileBytes(output);
        return run;
    }

    // The lines before the last, "PNG data is N bytes", whose N is the file's size.
    std::vector<std::string> AllButLast(const std::vector<std::string>& lines)
    {
        return std::vector<std::string>(lines.begin(), lines.end() - (lines.empty() ? 0 : 1));
    }

    void WritePhoto(const ScratchDirectory& scratch, unsigned width, unsigned height, std::optional<std::uint8_t> rotation, bool thumbnail = false)
    {
        PhoneLayoutOptions options;
        options.width = width;
        options.height = height;
        options.tileWidth = options.tileHeight = 64;
        options.reuseOneTile = false;
        options.rotation = rotation;
        options.gridColr = true;  // an ICC profile, which a documented PNG does not carry
        options.thumbnail = thumbnail;
        options.encode.qp = 30;
        MakePhoneLayout(options).writer.Write(scratch / "in.heic");
    }
}

TEST(ParallelPNGConversion, SamePixelsLinesAndReportsAsLibpngAndSameBytesOnAnyThreads)
{
    struct Case
    {
        const char* what;
        unsigned width;
        unsigned height;
        std::optional<std::uint8_t> rotation;
    };
    // Tall enough for several bands of the writer, turned while placing or not at all.
    const Case cases[] = {{"quarter turn clockwise", 700, 900, std::uint8_t(3)},
                          {"no turn, cut tiles", 1001, 777, std::uint8_t(0)},
                          {"no irot", 130, 70, std::nullopt},
                          {"one tile", 64, 64, std::uint8_t(2)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        WritePhoto(scratch, c.width, c.height, c.rotation);
        const Observed documented = Convert(scratch, 1, Converter::DocumentedPNG);
        ASSERT_EQ(documented.error, "");
        for (int level : {1, 6, 9})
        {
            SCOPED_TRACE("level " + std::to_string(level));
            const Observed single = Convert(scratch, 1, level);
            ASSERT_EQ(single.error, "");
            EXPECT_EQ(single.reports, documented.reports);
            EXPECT_EQ(AllButLast(single.log), AllButLast(documented.log));
            EXPECT_EQ(single.log.back(), "PNG data is " + std::to_string(single.output.size()) + " bytes");
            EXPECT_EQ(DecodePNG(single.output).pixels, DecodePNG(documented.output).pixels);
            EXPECT_EQ(PNGChunkTypes(single.output).front(), "IHDR");
            for (const std::string& type : PNGChunkTypes(single.output))
                EXPECT_TRUE(type == "IHDR" || type == "IDAT" || type == "IEND") << type;
            for (unsigned threads : {2u, 3u, 16u})
            {
                SCOPED_TRACE(threads);
                const Observed threaded = Convert(scratch, threads, level);
                EXPECT_EQ(threaded.error, "");
                EXPECT_EQ(threaded.reports, single.reports);
                EXPECT_EQ(threaded.log, single.log);
                EXPECT_TRUE(threaded.output == single.output);
            }
        }
    }
}

TEST(ParallelPNGConversion, LogsTheSizeOfTheFileItWrote)
{
    ScratchDirectory scratch;
    WritePhoto(scratch, 300, 200, std::uint8_t(1));
    const Observed run = Convert(scratch, 4, 6);
    ASSERT_EQ(run.error, "");
    ASSERT_GE(run.log.size(), 2u);
    EXPECT_EQ(run.log[run.log.size() - 2], "Creating a 200x300 PNG file");
    EXPECT_EQ(run.log.back(), "PNG data is " + std::to_string(run.output.size()) + " bytes");
}

TEST(ParallelPNGConversion, ThumbnailsMadeFromThePrimaryImage)
{
    ScratchDirectory scratch;
    WritePhoto(scratch, 640, 480, std::uint8_t(0));
    const Observed documented = Convert(scratch, 1, Converter::DocumentedPNG, true);
    ASSERT_EQ(documented.error, "");
    const Observed parallel = Convert(scratch, 3, 6, true);
    ASSERT_EQ(parallel.error, "");
    EXPECT_EQ(DecodePNG(parallel.output).width, 100u);
    EXPECT_EQ(DecodePNG(parallel.output).pixels, DecodePNG(documented.output).pixels);
    EXPECT_EQ(AllButLast(parallel.log), AllButLast(documented.log));
}

TEST(ParallelPNGConversion, FailuresAreTheDocumentedOnes)
{
    // A grid without spatial extents of its own gives a 0 x 0 canvas, which libpng refuses.
    ScratchDirectory scratch;
    PhoneLayoutOptions options;
    options.width = 128;
    options.height = 128;
    options.tileWidth = options.tileHeight = 64;
    options.thumbnail = false;
    PhoneLayout phone = MakePhoneLayout(options);
    for (AssociationSpec& association : phone.writer.associations)
        if (association.itemID == phone.gridID)
            association.properties.clear();
    phone.writer.Write(scratch / "in.heic");
    const Observed documented = Convert(scratch, 1, Converter::DocumentedPNG);
    for (unsigned threads : {1u, 4u})
    {
        const Observed parallel = Convert(scratch, threads, 6);
        EXPECT_EQ(parallel.error, documented.error);
        EXPECT_EQ(parallel.error, "Unknown PNG error");
        EXPECT_EQ(parallel.reports, documented.reports);
        EXPECT_EQ(parallel.log, documented.log);
        EXPECT_TRUE(parallel.output.empty());
    }

    // A broken tile: the decoding failure, with nothing written, also while rows are waited for.
    ScratchDirectory broken;
    PhoneLayout brokenPhone = MakePhoneLayout(options);
    brokenPhone.writer.Item(brokenPhone.tileIDs[2]).data = {0, 0, 0, 6, 0x26, 0x01, 1, 2, 3, 4};
    brokenPhone.writer.Write(broken / "in.heic");
    const Observed failed = Convert(broken, 1, Converter::DocumentedPNG);
    ASSERT_NE(failed.error, "");
    for (unsigned threads : {1u, 2u, 4u})
    {
        const Observed parallel = Convert(broken, threads, 6);
        EXPECT_EQ(parallel.error, failed.error);
        EXPECT_EQ(parallel.reports, failed.reports);
        EXPECT_EQ(parallel.log, failed.log);
        EXPECT_TRUE(parallel.output.empty());
    }
}

TEST(ParallelPNGConversion, TheLevelIsAnOptInThatCopiesCarry)
{
    Converter converter;
    EXPECT_EQ(converter.GetPNGCompressionLevel(), Converter::DocumentedPNG);
    converter.SetPNGCompressionLevel(12);
    EXPECT_EQ(converter.GetPNGCompressionLevel(), 9);
    converter.SetPNGCompressionLevel(0);
    EXPECT_EQ(converter.GetPNGCompressionLevel(), 0);
    const Converter copy(converter);
    EXPECT_EQ(copy.GetPNGCompressionLevel(), 0);
    converter.SetPNGCompressionLevel(-7);
    EXPECT_EQ(converter.GetPNGCompressionLevel(), Converter::DocumentedPNG);

    // Off, the file is libpng's: what PNGEncoder writes of the same pixels.
    ScratchDirectory scratch;
    WritePhoto(scratch, 200, 150, std::uint8_t(0));
    const Observed documented = Convert(scratch, 2, Converter::DocumentedPNG);
    ASSERT_EQ(documented.error, "");
    const DecodedPNG pixels = DecodePNG(documented.output);
    Bytes expected;
    HEIC::PNGEncoder().Encode(pixels.pixels, HEIC::ImageSize{pixels.width, pixels.height}, expected);
    EXPECT_TRUE(documented.output == expected);
    const Observed stored = Convert(scratch, 2, 0);
    EXPECT_GT(stored.output.size(), 3 * 200 * 150u) << "level 0 stores the rows";
}
