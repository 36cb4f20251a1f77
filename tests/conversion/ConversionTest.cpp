// One file from end to end: pixels, rotation, progress, log lines, EXIF, ICC, thumbnails and
// the failures of the single-image pipeline.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <system_error>

#include <sys/stat.h>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tessalume/Converter.h"
#include "Tessalume/Converter.hpp"
#include "Tessalume/Limits.hpp"
#include "support/ImageDecoding.hpp"
#include "ConversionHelpers.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"
#include "support/Causes.hpp"

using HEIC::Converter;
using HEIC::Path;
using namespace TessalumeTest;

namespace
{
    constexpr Converter::OutputFormat JPEG = Converter::OutputFormat::JPEG;
    constexpr Converter::OutputFormat PNG = Converter::OutputFormat::PNG;

    Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
    // Takes the first part by value, so the caller's bytes stay as they were.
    Bytes Join(Bytes a, const Bytes& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // The six bytes that open an EXIF APP1 payload in a JPEG, ahead of the TIFF header.
    const Bytes exifIdentifier = {'E', 'x', 'i', 'f', 0, 0};
    // Mean absolute difference per sample allowed for a JPEG of quality 95 against the exact
    // pixels; the test patterns' sharp coloured edges lose most to the 4:2:0 chroma.
    constexpr double jpegTolerance = 5.0;

    // Converts to PNG and decodes the result. The exact chunk list also proves that no profile,
    // EXIF or other extra chunk was written, so each caller checks this along with its pixels.
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    DecodedPNG ConvertToPNG(const ImageFixture& fixture, ScratchDirectory& scratch)
    {
        fixture.writer.Write(scratch / "photo.heic");
        Converter().Convert(Path(scratch / "photo.heic"), Path(scratch / "photo.png"), PNG, 90, false);
        const Bytes file = ReadFileBytes(scratch / "photo.png");
        EXPECT_EQ(PNGChunkTypes(file), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        return DecodePNG(file);
    }

    // Each call overwrites photo.heic and photo.jpg in the scratch directory and returns the
    // bytes, so one test can convert several times and compare the results. The default quality is
    // the one that jpegTolerance is meant for.
    Bytes ConvertToJPEG(const ImageFixture& fixture, ScratchDirectory& scratch, bool keepEXIF, unsigned quality = 95)
    {
        fixture.writer.Write(scratch / "photo.heic");
        Converter().Convert(Path(scratch / "photo.heic"), Path(scratch / "photo.jpg"), JPEG, quality, keepEXIF);
        return ReadFileBytes(scratch / "photo.jpg");
    }

    bool HasMarker(const Bytes& jpeg, std::uint8_t marker)
    {
        const std::vector<std::uint8_t> markers = JPEGMarkers(jpeg);
        return std::find(markers.begin(), markers.end(), marker) != markers.end();
    }

    struct PixelCase
    {
        const char* what;
        unsigned width, height, tileWidth, tileHeight;  // tileWidth 0: one hvc1 item
        std::optional<std::uint8_t> angle;
    };

    // The cut grids have a partly used last column and row: 100x70 in tiles of 32 needs 4 columns
    // and 3 rows, of which the last column supplies 4 pixels and the last row 6. The 30x90 grid is
    // narrower than its single column, and the 40x24 one uses only a corner of its 64x64 tile.
    const PixelCase pixelCases[] = {
        {"single, no irot", 64, 48, 0, 0, std::nullopt},
        {"single, angle 0", 64, 48, 0, 0, 0},
        {"single, angle 1", 64, 48, 0, 0, 1},
        {"single, angle 2", 64, 48, 0, 0, 2},
        {"single, angle 3", 64, 48, 0, 0, 3},
        {"grid filled evenly", 128, 64, 64, 32, std::nullopt},
        {"grid cut right and bottom, angle 0", 100, 70, 32, 32, 0},
        {"grid cut right and bottom, angle 1", 100, 70, 32, 32, 1},
        {"grid cut right and bottom, angle 2", 100, 70, 32, 32, 2},
        {"grid cut right and bottom, angle 3", 100, 70, 32, 32, 3},
        {"grid of one column cut short", 30, 90, 32, 32, 1},
        {"grid smaller than its one tile", 40, 24, 64, 64, 3},
    };

    ImageFixture MakeFixture(const PixelCase& c)
    {
        ImageFixture fixture = c.tileWidth ? GridImage(c.width, c.height, c.tileWidth, c.tileHeight) : SingleImage(c.width, c.height);
        // Tests whether an angle is present, not its value, so angle 0 is still passed to Rotate
        // and only nullopt skips it.
        if (c.angle)
            fixture.Rotate(*c.angle);
        return fixture;
    }
}

// The expected picture is the fixture's stored pixels turned by the same angle, so decoding, tile
// placement, cutting and rotation are all checked against exact samples. Quarter turns swap the
// sides: 100x70 at angle 1 must come out as 70x100.
TEST(ConvertPixels, LosslessPNGIsExactAndUpright)
{
    for (const PixelCase& c : pixelCases)
    {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        const ImageFixture fixture = MakeFixture(c);
        const DecodedPNG png = ConvertToPNG(fixture, scratch);
        const RGBImage expected = TurnAnticlockwise(fixture.stored, c.angle.value_or(0));
        EXPECT_EQ(png.width, expected.width);
        EXPECT_EQ(png.height, expected.height);
        EXPECT_EQ(png.bitDepth, 8);
        // Colour type 2 is plain RGB without alpha or palette.
        EXPECT_EQ(png.colorType, 2);
        EXPECT_TRUE(png.pixels == expected.pixels);
    }
}

// The same cases as for PNG, but compared by mean difference, since JPEG loses detail.
TEST(ConvertPixels, JPEGIsCloseAndUpright)
{
    for (const PixelCase& c : pixelCases)
    {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        const ImageFixture fixture = MakeFixture(c);
        const DecodedJPEG jpeg = DecodeJPEG(ConvertToJPEG(fixture, scratch, false));
        const RGBImage expected = TurnAnticlockwise(fixture.stored, c.angle.value_or(0));
        // The sizes have to agree before the samples are compared one against one, so a mismatch
        // ends the test here.
        ASSERT_EQ(jpeg.width, expected.width);
        ASSERT_EQ(jpeg.height, expected.height);
        EXPECT_LT(MeanAbsoluteDifference(jpeg.pixels, expected.pixels), jpegTolerance);
    }
}

// Compares file sizes only: the same picture at quality 1 must take less than a third of the bytes
// it takes at quality 100, which fails if the quality is dropped on its way to the encoder.
TEST(ConvertPixels, QualityReachesTheEncoder)
{
    ScratchDirectory scratch;
    const ImageFixture fixture = SingleImage(128, 128);
    const std::size_t best = ConvertToJPEG(fixture, scratch, false, 100).size();
    const std::size_t worst = ConvertToJPEG(fixture, scratch, false, 1).size();
    EXPECT_LT(worst * 3, best);
    // Above 100 counts as 100.
    EXPECT_EQ(ConvertToJPEG(fixture, scratch, false, 1000).size(), best);
}

// A conversion's failure reaches the caller with the cause kept beneath the fixed message.
TEST(ConvertFailures, KeepTheirCause)
{
    ScratchDirectory scratch;
    SingleImage(32, 32).writer.Write(scratch / "good.heic");
    // Four bytes, fewer than the eight of a box header, which gives the cause expected below.
    WriteFileBytes(scratch / "bad.heic", {'n', 'o', 'p', 'e'});
    struct Case
    {
        std::string input, output, message, cause;
        // The errno value kept with the failure, or 0 where the cause is not a system error.
        int systemError;
    };
    // The first two share one fixed message, so only the cause tells a missing file from a
    // malformed one. In the last, the path operator joins the directory and the whole rest of the
    // text: the cause names the missing directory, not the output file in it.
    const Case cases[] = {
        {scratch / "missing.heic", scratch / "m.jpg", "File is not a valid HEIC file",
         "Cannot open file '" + scratch / "missing.heic" + "' for reading: No such file or directory", ENOENT},
        {scratch / "bad.heic", scratch / "b.jpg", "File is not a valid HEIC file", "Truncated box header at offset 0: 4 bytes remain, 8 needed", 0},
        {scratch / "good.heic", scratch / "nowhere/g.jpg", "Cannot open file for writing", scratch / "nowhere: No such file or directory", ENOENT},
    };
    for (const Case& c : cases)
    {
        Converter converter;
        const Failure failure = FailureOf([&] { converter.Convert(Path(c.input), Path(c.output), JPEG, 90, false); });
        EXPECT_EQ(failure.message, c.message) << c.input;
        // The list must hold exactly one cause, so a cause that is repeated or wrapped again fails
        // as well.
        EXPECT_EQ(failure.causes, std::vector<std::string>{c.cause}) << c.input;
        EXPECT_EQ(failure.systemError, c.systemError) << c.input;
    }
}

// A progress callback that replaces its own converter's callback is refused, as a task's log
// message callback is; the conversion goes on with the callback it had. Before, it deadlocked.
TEST(ConvertProgress, ACallbackThatReplacesItsOwnCallbackIsRefused)
{
    ScratchDirectory scratch;
    SingleImage(16, 16).writer.Write(scratch / "in.heic");
    Converter converter;
    Converter other;
    std::vector<std::string> texts;
    std::vector<std::error_code> refusals;
    int othersSet = 0;
    // Runs on the conversion's thread and writes to the locals by reference. The test reads them
    // only after get() has returned, so they need no lock.
    converter.SetProgressCallback([&](double, const std::string& text) {
        texts.push_back(text);
        try
        {
            // Expected to throw. If it took effect instead, the remaining reports would be lost
            // and the count of seven below would fail.
            converter.SetProgressCallback(nullptr);
        }
        catch (const std::system_error& error)
        {
            refusals.push_back(error.code());
        }
        // The plain export changes nothing here either, and throws nothing.
        HEIC_Converter_SetProgressCallback(&converter, nullptr);
        // Another converter's callback is not held.
        other.SetProgressCallback([](double, const std::string&) {});
        ++othersSet;
    });
    // Runs on a second thread so that the test can notice a deadlock by waiting with a limit.
    auto conversion = std::async(std::launch::async, [&] { converter.Convert(Path(scratch / "in.heic"), Path(scratch / "out.jpg"), JPEG, 90, false); });
    if (conversion.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the conversion deadlocked";
        // The destructor of a future from std::async waits for its task, so leaving the test
        // normally would hang on a deadlocked conversion. _Exit ends the process without running
        // destructors.
        std::_Exit(1);
    }
    conversion.get();
    EXPECT_EQ(texts.size(), 7u);
    EXPECT_EQ(othersSet, 7);
    // One refusal for each report: the attempt fails every time, not just the first.
    ASSERT_EQ(refusals.size(), texts.size());
    for (const std::error_code& code : refusals)
        EXPECT_EQ(code, std::errc::resource_deadlock_would_occur);
    EXPECT_TRUE(Exists(scratch / "out.jpg"));

    // Outside the callback it is replaced as ever.
    std::size_t later = 0;
    converter.SetProgressCallback([&later](double, const std::string&) { ++later; });
    converter.Convert(Path(scratch / "in.heic"), Path(scratch / "again.jpg"), JPEG, 90, false);
    EXPECT_EQ(later, 7u);
    // Still seven: the replaced callback heard nothing of the second conversion.
    EXPECT_EQ(texts.size(), 7u);
}

// A conversion that the callback runs on its own converter reports nothing, and does not
// deadlock either.
TEST(ConvertProgress, AConversionStartedByTheCallbackOnItsOwnConverterReportsNothing)
{
    ScratchDirectory scratch;
    SingleImage(16, 16).writer.Write(scratch / "in.heic");
    Converter converter;
    std::vector<std::string> texts;
    // Set before the inner conversion starts. It limits the test to one nested run, where
    // otherwise each outer report would start another, and it stops endless recursion should the
    // inner run ever report.
    bool nested = false;
    converter.SetProgressCallback([&](double, const std::string& text) {
        texts.push_back(text);
        if (!nested)
        {
            nested = true;
            converter.Convert(Path(scratch / "in.heic"), Path(scratch / "nested.png"), PNG, 90, false);
        }
    });
    auto conversion = std::async(std::launch::async, [&] { converter.Convert(Path(scratch / "in.heic"), Path(scratch / "out.jpg"), JPEG, 90, false); });
    if (conversion.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the conversion deadlocked";
        // Returning would block in the future's destructor, as in the test above.
        std::_Exit(1);
    }
    conversion.get();
    // Seven and not fourteen: all of them come from the outer conversion, while both output files
    // are written.
    EXPECT_EQ(texts.size(), 7u);
    EXPECT_TRUE(Exists(scratch / "out.jpg"));
    EXPECT_TRUE(Exists(scratch / "nested.png"));
}

// Only the third text depends on the colour path and only the fifth on the format. A JPEG with an
// ICC profile is converted to YCbCr; nclx colour, no colour information and PNG all go through
// RGB.
TEST(ConvertProgress, SevenReportsWithTheirTexts)
{
    struct Case
    {
        const char* what;
        Converter::OutputFormat format;
        bool icc;
        bool nclx;
        bool ycbcr;
    };
    const Case cases[] = {
        {"JPEG with an ICC profile", JPEG, true, false, true},
        {"JPEG with nclx colour", JPEG, false, true, false},
        {"JPEG without colour", JPEG, false, false, false},
        {"PNG with an ICC profile", PNG, true, false, false},
        {"PNG without colour", PNG, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        ImageFixture fixture = SingleImage(32, 32);
        if (c.icc)
            fixture.writer.Associate(fixture.primaryID, fixture.writer.AddProperty(ColrICCBox(MakeICCProfile(600))));
        if (c.nclx)
            fixture.writer.Associate(fixture.primaryID, fixture.writer.AddProperty(ColrNCLXBox()));
        fixture.writer.Write(scratch / "IMG_0001.HEIC");
        // The output name has no extension, so the format can come only from the argument.
        const Outcome outcome = RunConversion([&](const Converter& converter) {
            converter.Convert(Path(scratch / "IMG_0001.HEIC"), Path(scratch / "out"), c.format, 90, false);
        });
        EXPECT_EQ(outcome.error, "");
        // The values are compared exactly as doubles. For one file they are k/6, from 0 for
        // reading to 1 for the final report, so the converter has to form the same quotients.
        EXPECT_EQ(outcome.reports, ExpectedReports("IMG_0001.HEIC", c.ycbcr, c.format == JPEG));
    }
}

// Runs inside a Task, because log lines are collected there and RunConversion drops them. A grid
// of 100x70 in tiles of 32 has 4 by 3, hence 12 tiles.
TEST(ConvertLogTask, LogsTheItemItsSizeAndItsGrid)
{
    ScratchDirectory scratch;
    GridImage(100, 70, 32, 32).writer.Write(scratch / "grid.heic");
    SingleImage(48, 32).writer.Write(scratch / "single.heic");

    const Outcome grid = RunConversionInTask([&](const Converter& converter) {
        converter.Convert(Path(scratch / "grid.heic"), Path(scratch / "grid.png"), PNG, 90, false);
    });
    EXPECT_EQ(grid.error, "");
    // A superset, since the decoder may add lines of its own to the log.
    EXPECT_THAT(grid.log, ::testing::IsSupersetOf({"grid.heic - extracting item ID 1 of type `grid`", "Image size is 100x70 pixels",
                                                   "Grid is composed of 12 tiles of 32x32 pixels"}));
    // In pipeline order, before the decoder's own lines.
    const auto position = [&](const std::string& line) { return std::find(grid.log.begin(), grid.log.end(), line) - grid.log.begin(); };
    EXPECT_LT(position("grid.heic - extracting item ID 1 of type `grid`"), position("Image size is 100x70 pixels"));
    EXPECT_LT(position("Image size is 100x70 pixels"), position("Grid is composed of 12 tiles of 32x32 pixels"));
    // With the two comparisons above, this makes the three lines the very first of the log.
    EXPECT_EQ(position("Grid is composed of 12 tiles of 32x32 pixels"), 2);

    const Outcome single = RunConversionInTask([&](const Converter& converter) {
        converter.Convert(Path(scratch / "single.heic"), Path(scratch / "single.jpg"), JPEG, 90, false);
    });
    EXPECT_EQ(single.error, "");
    // The two lines below index the log, so it must be long enough.
    ASSERT_GE(single.log.size(), 2u);
    EXPECT_EQ(single.log[0], "single.heic - extracting item ID 1 of type `hvc1`");
    EXPECT_EQ(single.log[1], "Image size is 48x32 pixels");
    // Searching backwards from position 0 can match only at the start, so this checks that no line
    // begins with the grid text.
    for (const std::string& line : single.log)
        EXPECT_EQ(line.rfind("Grid is composed of ", 0), std::string::npos) << line;
}

// One rotated file is converted three ways. With keepEXIF the JPEG keeps the stored 64x48 pixels
// and carries the block; without it the picture is turned to 48x64 and has no APP1 segment; PNG is
// turned whatever the flag says.
TEST(ConvertEXIF, KeepEXIFLeavesTheCanvasAndCarriesTheBlock)
{
    ScratchDirectory scratch;
    ImageFixture fixture = SingleImage(64, 48);
    fixture.Rotate(1);
    const Bytes item = ExifItemData(true, Text("tail bytes"));
    AddExif(fixture, item);
    // The first four bytes of the item are its offset field, which does not go into the JPEG.
    const Bytes expectedBlock(item.begin() + 4, item.end());

    const Bytes kept = ConvertToJPEG(fixture, scratch, true);
    const DecodedJPEG keptImage = DecodeJPEG(kept);
    EXPECT_EQ(keptImage.width, 64u);
    EXPECT_EQ(keptImage.height, 48u);
    EXPECT_EQ(ExtractEXIFBlock(ListJPEGSegments(kept)), expectedBlock);
    EXPECT_LT(MeanAbsoluteDifference(keptImage.pixels, fixture.stored.pixels), jpegTolerance);

    const Bytes upright = ConvertToJPEG(fixture, scratch, false);
    EXPECT_EQ(DecodeJPEG(upright).width, 48u);
    EXPECT_EQ(DecodeJPEG(upright).height, 64u);
    EXPECT_FALSE(HasMarker(upright, JPEGMarker::APP1));

    // PNG never keeps the stored orientation nor carries EXIF.
    fixture.writer.Write(scratch / "photo.heic");
    // The flag is true here on purpose, to show that it changes nothing for PNG.
    Converter().Convert(Path(scratch / "photo.heic"), Path(scratch / "photo.png"), PNG, 90, true);
    const Bytes png = ReadFileBytes(scratch / "photo.png");
    EXPECT_EQ(PNGChunkTypes(png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(DecodePNG(png).pixels, TurnAnticlockwise(fixture.stored, 1).pixels);
}

// Compares the complete APP1 payload for different item layouts. The identifier is in front of the
// TIFF header in the output whether or not the item had it there.
TEST(ConvertEXIF, TheBlockComesFromTheLastExifItemAtItsStoredOffset)
{
    const Bytes tiff = TIFFHeaderBlock(false);
    // The offset of 10 counts from behind the four-byte field: marker and length take 4 bytes and
    // the identifier 6, so it lands on the TIFF header. The expected segment begins at the
    // identifier, without the inner marker and length.
    const Bytes app1Prefixed = Join(Join(Bytes{0, 0, 0, 10, 0xFF, 0xE1, 0x00, 0x20}, exifIdentifier), tiff);
    struct Case
    {
        const char* what;
        std::vector<Bytes> items;
        Bytes segment;  // APP1 payload; empty: no APP1 segment
    };
    // An item with nothing after its offset field yields no segment. One of three bytes is too
    // short to have that field and is passed on unchanged.
    const Case cases[] = {
        {"phone layout", {ExifItemData(true)}, Join(exifIdentifier, TIFFHeaderBlock(true))},
        {"APP1 marker and length before Exif", {app1Prefixed}, Join(exifIdentifier, tiff)},
        {"offset 0, TIFF header at once", {Join(Bytes{0, 0, 0, 0}, tiff)}, Join(exifIdentifier, tiff)},
        {"the later of two items wins", {ExifItemData(true), ExifItemData(false)}, Join(exifIdentifier, TIFFHeaderBlock(false))},
        {"only the offset field", {Bytes{0, 0, 0, 6}}, {}},
        {"three bytes are passed whole", {Bytes{1, 2, 3}}, {1, 2, 3}},
        {"no TIFF header at the offset", {Join(Bytes{0, 0, 0, 6}, Text("Exif\0\0junk"))}, Text("Exif\0\0junk")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        ImageFixture fixture = SingleImage(32, 32);
        for (const Bytes& item : c.items)
            AddExif(fixture, item);
        const Bytes jpeg = ConvertToJPEG(fixture, scratch, true);
        // All APP1 segments are gathered, so a second one would fail the comparison too.
        std::vector<Bytes> app1;
        for (const JPEGSegment& segment : ListJPEGSegments(jpeg))
            if (segment.marker == JPEGMarker::APP1)
                app1.push_back(segment.payload);
        EXPECT_EQ(app1, c.segment.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.segment});
    }
}

// With keepEXIF set, a block that does not fit is dropped and the picture is turned as if the flag
// were false: 64x48 at angle 3 becomes 48x64.
TEST(ConvertEXIF, ABlockTooLargeForOneSegmentIsLeftOutAndThePictureTurnedUpright)
{
    ScratchDirectory scratch;
    ImageFixture fixture = SingleImage(64, 48);
    fixture.Rotate(3);
    // 194560 bytes of tail, far beyond what the 16-bit length of a JPEG segment can express.
    AddExif(fixture, ExifItemData(true, Bytes(190 * 1024, 0x55)));
    const Bytes jpeg = ConvertToJPEG(fixture, scratch, true);
    EXPECT_FALSE(HasMarker(jpeg, JPEGMarker::APP1));
    const DecodedJPEG image = DecodeJPEG(jpeg);
    EXPECT_EQ(image.width, 48u);
    EXPECT_EQ(image.height, 64u);
    EXPECT_LT(MeanAbsoluteDifference(image.pixels, TurnAnticlockwise(fixture.stored, 3).pixels), jpegTolerance);

    // The largest block that one segment holds still goes in.
    ImageFixture fitting = SingleImage(32, 32);
    // ExifItemData adds 20 bytes to the block ahead of the tail, so this tail brings it to the
    // limit exactly. The ASSERT below guards that sum if the fixture's header ever changes.
    const Bytes item = ExifItemData(true, Bytes(HEIC::Limits::MaxEXIFSize - 20, 0x66));
    ASSERT_EQ(item.size() - 4, HEIC::Limits::MaxEXIFSize);
    AddExif(fitting, item);
    EXPECT_EQ(ExtractEXIFBlock(ListJPEGSegments(ConvertToJPEG(fitting, scratch, true))), Bytes(item.begin() + 4, item.end()));
}

// The same grid goes to JPEG and PNG: the JPEG must return the profile byte for byte, and the PNG
// must have exact pixels and no profile chunk.
TEST(ConvertColour, AnICCProfileGoesIntoTheJPEGOnly)
{
    ScratchDirectory scratch;
    const Bytes profile = MakeICCProfile(548, 7);
    ImageFixture fixture = GridImage(100, 70, 32, 32);
    // On the tiles only, as phones store it.
    const std::uint16_t colr = fixture.writer.AddProperty(ColrICCBox(profile));
    // One property is shared by all tiles, and the grid item itself gets none, so the profile must
    // be found through the tiles. The loop runs over a copy of the items, which nothing done by
    // Associate can disturb.
    for (const ItemSpec& item : std::vector<ItemSpec>(fixture.writer.items))
        if (item.type == "hvc1")
            fixture.writer.Associate(item.id, colr);

    const Bytes jpeg = ConvertToJPEG(fixture, scratch, false);
    const std::vector<JPEGSegment> segments = ListJPEGSegments(jpeg);
    // Fixes the order too: the profile's APP2 segment comes directly after APP0.
    EXPECT_EQ(segments.at(1).marker, JPEGMarker::APP0);
    EXPECT_EQ(segments.at(2).marker, JPEGMarker::APP2);
    EXPECT_EQ(ExtractICCProfile(segments), profile);
    // The YCbCr path: the decoder's own samples, so the colours still match.
    EXPECT_LT(MeanAbsoluteDifference(DecodeJPEG(jpeg).pixels, fixture.stored.pixels), jpegTolerance);

    const DecodedPNG png = ConvertToPNG(fixture, scratch);
    EXPECT_EQ(png.pixels, fixture.stored.pixels);

    // nclx colour information has no profile: no APP2.
    ImageFixture nclx = SingleImage(32, 32);
    nclx.writer.Associate(nclx.primaryID, nclx.writer.AddProperty(ColrNCLXBox()));
    EXPECT_FALSE(HasMarker(ConvertToJPEG(nclx, scratch, false), JPEGMarker::APP2));
}

// The thumbnail has its own pixels and its own angle, so the 40x28 picture must come out as 28x40
// with its samples and not those of the 100x70 grid. The reports still carry the name of the file.
TEST(ConvertThumbnail, ExtractsTheUprightThumbnailWithoutEXIF)
{
    ScratchDirectory scratch;
    ImageFixture fixture = GridImage(100, 70, 32, 32);
    fixture.Rotate(3);
    const RGBImage thumbnail = AddThumbnail(fixture, 40, 28, 3);
    AddExif(fixture, ExifItemData(true));
    fixture.writer.Write(scratch / "photo.heic");

    const Outcome png = RunConversion([&](const Converter& converter) {
        converter.ExtractThumbnail(Path(scratch / "photo.heic"), Path(scratch / "thumb.png"), PNG, 90);
    });
    EXPECT_EQ(png.error, "");
    EXPECT_EQ(png.reports, ExpectedReports("photo.heic", false, false));
    const DecodedPNG decoded = DecodePNG(ReadFileBytes(scratch / "thumb.png"));
    EXPECT_EQ(decoded.width, 28u);
    EXPECT_EQ(decoded.height, 40u);
    EXPECT_EQ(decoded.pixels, TurnAnticlockwise(thumbnail, 3).pixels);

    Converter().ExtractThumbnail(Path(scratch / "photo.heic"), Path(scratch / "thumb.jpg"), JPEG, 90);
    const Bytes jpeg = ReadFileBytes(scratch / "thumb.jpg");
    // The file does have an Exif item; ExtractThumbnail takes no flag to keep it and must leave it
    // out.
    EXPECT_FALSE(HasMarker(jpeg, JPEGMarker::APP1));
    EXPECT_EQ(DecodeJPEG(jpeg).width, 28u);
}

namespace
{
    // One input that must fail, with the exact message and the point where it happens.
    struct FailureCase
    {
        const char* what;
        // Called only when its case runs, so the table itself encodes no pictures.
        std::function<Bytes()> input;  // empty: no input file at all
        Converter::OutputFormat format;
        bool thumbnail;
        const char* message;
        // Locates the failing step. 1 means after the reading report and before the decoding one;
        // 5 normally means that the report of converting the bitmap image was the last.
        std::size_t reports;  // how many progress reports come before the failure
    };

    // Clears every property of the grid item and leaves the tiles theirs. Such a file gets through
    // reading and decoding and fails only in the encoder, hence the five reports in both of its
    // cases.
    Bytes WithoutGridExtents()
    {
        ImageFixture fixture = GridImage(64, 64, 32, 32);
        for (AssociationSpec& association : fixture.writer.associations)
            if (association.itemID == fixture.primaryID)
                association.properties.clear();
        return fixture.writer.Build();
    }

    // Has a real coded picture and its decoder configuration but no ISPE box, so the size of the
    // image is not declared.
    Bytes HVC1WithoutExtents()
    {
        HEICWriter writer;
        const EncodedPicture coded = EncodeTestPattern(32, 32);
        writer.primaryItemID = writer.AddItem("hvc1", coded.ItemData());
        writer.Associate(writer.primaryItemID, writer.AddProperty(HVCCBox(coded)), true);
        return writer.Build();
    }

    // The coded picture stays 32x32 and only the declared size changes, so a huge size can be
    // tested without a huge file.
    Bytes WithImageSize(std::uint32_t width, std::uint32_t height)
    {
        HEICWriter writer;
        const EncodedPicture coded = EncodeTestPattern(32, 32);
        writer.primaryItemID = writer.AddItem("hvc1", coded.ItemData());
        writer.Associate(writer.primaryItemID, writer.AddProperty(HVCCBox(coded)), true);
        writer.Associate(writer.primaryItemID, writer.AddProperty(ISPEBox(width, height)));
        return writer.Build();
    }

    // The decoder configuration comes from a real 32x32 picture and the size matches it, so the
    // item data is the only thing left to fail.
    Bytes WithItemData(const Bytes& data)
    {
        HEICWriter writer;
        const EncodedPicture coded = EncodeTestPattern(32, 32);
        writer.primaryItemID = writer.AddItem("hvc1", data);
        writer.Associate(writer.primaryItemID, writer.AddProperty(HVCCBox(coded)), true);
        writer.Associate(writer.primaryItemID, writer.AddProperty(ISPEBox(32, 32)));
        return writer.Build();
    }

    // A small grid whose reference names one 512x512 tile 3000 times: 786 megapixels of tiles.
    Bytes OneTileNamedThousandsOfTimes()
    {
        HEICWriter writer;
        // A coarse tile keeps the streams small, so the pixel count is what is refused.
        EncodeOptions coarse;
        coarse.qp = 51;
        const EncodedPicture coded = EncodeTestPattern(512, 512, PixelFormat::YUV420P, 1, coarse);
        const std::uint32_t tile = writer.AddHEVCItem(coded);
        // The grid itself claims only 64x64 pixels, far below the limit. The refusal must
        // therefore come from adding up the tiles: 3000 times 512 times 512 is 786432000, above
        // 536870912.
        writer.primaryItemID = writer.AddItem("grid", GridRecord(1, 1, 64, 64), Storage::ItemDataBox);
        writer.Associate(writer.primaryItemID, writer.AddProperty(ISPEBox(64, 64)));
        writer.AddReference("dimg", writer.primaryItemID, std::vector<std::uint32_t>(3000, tile));
        return writer.Build();
    }

    // The size limit is 536870912, which is 32768 times 16384, so 32768x16385 is over it by a
    // single row. The unknown format also counts five reports, but by another route: the encoding
    // report is skipped and the fifth is the one for writing the destination file.
    const FailureCase failureCases[] = {
        {"missing input", nullptr, JPEG, false, "File is not a valid HEIC file", 1},
        {"not a HEIC file", [] { return Text("this is not a photo at all, just some text"); }, JPEG, false, "File is not a valid HEIC file", 1},
        {"brand without heic",
         [] {
             ImageFixture fixture = SingleImage(32, 32);
             // Both the major and the compatible brands are replaced, so no HEIC brand remains
             // anywhere in the list.
             fixture.writer.majorBrand = "mif1";
             fixture.writer.compatibleBrands = {"mif1", "avif"};
             return fixture.writer.Build();
         },
         JPEG, false, "File is not HEVC encoded", 1},
        {"no iref",
         [] {
             ImageFixture fixture = SingleImage(32, 32);
             // The box is required even here, where the picture is a single item and not a grid.
             fixture.writer.omittedBoxes.insert("iref");
             return fixture.writer.Build();
         },
         PNG, false, "META.IREF box is missing", 1},
        {"no thumbnail", [] { return SingleImage(32, 32).writer.Build(); }, JPEG, true, "Bad item ID", 1},
        {"hvc1 without spatial extents", HVC1WithoutExtents, JPEG, false, "No HEVC data", 1},
        {"grid without spatial extents, JPEG", WithoutGridExtents, JPEG, false, "JPEG conversion failed", 5},
        {"grid without spatial extents, PNG", WithoutGridExtents, PNG, false, "Unknown PNG error", 5},
        {"declared far too large", [] { return WithImageSize(65535, 65535); }, PNG, false,
         "Image size 65535x65535 exceeds the limit of 536870912 pixels", 1},
        {"just over the limit", [] { return WithImageSize(32768, 16385); }, JPEG, false,
         "Image size 32768x16385 exceeds the limit of 536870912 pixels", 1},
        {"grid naming one tile thousands of times", OneTileNamedThousandsOfTimes, PNG, false, "Image tiles exceed the limit of 536870912 pixels", 1},
        // An unknown format encodes nothing and skips its report; writing then finds no data.
        {"unknown output format", [] { return SingleImage(32, 32).writer.Build(); }, static_cast<Converter::OutputFormat>(5), false, "Empty file data", 5},
        {"NAL length 0", [] { return WithItemData({0, 0, 0, 0, 0x26, 1}); }, JPEG, false, "Invalid NAL unit", 1},
    };
}

static_assert(HEIC::Limits::MaxImageArea >= 256ull * 1000 * 1000, "200-megapixel phone photos must fit");

// Runs the whole table through RunConversion, each case in its own directory, with a fixed input
// and output name.
TEST(ConvertFailures, EachFailsWithItsMessageAndLeavesNoOutput)
{
    for (const FailureCase& c : failureCases)
    {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        // An empty function means that no input file is written at all.
        if (c.input)
            WriteFileBytes(scratch / "in.heic", c.input());
        const Outcome outcome = RunConversion([&](const Converter& converter) {
            if (c.thumbnail)
                converter.ExtractThumbnail(Path(scratch / "in.heic"), Path(scratch / "out.img"), c.format, 90);
            else
                converter.Convert(Path(scratch / "in.heic"), Path(scratch / "out.img"), c.format, 90, false);
        });
        EXPECT_EQ(outcome.error, c.message);
        EXPECT_EQ(outcome.reports.size(), c.reports);
        EXPECT_FALSE(Exists(scratch / "out.img"));
        // Stricter than looking for the output alone: a temporary file left behind would fail here
        // as well.
        EXPECT_EQ(scratch.Entries(), c.input ? std::set<std::string>{"in.heic"} : std::set<std::string>{});
    }
}

// The message is left open, because it depends on how far the decoder gets. Only the failure
// itself and the absence of an output are fixed.
TEST(ConvertFailures, UndecodableTileDataFailsCleanly)
{
    ScratchDirectory scratch;
    // A slice NAL unit whose body is noise.
    Bytes data = {0, 0, 0, 40, 0x26, 0x01};
    // 38 bytes, which with the two of the unit header make the 40 that the length field announces.
    // The unit is thus well formed from outside and the trouble is in its content.
    for (int i = 0; i < 38; ++i)
        data.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    WriteFileBytes(scratch / "in.heic", WithItemData(data));
    const Outcome outcome = RunConversion([&](const Converter& converter) {
        converter.Convert(Path(scratch / "in.heic"), Path(scratch / "out.jpg"), JPEG, 90, false);
    });
    EXPECT_NE(outcome.error, "");
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"in.heic"}));
}

// Asks for a thumbnail that the file does not have, so the conversion fails early. The three bytes
// already at the output path must survive, which rules out emptying that file at the start.
TEST(ConvertFailures, AFailedConversionKeepsAnExistingOutput)
{
    ScratchDirectory scratch;
    SingleImage(32, 32).writer.Write(scratch / "in.heic");
    WriteFileBytes(scratch / "out.jpg", {1, 2, 3});
    const Outcome outcome = RunConversion([&](const Converter& converter) {
        converter.ExtractThumbnail(Path(scratch / "in.heic"), Path(scratch / "out.jpg"), JPEG, 90);
    });
    EXPECT_EQ(outcome.error, "Bad item ID");
    EXPECT_EQ(ReadFileBytes(scratch / "out.jpg"), (Bytes{1, 2, 3}));
}

// Tries two paths that cannot be opened as a file: one in a directory that does not exist and one
// that is itself a directory.
TEST(ConvertFailures, AnUnwritableOutputFailsAtTheLastStep)
{
    ScratchDirectory scratch;
    SingleImage(32, 32).writer.Write(scratch / "in.heic");
    ASSERT_EQ(mkdir((scratch / "taken").c_str(), 0755), 0);
    for (const std::string& output : {scratch / "missing/out.jpg", scratch / "taken"})
    {
        const Outcome outcome = RunConversion([&](const Converter& converter) {
            converter.Convert(Path(scratch / "in.heic"), Path(output), JPEG, 90, false);
        });
        EXPECT_EQ(outcome.error, "Cannot open file for writing") << output;
        // All but the success report arrive, so the output path is found unusable only after
        // reading, decoding and encoding are done.
        EXPECT_EQ(outcome.reports.size(), 6u);
        EXPECT_EQ(outcome.reports.back().second, "in.heic - Writing destination file");
    }
    // The missing directory is not created, and no temporary file remains beside the input or, as
    // the next line checks, inside the directory.
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"in.heic", "taken"}));
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "taken"));
}
