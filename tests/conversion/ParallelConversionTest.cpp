// Decoding threads: a conversion whose tiles are decoded on several threads shows exactly what
// one on the calling thread shows (log lines, progress, failure, output bytes), everything on
// the calling thread; and both give what the toolkit's stages, run one after the other over
// the whole tile list, give.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConversionHelpers.hpp"
#include "ScratchDirectory.hpp"
#include "Tessalume/BitmapImage.hpp"
#include "Tessalume/Converter.hpp"
#include "Tessalume/File.hpp"
#include "Tessalume/HEVCDecoder.hpp"
#include "Tessalume/JPEGEncoder.hpp"
#include "Tessalume/PNGEncoder.hpp"
#include "Tessalume/Task.hpp"
#include "Tessalume/YUV420PDecoder.hpp"
#include "support/HEICWriter.hpp"

#include <ISOBMFF/ISOBMFF.hpp>

using namespace TessalumeTest;
using HEIC::Converter;
using HEIC::Path;

namespace
{
    // Short names for the two formats, so that each row of the case table stays on one line.
    constexpr Converter::OutputFormat JPEG = Converter::OutputFormat::JPEG;
    constexpr Converter::OutputFormat PNG = Converter::OutputFormat::PNG;

    // What one run leaves behind, kept apart by kind so that two runs can be compared field by
    // field. An empty error means no std::runtime_error was caught, and an empty output means
    // there was no file to read.
    struct Observed
    {
        std::vector<Report> reports;
        std::vector<std::string> log;
        std::string error;
        Bytes output;
        bool allOnCallingThread = true;  // every report and line came on the converting thread
    };

    // Runs one conversion of in.heic inside a task and records what it shows. The callbacks and
    // the task body hold references to locals of this function, so it must not return before the
    // task has finished.
    Observed Convert(const ScratchDirectory& scratch, unsigned threads, Converter::OutputFormat format, bool keepEXIF)
    {
        Observed run;
        Converter converter;
        converter.SetDecodingThreads(threads);
        // Set as the first step of the task body, before the conversion starts. Until then it
        // equals no running thread's id, so a report arriving earlier would count as coming from
        // the wrong thread.
        std::thread::id caller;
        converter.SetProgressCallback([&](double value, const std::string& text) {
            // Once false, the flag stays false: a later report on the right thread can't hide an
            // earlier one on a wrong thread.
            run.allOnCallingThread = run.allOnCallingThread && std::this_thread::get_id() == caller;
            run.reports.emplace_back(value, text);
        });
        // Runs in one scratch directory share this name, so a path appearing in a message can't
        // make two of them differ.
        const std::string output = scratch / (format == JPEG ? "out.jpg" : "out.png");
        HEIC::Task task([&] {
            caller = std::this_thread::get_id();
            // Caught inside the task body, so the failure text becomes data that a test can
            // compare between thread counts. Only std::runtime_error and types derived from it are
            // taken; anything else leaves the body.
            try
            {
                converter.Convert(Path(scratch / "in.heic"), Path(output), format, 85, keepEXIF);
            }
            catch (const std::runtime_error& error)
            {
                run.error = error.what();
            }
        });
        // Set before Run, so the lines logged from the start of the body are recorded too.
        task.SetLogMessageCallback([&](const std::string& line) {
            run.allOnCallingThread = run.allOnCallingThread && std::this_thread::get_id() == caller;
            run.log.push_back(line);
        });
        task.Run();
        task.WaitUntilFinished();
        // Read only after the task has finished. When the conversion left no file, output stays
        // empty, which is what the failure tests check.
        if (Exists(output))
            run.output = ReadFileBytes(output);
        return run;
    }

    // The same image through the toolkit, stage after stage over whole lists, as a conversion
    // does without threads: the log lines of those stages and the encoded bytes.
    Observed Toolkit(const ScratchDirectory& scratch, Converter::OutputFormat format, bool keepEXIF)
    {
        // Only log and output are filled here. Failures aren't caught in the body, so this is
        // called for an image that has already converted without an error.
        Observed run;
        HEIC::Task task([&] {
            const HEIC::File file(Path(scratch / "in.heic"));
            const unsigned item = file.GetPrimaryItemID();
            HEIC::BitmapImage canvas(file.GetItemDimensions(item));
            const auto colour = file.GetItemColorInformations(item);
            // YCbCr is kept only for a JPEG whose colour information carries a non-empty ICC
            // profile. A PNG, or a JPEG without such a profile, goes through RGB.
            const bool ycbcr = format == JPEG && colour && !colour->GetICCProfile().empty();
            std::vector<HEIC::Tile> tiles, decoded, pixels;
            file.GetItemHEVCTiles(item, tiles);
            // Each stage takes the whole list the previous one filled: tiles, then decoded, then
            // pixels. This fixes the order of the log: lines of one stage for all the tiles come
            // before any line of the next stage.
            HEIC::HEVCDecoder().Decode(tiles, decoded);
            if (ycbcr)
                HEIC::YUV420PDecoder().DecodeToYCbCr(decoded, pixels);
            else
                HEIC::YUV420PDecoder().DecodeToRGB(decoded, pixels);
            canvas.WriteTiles(pixels);
            const auto rotation = file.GetItemRotation(item);
            // A JPEG that keeps its EXIF data is left unrotated, since the orientation stored
            // there still applies to it. Turning the pixels as well would apply the turn twice.
            const bool upright = !(format == JPEG && keepEXIF);
            // The angle counts quarter turns anticlockwise while the canvas turns clockwise, so 1
            // becomes 270 degrees and 3 becomes 90. Angle 0 or no rotation property leaves the
            // canvas alone.
            if (upright && rotation && rotation->GetAngle() == 1)
                canvas.Rotate270DegreesCW();
            if (upright && rotation && rotation->GetAngle() == 2)
                canvas.Rotate180DegreesCW();
            if (upright && rotation && rotation->GetAngle() == 3)
                canvas.Rotate90DegreesCW();
            if (format == JPEG)
            {
                HEIC::JPEGEncoder encoder;
                // Must equal the quality passed in Convert above, or the output bytes of the two
                // would differ.
                encoder.SetQuality(85);
                if (colour)
                    encoder.SetICCProfile(colour->GetICCProfile());
                if (!upright)
                {
                    for (unsigned id : file.GetAllItemIDs())
                        if (file.GetItemType(id) == "Exif")
                        {
                            Bytes exif;
                            file.GetItemData(id, exif);
                            // The item's data begins with a four-byte offset field that isn't part
                            // of the EXIF block itself, so it is skipped. The item must hold at
                            // least four bytes for this range to be valid.
                            encoder.SetEXIFData(Bytes(exif.begin() + 4, exif.end()));
                        }
                }
                // The colour space named here has to match the decoding call chosen above, because
                // the canvas bytes themselves don't tell which one they hold.
                encoder.Encode(canvas.GetData(), canvas.GetDimensions(),
                               ycbcr ? HEIC::JPEGEncoder::ColorSpace::YCbCr : HEIC::JPEGEncoder::ColorSpace::RGB, run.output);
            }
            else
                HEIC::PNGEncoder().Encode(canvas.GetData(), canvas.GetDimensions(), run.output);
        });
        task.SetLogMessageCallback([&](const std::string& line) { run.log.push_back(line); });
        task.Run();
        task.WaitUntilFinished();
        return run;
    }

    // One image and the way to convert it; the first test runs the whole table, and the batch test
    // picks rows from it by index, so reordering rows changes what the batch covers.
    struct PhotoCase
    {
        const char* what;
        unsigned width;
        unsigned height;
        // Sides that aren't multiples of this give cut tiles: 300 x 200 with 64 needs 5 x 4 tiles
        // covering 320 x 256, so the last column shows 44 pixels and the last row 8. 256 x 192 is
        // covered exactly by 4 x 3.
        unsigned tileSide;
        // Quarter turns anticlockwise. No value differs from 0: it leaves the rotation out
        // altogether.
        std::optional<std::uint8_t> rotation;
        bool gridColr;  // the ICC profile on the grid itself, else only on its tiles
        Converter::OutputFormat format;
        bool keepEXIF;
    };

    // Edges that cut tiles, every turn, both pixel paths, the stored orientation kept.
    const PhotoCase photoCases[] = {
        {"cut tiles, quarter turn clockwise, YCbCr JPEG", 300, 200, 64, std::uint8_t(3), true, JPEG, false},
        {"cut tiles, quarter turn anticlockwise, PNG", 300, 200, 64, std::uint8_t(1), true, PNG, false},
        {"cut tiles, half turn, JPEG with the tiles' colour", 300, 200, 64, std::uint8_t(2), false, JPEG, false},
        {"odd sides, quarter turn anticlockwise, YCbCr JPEG", 301, 199, 64, std::uint8_t(1), true, JPEG, false},
        {"exact cover, no turn, PNG", 256, 192, 64, std::uint8_t(0), false, PNG, false},
        {"no irot, YCbCr JPEG", 200, 130, 64, std::nullopt, true, JPEG, false},
        {"odd sides, no turn, YCbCr JPEG (4:2:0 canvas, cut blocks)", 301, 199, 64, std::uint8_t(0), true, JPEG, false},
        {"odd width, quarter turn clockwise, YCbCr JPEG (4:2:0 canvas)", 301, 200, 64, std::uint8_t(3), true, JPEG, false},
        {"odd height, quarter turn anticlockwise, YCbCr JPEG (4:2:0 canvas)", 300, 199, 64, std::uint8_t(1), true, JPEG, false},
        {"stored orientation kept with EXIF", 300, 200, 64, std::uint8_t(3), true, JPEG, true},
        {"one tile", 64, 64, 64, std::uint8_t(3), false, PNG, false},
    };

    // Writes the case under the name in.heic, where both Convert and Toolkit look for it.
    void WritePhoto(const ScratchDirectory& scratch, const PhotoCase& c)
    {
        PhoneLayoutOptions options;
        options.width = c.width;
        options.height = c.height;
        options.tileWidth = options.tileHeight = c.tileSide;
        options.reuseOneTile = false;  // every tile different, so a misplaced one shows
        options.rotation = c.rotation;
        options.gridColr = c.gridColr;
        options.thumbnail = false;
        options.encode.qp = 30;
        MakePhoneLayout(options).writer.Write(scratch / "in.heic");
    }

    // Counts lines, not occurrences: a line holding the part twice adds one.
    std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& part)
    {
        std::size_t count = 0;
        for (const std::string& line : lines)
            count += line.find(part) != std::string::npos;
        return count;
    }
}

TEST(ParallelConversion, SameLinesReportsAndBytesOnAnyNumberOfThreads)
{
    for (const PhotoCase& c : photoCases)
    {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        WritePhoto(scratch, c);

        const Observed single = Convert(scratch, 1, c.format, c.keepEXIF);
        // These two stop the test, since comparing failed or empty runs with each other would
        // prove nothing.
        ASSERT_EQ(single.error, "");
        ASSERT_FALSE(single.output.empty());
        EXPECT_TRUE(single.allOnCallingThread);
        // The single-threaded run is held to a list of its own, so a change that shifts the
        // reports equally for every thread count is still noticed.
        EXPECT_EQ(single.reports, ExpectedReports("in.heic", c.format == JPEG, c.format == JPEG));

        // After the converter's own three lines, the stages' lines in the order of the toolkit.
        const Observed toolkit = Toolkit(scratch, c.format, c.keepEXIF);
        // Guards the begin() + 3 below, which would be invalid on a shorter log.
        ASSERT_GE(single.log.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(single.log.begin() + 3, single.log.end()), toolkit.log);
        EXPECT_EQ(single.output, toolkit.output);

        // From fewer threads than tiles to more: the largest cases have 20 tiles, and the one-tile
        // case has fewer tiles than any count here.
        for (unsigned threads : {2u, 3u, 8u, 64u})
        {
            SCOPED_TRACE(threads);
            const Observed threaded = Convert(scratch, threads, c.format, c.keepEXIF);
            EXPECT_EQ(threaded.error, "");
            EXPECT_TRUE(threaded.allOnCallingThread);
            EXPECT_EQ(threaded.reports, single.reports);
            EXPECT_EQ(threaded.log, single.log);
            // Compared through EXPECT_TRUE so that a mismatch doesn't print whole images.
            EXPECT_TRUE(threaded.output == single.output);
        }
    }
}

TEST(ParallelConversion, TheFirstUndecodableTileDecidesAndNothingOfLaterTilesShows)
{
    // 5 x 4 tiles; broken ones (noise in place of their slices) at these positions.
    const std::vector<std::vector<unsigned>> brokenSets = {{0}, {7}, {19}, {6, 13}, {13, 6, 2}};
    for (const std::vector<unsigned>& broken : brokenSets)
    {
        ScratchDirectory scratch;
        PhoneLayoutOptions options;
        options.width = 300;
        options.height = 200;
        options.tileWidth = options.tileHeight = 64;
        options.thumbnail = false;
        PhoneLayout phone = MakePhoneLayout(options);
        // Becomes the smallest position, whatever the order of the set: {13, 6, 2} goes from 13 to
        // 6 to 2.
        unsigned first = broken.front();
        for (unsigned tile : broken)
        {
            // A four-byte length of 40, then the 40 bytes it announces: two here and 38 from the
            // loop. The length is right, so only the content is broken.
            Bytes noise = {0, 0, 0, 40, 0x26, 0x01};
            for (int i = 0; i < 38; ++i)
                noise.push_back(static_cast<std::uint8_t>(i * 37 + 11 + tile));
            // Replaces the data under the same item ID, so the grid still refers to it. It has to
            // happen before the file is written.
            phone.writer.Item(phone.tileIDs[tile]).data = noise;
            first = std::min(first, tile);
        }
        SCOPED_TRACE("first broken tile " + std::to_string(first));
        phone.writer.Write(scratch / "in.heic");

        const Observed single = Convert(scratch, 1, JPEG, false);
        ASSERT_NE(single.error, "");
        EXPECT_TRUE(single.output.empty());
        ASSERT_EQ(single.reports.size(), 2u);  // reading, decoding
        // Tiles before the broken one decoded whole; the broken one began; none after it.
        EXPECT_EQ(CountContaining(single.log, "Initializing the H265 codec"), first + 1);
        // With tile 7 broken, for example, eight codecs are initialized and seven sizes logged.
        EXPECT_EQ(CountContaining(single.log, "Decoded size is"), first);
        // A find result of 0 means the last line starts with this text, so nothing is logged after
        // the broken tile began.
        EXPECT_EQ(single.log.back().find("Initializing the H265 codec"), 0u);

        // With {6, 13} broken, another thread may reach tile 13 before tile 6 has failed. The
        // error and log must still be those of tile 6.
        for (unsigned threads : {2u, 5u, 16u})
        {
            SCOPED_TRACE(threads);
            const Observed threaded = Convert(scratch, threads, JPEG, false);
            EXPECT_EQ(threaded.error, single.error);
            EXPECT_TRUE(threaded.allOnCallingThread);
            EXPECT_EQ(threaded.reports, single.reports);
            EXPECT_EQ(threaded.log, single.log);
            EXPECT_TRUE(threaded.output.empty());
        }
    }
}

// All three tiles decode, and the odd one is last. Writing tiles as they become ready would
// therefore show two before the mismatch is found; the test demands none.
TEST(ParallelConversion, TilesOfDifferentSizesFailBeforeAnyIsWritten)
{
    ScratchDirectory scratch;
    HEICWriter writer;
    const std::uint32_t big = writer.AddHEVCItem(EncodeTestPattern(64, 64));
    const std::uint32_t small = writer.AddHEVCItem(EncodeTestPattern(32, 32, PixelFormat::YUV420P, 2));
    // One row of three columns, 64 + 64 + 32 = 160 wide, so the declared width agrees with the sum
    // of the tiles and only their unequal sizes are wrong.
    writer.primaryItemID = writer.AddItem("grid", GridRecord(1, 3, 160, 64), Storage::ItemDataBox);
    writer.Associate(writer.primaryItemID, writer.AddProperty(ISPEBox(160, 64)));
    writer.AddReference("dimg", writer.primaryItemID, {big, big, small});
    writer.Write(scratch / "in.heic");

    const Observed single = Convert(scratch, 1, PNG, false);
    EXPECT_EQ(single.error, "Invalid tile size");
    EXPECT_EQ(single.reports.size(), 4u);  // up to "Writing bitmap image"
    EXPECT_EQ(CountContaining(single.log, "Writing tile"), 0u);
    // The big item is referenced twice and decoded for each reference, hence three lines from two
    // items.
    EXPECT_EQ(CountContaining(single.log, "Decoding "), 3u);
    for (unsigned threads : {2u, 3u, 4u})
    {
        SCOPED_TRACE(threads);
        const Observed threaded = Convert(scratch, threads, PNG, false);
        EXPECT_EQ(threaded.error, single.error);
        EXPECT_EQ(threaded.reports, single.reports);
        EXPECT_EQ(threaded.log, single.log);
    }
}

TEST(ParallelConversion, ABatchOnThreadsMatchesOneOnTheCallingThread)
{
    ScratchDirectory scratch;
    std::vector<Path> inputs;
    for (const PhotoCase& c : {photoCases[0], photoCases[2], photoCases[7]})
    {
        // Numbered by the inputs gathered so far, giving in0, in1 and in2; the outputs are looked
        // up below by the same numbers.
        const std::string name = std::string("in") + std::to_string(inputs.size()) + ".heic";
        PhoneLayoutOptions options;
        options.width = c.width;
        options.height = c.height;
        options.tileWidth = options.tileHeight = c.tileSide;
        options.rotation = c.rotation;
        options.gridColr = c.gridColr;
        MakePhoneLayout(options).writer.Write(scratch / name);
        inputs.emplace_back(scratch / name);
    }
    std::vector<Outcome> outcomes;
    std::vector<std::vector<Bytes>> outputs;
    for (unsigned threads : {1u, 6u})
    {
        // A directory for each thread count keeps one batch from overwriting the other. The logs
        // compared below can thus be equal only if no line names the output directory.
        const std::string directory = scratch / ("out" + std::to_string(threads));
        std::filesystem::create_directory(directory);
        outcomes.push_back(RunConversionInTask([&](const Converter& converter) {
            // The converter arrives const, so the thread count is set on a copy.
            Converter threaded(converter);
            threaded.SetDecodingThreads(threads);
            threaded.Convert(inputs, Path(directory + "/"), JPEG, 90, false);
        }));
        outputs.emplace_back();
        for (std::size_t i = 0; i < inputs.size(); ++i)
            outputs.back().push_back(ReadFileBytes(directory + "/in" + std::to_string(i) + ".jpg"));
    }
    EXPECT_EQ(outcomes[0].error, "");
    EXPECT_EQ(outcomes[1].error, "");
    EXPECT_EQ(outcomes[1].log, outcomes[0].log);
    EXPECT_TRUE(outputs[1] == outputs[0]);
}

// Zero is taken as one, so a converter has at least the calling thread to decode on. Copying,
// assigning and moving each keep the count.
TEST(ParallelConversion, TheThreadCountIsASettingThatCopiesCarry)
{
    Converter converter;
    EXPECT_EQ(converter.GetDecodingThreads(), 1u);
    converter.SetDecodingThreads(0);
    EXPECT_EQ(converter.GetDecodingThreads(), 1u);
    converter.SetDecodingThreads(6);
    EXPECT_EQ(converter.GetDecodingThreads(), 6u);
    const Converter copy(converter);
    EXPECT_EQ(copy.GetDecodingThreads(), 6u);
    Converter assigned;
    assigned = converter;
    EXPECT_EQ(assigned.GetDecodingThreads(), 6u);
    Converter moved(std::move(assigned));
    EXPECT_EQ(moved.GetDecodingThreads(), 6u);
}

TEST(ParallelConversion, AnEncodingFailureShowsWhereItWouldWithoutThreads)
{
    // A profile one byte longer than 255 APP2 segments hold: the encoder fails after its
    // first line, also when it encodes while the tiles are still being decoded.
    ScratchDirectory scratch;
    PhoneLayoutOptions options;
    options.width = 300;
    options.height = 200;
    options.tileWidth = options.tileHeight = 64;
    options.rotation = std::uint8_t(3);
    options.gridColr = true;
    options.thumbnail = false;
    // 255 x 65519 + 1 = 16707346 bytes. An APP2 segment holds 65533 bytes after its length field,
    // 14 of them the ICC header, and segments are numbered in one byte, so 255 is the most there
    // can be.
    options.iccProfileSize = 255 * 65519 + 1;
    MakePhoneLayout(options).writer.Write(scratch / "in.heic");

    const Observed single = Convert(scratch, 1, JPEG, false);
    EXPECT_EQ(single.error, "JPEG conversion failed");
    EXPECT_EQ(single.reports.size(), 5u);  // up to "Converting bitmap image to JPEG"
    ASSERT_FALSE(single.log.empty());
    // The sides are swapped because the quarter turn is applied before encoding: 300 x 200 becomes
    // 200 x 300.
    EXPECT_EQ(single.log.back(), "Creating a 200x300 JPEG file");
    for (unsigned threads : {2u, 7u})
    {
        SCOPED_TRACE(threads);
        const Observed threaded = Convert(scratch, threads, JPEG, false);
        EXPECT_EQ(threaded.error, single.error);
        EXPECT_TRUE(threaded.allOnCallingThread);
        EXPECT_EQ(threaded.reports, single.reports);
        EXPECT_EQ(threaded.log, single.log);
        EXPECT_TRUE(threaded.output.empty());
    }
}
