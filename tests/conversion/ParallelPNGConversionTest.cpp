// PNG through the parallel writer (Converter::SetPNGCompressionLevel): the pixels, log lines,
// progress and failures of the documented libpng file, the same bytes on any number of
// decoding threads, only the image's chunks; the default stays libpng's file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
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
#include "support/WideFixtures.hpp"
#include <zlib.h>

using namespace TessalumeTest;
using HEIC::Converter;
using HEIC::Path;

namespace
{
    constexpr Converter::OutputFormat PNG = Converter::OutputFormat::PNG;

    // What one run leaves behind, held by value so that two runs can be compared field by field
    // once their converter and task are gone. An empty error means success, an empty output that
    // no file was found afterwards.
    struct Observed
    {
        std::vector<Report> reports;
        std::vector<std::string> log;
        std::string error;
        Bytes output;
    };

    // Settings beyond the thread count and the level. The defaults are documented metadata and no
    // wide mode, so a test that passes none compares against the plain documented file.
    struct Modes
    {
        HEIC::MetadataMode metadata = HEIC::MetadataMode::Documented;
        bool wide = false;
    };

    // Converts in.heic of the scratch directory, which must have been written before, and gathers
    // what the run showed. The level also picks the writer: Converter::DocumentedPNG gives
    // libpng's file, 0 to 9 the parallel one. Runs in one directory share out.png, so a test must
    // compare the returned bytes and not the file.
    Observed Convert(const ScratchDirectory& scratch, unsigned threads, int level, bool thumbnail = false, Modes modes = Modes())
    {
        Observed run;
        Converter converter;
        converter.SetMetadataMode(modes.metadata);
        converter.SetWideMode(modes.wide);
        converter.SetDecodingThreads(threads);
        converter.SetPNGCompressionLevel(level);
        // 100 has a thumbnail made from the primary image when none is stored, 100 pixels on its
        // longer side.
        converter.SetThumbnailFallback(thumbnail ? 100 : 0);
        converter.SetProgressCallback([&](double value, const std::string& text) { run.reports.emplace_back(value, text); });
        const std::string output = scratch / "out.png";
        // The name is the same for each run, so after a failure the previous run's file would be
        // read back as this one's output and hide that nothing was written.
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
                // The failure is turned into text inside the task body, so that a test can compare
                // it with the documented run's.
                run.error = error.what();
            }
        });
        // Set before Run, so that the task's first lines are not missed. The callbacks hold run by
        // reference.
        task.SetLogMessageCallback([&](const std::string& line) { run.log.push_back(line); });
        task.Run();
        // The file and the gathered lines are complete only after this wait, and run, which the
        // lambdas refer to, must not be returned earlier.
        task.WaitUntilFinished();
        if (Exists(output))
            run.output = ReadFileBytes(output);
        return run;
    }

    // The lines before the last, "PNG data is N bytes", whose N is the file's size.
    std::vector<std::string> AllButLast(const std::vector<std::string>& lines)
    {
        // That size differs between the two writers, so it is left out where their logs are
        // compared. An empty log subtracts 0 and gives an empty list, not an end before the
        // beginning.
        return std::vector<std::string>(lines.begin(), lines.end() - (lines.empty() ? 0 : 1));
    }

    // Writes the grid photo under the name that Convert reads. The width and height are those
    // before the turn; rotation counts quarter turns anticlockwise, as irot does, and nullopt
    // leaves that property out.
    void WritePhoto(const ScratchDirectory& scratch, unsigned width, unsigned height, std::optional<std::uint8_t> rotation, bool thumbnail = false)
    {
        PhoneLayoutOptions options;
        options.width = width;
        options.height = height;
        options.tileWidth = options.tileHeight = 64;
        // Tiles with their own content rather than one repeated, so that a tile placed wrongly by
        // some thread can show in the pixels.
        options.reuseOneTile = false;
        options.rotation = rotation;
        options.gridColr = true;  // an ICC profile, which a documented PNG does not carry
        options.thumbnail = thumbnail;
        options.encode.qp = 30;
        MakePhoneLayout(options).writer.Write(scratch / "in.heic");
    }
}

// Works in two steps: the single-threaded parallel run is held against libpng's by its decoded
// pixels, then the threaded runs against the single-threaded one by their bytes. That makes 1 + 3
// * (1 + 3) = 13 conversions for a case and 78 in all.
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
    // Cases that turn 2x2 blocks onto 2x2 blocks keep the coded planes, whose bands the
    // writer converts; the others (odd sides that a turn moves) an RGB canvas.
    const Case cases[] = {{"quarter turn clockwise", 700, 900, std::uint8_t(3)},
                          {"three quarter turns, cut tiles", 702, 650, std::uint8_t(1)},
                          {"half turn, odd height: RGB canvas", 640, 333, std::uint8_t(2)},
                          {"no turn, cut tiles", 1001, 777, std::uint8_t(0)},
                          {"no irot", 130, 70, std::nullopt},
                          {"one tile", 64, 64, std::uint8_t(2)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        WritePhoto(scratch, c.width, c.height, c.rotation);
        // The reference for all levels and thread counts of this case. Without it there is nothing
        // to compare, hence the assertion.
        const Observed documented = Convert(scratch, 1, Converter::DocumentedPNG);
        ASSERT_EQ(documented.error, "");
        // Fast, zlib's usual choice and the densest: the level may change the size, but neither
        // the pixels nor the reports.
        for (int level : {1, 6, 9})
        {
            SCOPED_TRACE("level " + std::to_string(level));
            const Observed single = Convert(scratch, 1, level);
            ASSERT_EQ(single.error, "");
            // Values and texts must agree in the same order, so the parallel writer may neither
            // add, drop nor reorder a progress step.
            EXPECT_EQ(single.reports, documented.reports);
            EXPECT_EQ(AllButLast(single.log), AllButLast(documented.log));
            // The size is checked against the bytes read back from the file, as libpng's number
            // says nothing about this one.
            EXPECT_EQ(single.log.back(), "PNG data is " + std::to_string(single.output.size()) + " bytes");
            // Compared after decoding, because two encoders may compress the same rows into
            // different bytes.
            EXPECT_EQ(DecodePNG(single.output).pixels, DecodePNG(documented.output).pixels);
            EXPECT_EQ(PNGChunkTypes(single.output).front(), "IHDR");
            // The source has an ICC profile, so an iCCP chunk that slipped into the documented
            // mode would be caught here.
            for (const std::string& type : PNGChunkTypes(single.output))
                EXPECT_TRUE(type == "IHDR" || type == "IDAT" || type == "IEND") << type;
            // 16 threads are far more than the single tile of the last case can occupy, so idle
            // threads are covered too.
            for (unsigned threads : {2u, 3u, 16u})
            {
                SCOPED_TRACE(threads);
                const Observed threaded = Convert(scratch, threads, level);
                EXPECT_EQ(threaded.error, "");
                EXPECT_EQ(threaded.reports, single.reports);
                // The whole log this time, size line included, since the files must be identical.
                EXPECT_EQ(threaded.log, single.log);
                // Equal bytes, not just equal pixels: how the rows are divided and compressed must
                // not depend on the number of threads.
                EXPECT_TRUE(threaded.output == single.output);
            }
        }
    }
}

// One quarter turn makes the stored 300x200 an upright 200x300, and the log must name the upright
// size.
TEST(ParallelPNGConversion, LogsTheSizeOfTheFileItWrote)
{
    ScratchDirectory scratch;
    WritePhoto(scratch, 300, 200, std::uint8_t(1));
    const Observed run = Convert(scratch, 4, 6);
    ASSERT_EQ(run.error, "");
    // Guards the index below: with fewer than two lines, size() - 2 would wrap around to a huge
    // number.
    ASSERT_GE(run.log.size(), 2u);
    EXPECT_EQ(run.log[run.log.size() - 2], "Creating a 200x300 PNG file");
    EXPECT_EQ(run.log.back(), "PNG data is " + std::to_string(run.output.size()) + " bytes");
}

// WritePhoto stores no thumbnail by default, so both writers get one scaled from the primary image
// and must encode the same small picture.
TEST(ParallelPNGConversion, ThumbnailsMadeFromThePrimaryImage)
{
    ScratchDirectory scratch;
    WritePhoto(scratch, 640, 480, std::uint8_t(0));
    const Observed documented = Convert(scratch, 1, Converter::DocumentedPNG, true);
    ASSERT_EQ(documented.error, "");
    const Observed parallel = Convert(scratch, 3, 6, true);
    ASSERT_EQ(parallel.error, "");
    // The longer side, 640, becomes 100, and the height goes from 480 to 75.
    EXPECT_EQ(DecodePNG(parallel.output).width, 100u);
    EXPECT_EQ(DecodePNG(parallel.output).pixels, DecodePNG(documented.output).pixels);
    EXPECT_EQ(AllButLast(parallel.log), AllButLast(documented.log));
}

// Two failures at different stages, the writer refusing the canvas and a tile failing to decode.
// In both, the parallel runs must give the documented run's error, reports and log, and leave no
// file.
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
    // The grid keeps its item and its tiles but loses each property associated with it, the
    // extents among them.
    for (AssociationSpec& association : phone.writer.associations)
        if (association.itemID == phone.gridID)
            association.properties.clear();
    phone.writer.Write(scratch / "in.heic");
    const Observed documented = Convert(scratch, 1, Converter::DocumentedPNG);
    // One thread and several, since the refusal must not depend on whether rows are handed between
    // threads.
    for (unsigned threads : {1u, 4u})
    {
        const Observed parallel = Convert(scratch, threads, 6);
        EXPECT_EQ(parallel.error, documented.error);
        // Together with the line above, this also pins the text of the documented run, which was
        // not asserted on its own.
        EXPECT_EQ(parallel.error, "Unknown PNG error");
        EXPECT_EQ(parallel.reports, documented.reports);
        // No AllButLast here: without a file there is no size on which the two logs could differ.
        EXPECT_EQ(parallel.log, documented.log);
        EXPECT_TRUE(parallel.output.empty());
    }

    // A broken tile: the decoding failure, with nothing written, also while rows are waited for.
    ScratchDirectory broken;
    // A fresh layout from the same options, so the associations cleared above are back and only
    // the tile is at fault.
    PhoneLayout brokenPhone = MakePhoneLayout(options);
    // 128x128 in 64-pixel tiles is a 2x2 grid, so index 2 is the first tile of the second row,
    // with sound tiles before and after it.
    brokenPhone.writer.Item(brokenPhone.tileIDs[2]).data = {0, 0, 0, 6, 0x26, 0x01, 1, 2, 3, 4};
    brokenPhone.writer.Write(broken / "in.heic");
    const Observed failed = Convert(broken, 1, Converter::DocumentedPNG);
    // The text itself is not pinned, only that there is one; the parallel runs must then repeat
    // it.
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

// Checks the setting's range first and the files second. Values above 9 become 9, negative ones
// become DocumentedPNG, and 0 is a level of its own, not a way to switch the parallel writer off.
TEST(ParallelPNGConversion, TheLevelIsAnOptInThatCopiesCarry)
{
    Converter converter;
    EXPECT_EQ(converter.GetPNGCompressionLevel(), Converter::DocumentedPNG);
    converter.SetPNGCompressionLevel(12);
    EXPECT_EQ(converter.GetPNGCompressionLevel(), 9);
    converter.SetPNGCompressionLevel(0);
    EXPECT_EQ(converter.GetPNGCompressionLevel(), 0);
    // Copied while the level is 0, which differs from the default, so a copy that fell back to the
    // default would show.
    const Converter copy(converter);
    EXPECT_EQ(copy.GetPNGCompressionLevel(), 0);
    converter.SetPNGCompressionLevel(-7);
    EXPECT_EQ(converter.GetPNGCompressionLevel(), Converter::DocumentedPNG);

    // Off, the file is libpng's: what PNGEncoder writes of the same pixels.
    ScratchDirectory scratch;
    WritePhoto(scratch, 200, 150, std::uint8_t(0));
    const Observed documented = Convert(scratch, 2, Converter::DocumentedPNG);
    ASSERT_EQ(documented.error, "");
    // PNG is lossless, so encoding the decoded pixels again must give the same file. As Encode is
    // handed nothing but pixels and size, this also shows that the documented file carries no
    // metadata.
    const DecodedPNG pixels = DecodePNG(documented.output);
    Bytes expected;
    HEIC::PNGEncoder().Encode(pixels.pixels, HEIC::ImageSize{pixels.width, pixels.height}, expected);
    EXPECT_TRUE(documented.output == expected);
    const Observed stored = Convert(scratch, 2, 0);
    // The rows alone are 3 * 200 * 150 = 90000 bytes, and each of the 150 rows adds a filter byte,
    // so a file that stores them must be larger than that.
    EXPECT_GT(stored.output.size(), 3 * 200 * 150u) << "level 0 stores the rows";
}

namespace
{
    // A chunk's payload, with iCCP's profile inflated (the two writers deflate it differently).
    Bytes Payload(const PNGChunk& chunk)
    {
        if (chunk.type != "iCCP")
            return chunk.data;
        // The profile's name ends at the first NUL. Without one, nameEnd is the end of the data
        // and start lies two past it, which the check below turns away.
        const auto nameEnd = std::find(chunk.data.begin(), chunk.data.end(), 0);
        // Room for 1 MiB. uncompress takes the room in length and leaves the inflated size there;
        // a larger profile fails and gives an empty payload.
        Bytes profile(1 << 20);
        uLongf length = static_cast<uLongf>(profile.size());
        // Skips the NUL and the compression method byte: a name of 3 characters puts the
        // compressed profile at offset 5.
        const std::size_t start = static_cast<std::size_t>(nameEnd - chunk.data.begin()) + 2;
        // The bound is tested first, so the pointer is never formed past the end of the data.
        if (start > chunk.data.size() ||
            uncompress(profile.data(), &length, chunk.data.data() + start, static_cast<uLong>(chunk.data.size() - start)) != Z_OK)
            return {};
        profile.resize(length);
        // The name, its NUL and the method byte stay in front, so they are compared too and not
        // only the profile. The check above makes nameEnd + 2 a valid position.
        Bytes payload(chunk.data.begin(), nameEnd + 2);
        payload.insert(payload.end(), profile.begin(), profile.end());
        return payload;
    }

    // Every chunk but the image data's, by type: the same set, the same contents.
    void ExpectSameMetadata(const Bytes& parallel, const Bytes& libpng)
    {
        // Keyed by type, so the order of the chunks is not compared and a repeated type would keep
        // its last payload. IHDR and IEND take part as well; IDAT is left out because its split
        // and compression belong to each writer.
        std::map<std::string, Bytes> ours, theirs;
        for (const PNGChunk& chunk : ListPNGChunks(parallel))
            if (chunk.type != "IDAT")
                ours[chunk.type] = Payload(chunk);
        for (const PNGChunk& chunk : ListPNGChunks(libpng))
            if (chunk.type != "IDAT")
                theirs[chunk.type] = Payload(chunk);
        EXPECT_EQ(ours, theirs);
    }
}

// Runs both writers with the same metadata mode and compares chunks, pixels and log. Stripping
// still keeps the ICC profile and drops the Exif data.
TEST(ParallelPNGConversion, CarriesTheMetadataThatLibpngsFileCarries)
{
    // An ICC profile, an Exif item and upright pixels: iCCP, eXIf with its Orientation set.
    ScratchDirectory scratch;
    WritePhoto(scratch, 300, 200, std::uint8_t(3));
    for (HEIC::MetadataMode mode : {HEIC::MetadataMode::Carry, HEIC::MetadataMode::Strip})
    {
        Modes modes;
        modes.metadata = mode;
        const Observed libpng = Convert(scratch, 1, Converter::DocumentedPNG, false, modes);
        ASSERT_EQ(libpng.error, "");
        const Observed parallel = Convert(scratch, 4, 6, false, modes);
        ASSERT_EQ(parallel.error, "");
        ExpectSameMetadata(parallel.output, libpng.output);
        EXPECT_EQ(DecodePNG(parallel.output).pixels, DecodePNG(libpng.output).pixels);
        const auto types = PNGChunkTypes(parallel.output);
        // Checked on its own, as two files that both lacked the profile would also compare equal.
        EXPECT_NE(std::find(types.begin(), types.end(), "iCCP"), types.end());
        // Compares two truths: eXIf must be there when metadata is carried and must be missing
        // when it is stripped.
        EXPECT_EQ(std::find(types.begin(), types.end(), "eXIf") != types.end(), mode == HEIC::MetadataMode::Carry);
        EXPECT_EQ(AllButLast(parallel.log), AllButLast(libpng.log));
    }
}

// Needs the wide mode in both runs. The reference's own depth and colour type are checked first,
// so that agreeing with it means more than both writers falling back to 8-bit RGB.
TEST(ParallelPNGConversion, WideSamplesAndAlphaAsLibpngWritesThem)
{
    // 10-bit samples give 16-bit PNGs, an alpha plane RGBA: the same samples either way.
    struct Case
    {
        const char* what;
        PixelFormat format;
        bool alpha;
    };
    for (const Case& c : {Case{"10-bit", PixelFormat::YUV420P10LE, false}, Case{"8-bit with alpha", PixelFormat::YUV420P, true},
                          Case{"10-bit with alpha", PixelFormat::YUV420P10LE, true}})
    {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        ImageFileOptions options;
        options.width = 200;
        options.height = 150;
        options.format = c.format;
        options.alpha = c.alpha;
        MakeImageFile(options).writer.Write(scratch / "in.heic");
        Modes modes;
        modes.wide = true;
        const Observed libpng = Convert(scratch, 1, Converter::DocumentedPNG, false, modes);
        ASSERT_EQ(libpng.error, "");
        const DecodedPNG expected = DecodePNGAsStored(libpng.output);
        EXPECT_EQ(expected.bitDepth, c.format == PixelFormat::YUV420P10LE ? 16 : 8);
        // PNG's colour type 6 is RGB with alpha, 2 is RGB without.
        EXPECT_EQ(expected.colorType, c.alpha ? 6 : 2);
        for (unsigned threads : {1u, 3u})
        {
            const Observed parallel = Convert(scratch, threads, 6, false, modes);
            ASSERT_EQ(parallel.error, "");
            const DecodedPNG decoded = DecodePNGAsStored(parallel.output);
            EXPECT_EQ(decoded.bitDepth, expected.bitDepth);
            EXPECT_EQ(decoded.colorType, expected.colorType);
            EXPECT_TRUE(decoded.pixels == expected.pixels);
        }
    }
}
