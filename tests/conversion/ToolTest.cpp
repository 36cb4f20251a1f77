// The tessalume command as a user runs it: exit codes, messages, batches, info.
#include <climits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Tessalume/PNGEncoder.hpp"
#include "support/EXIFReader.hpp"
#include "support/EXIFWriter.hpp"
#include "support/ImageDecoding.hpp"
#include "support/WideFixtures.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"
#include "ToolRunner.hpp"

using namespace TessalumeTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
    // Each test runs with a fixture object of its own, writes its HEIC inputs into `scratch`, runs
    // the tool there through RunTool, and then checks the exit status, the two captured streams
    // and the decoded output files. RunTool deletes the capture files once it has read them, so a
    // later Entries() check sees the inputs and whatever the tool wrote. WritePhoto returns the
    // upright pixels worked out here, which gives the tests an expected picture that does not come
    // from the tool.
    class Tool : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // GTEST_SKIP in SetUp keeps the test body from running. Without it the child's execv
            // would fail on the empty path and the status checks would see 127, which says nothing
            // about the tool.
            if (ToolPath().empty())
                GTEST_SKIP() << "the tessalume tool is not built";
        }

        // A rotated grid with an ICC profile, EXIF data and a thumbnail.
        RGBImage WritePhoto(const std::string& name, std::uint32_t seed = 1)
        {
            // The stored picture is 100x70 in tiles of 32x32, so the grid needs 4 columns and 3
            // rows, 12 tiles in all. The last column and row reach past the picture (128x96
            // covered), so a correct conversion has to cut them off.
            ImageFixture fixture = GridImage(100, 70, 32, 32, seed);
            // Three quarter turns anticlockwise, which info prints as 270 degrees. The upright
            // picture is therefore 70 wide and 100 high, and a width of 70 or 100 in an output
            // tells whether the turn was applied to the pixels.
            fixture.Rotate(3);
            // The length 548 is repeated in other tests: the JPEG test compares the extracted
            // profile with MakeICCProfile(548), and the info test expects the number in its text.
            // Change them together.
            fixture.writer.Associate(fixture.primaryID, fixture.writer.AddProperty(ColrICCBox(MakeICCProfile(548))));
            // The thumbnail is stored 40x28 and shown 28x40, so a thumbnail written upright is 28
            // wide, which sets it apart from the main picture's 70.
            AddThumbnail(fixture, 40, 28, 3);
            AddExif(fixture, ExifItemData(true));
            fixture.writer.Write(scratch / name);
            // The expected result is the fixture's stored picture turned by the same three quarter
            // turns as the rotation set above. The two counts must stay equal, or the pixel
            // comparisons fail for a correct tool.
            return TurnAnticlockwise(fixture.stored, 3);
        }

        ScratchDirectory scratch;
    };
}

TEST_F(Tool, HelpAndVersion)
{
    for (const char* help : {"--help", "-h"})
    {
        // Help that was asked for goes to standard output with status 0 and leaves standard error
        // empty, unlike a usage error, which exits with 2 and writes its message to standard
        // error.
        const Result result = RunTool(scratch, {help});
        EXPECT_EQ(result.status, 0);
        EXPECT_THAT(result.out, StartsWith("Usage:"));
        EXPECT_EQ(result.err, "");
    }
    // Here `convert` has no input and no output, which alone would be bad usage. The --help option
    // has to be honoured before the missing paths are complained about.
    const Result convertHelp = RunTool(scratch, {"convert", "--help"});
    EXPECT_EQ(convertHelp.status, 0);
    EXPECT_THAT(convertHelp.out, HasSubstr("--keep-exif"));
    const Result version = RunTool(scratch, {"--version"});
    EXPECT_EQ(version.status, 0);
    // Just the major version is fixed, so a new minor version does not break the test.
    EXPECT_THAT(version.out, StartsWith("tessalume 1."));
}

TEST_F(Tool, BadUsageExitsWithTwo)
{
    // The input exists and converts, so a row that names it can fail for its arguments alone and
    // not for a missing file.
    WritePhoto("a.heic");
    const std::string a = scratch / "a.heic";
    // The rows cover a missing command or path, three paths without -o, an output whose format
    // cannot be told, values out of range or not numbers, an option with its value missing, and
    // options the command or the output format does not take. Options that exclude one another are
    // tried in both orders and once after the paths, so the check cannot depend on which option
    // comes first.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"transmogrify", a},
        {"convert"},
        {"convert", a},
        {"convert", a, scratch / "a.gif"},
        {"convert", a, scratch / "noextension"},
        {"convert", a, a, scratch / "b.jpg"},
        {"convert", "-q", "101", a, scratch / "a.jpg"},
        {"convert", "-q", "high", a, scratch / "a.jpg"},
        {"convert", "-q"},
        {"convert", "-z", "10", a, scratch / "a.png"},
        {"convert", "-z", "-1", a, scratch / "a.png"},
        {"convert", "--compression", "fast", a, scratch / "a.png"},
        {"convert", "-j", "0", a, "-o", scratch.Path()},
        {"convert", "-f", "bmp", a, scratch / "a.jpg"},
        {"convert", "--keep-exif", a, scratch / "a.png"},
        {"convert", "--strip", "--strict", a, scratch / "a.jpg"},
        {"convert", "--strip", "--keep-exif", a, scratch / "a.jpg"},
        {"convert", "--keep-exif", a, scratch / "a.jpg", "--strip"},
        {"thumbnail", "--strip", a, scratch / "a.jpg"},
        {"convert", "--frobnicate", a, scratch / "a.jpg"},
        {"convert", "-v=1", a, scratch / "a.jpg"},
        {"thumbnail", "--keep-exif", a, scratch / "t.jpg"},
        {"convert", "-o", scratch / "out"},
        {"info"},
        {"info", "-q", "90", a},
    };
    for (const auto& arguments : cases)
    {
        // The joined arguments label a failure. For the first row, which has no arguments, the
        // label is empty.
        std::string line;
        for (const std::string& argument : arguments)
            line += argument + " ";
        const Result result = RunTool(scratch, arguments);
        // Status 2 is kept for bad usage. A run that was understood but failed on a file exits
        // with 1, as the failure tests below check, so scripts can tell the two apart.
        EXPECT_EQ(result.status, 2) << line;
        EXPECT_THAT(result.err, StartsWith("tessalume: ")) << line;
        EXPECT_THAT(result.err, HasSubstr("tessalume --help")) << line;
    }
    // Bad usage is found before anything is written: after the last row the directory holds the
    // photo alone, with no partial picture and no `out` directory from the row that gave -o
    // without an input.
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"a.heic"}));
}

TEST_F(Tool, PNGCompressionLevels)
{
    // -z sets the level of the parallel writer (6 by default); --strict keeps libpng's file.
    const RGBImage upright = WritePhoto("a.heic");
    const std::string in = scratch / "a.heic";
    std::vector<std::size_t> sizes;
    for (const char* level : {"0", "1", "9"})
    {
        // One output file per level, so that the size taken below belongs to this run.
        const std::string out = scratch / (std::string("z") + level + ".png");
        const Result result = RunTool(scratch, {"convert", "-z", level, "-t", "3", in, out});
        EXPECT_EQ(result.status, 0) << level;
        // PNG is lossless, so the level may change the file's size but not a single pixel.
        EXPECT_EQ(DecodePNG(ReadFileBytes(out)).pixels, upright.pixels) << level;
        sizes.push_back(ReadFileBytes(out).size());
    }
    // The sizes stand in the order of the loop, for levels 0, 1 and 9, and have to fall strictly.
    // The loop uses EXPECT checks that do not stop it, so three sizes are there even after a
    // failed run.
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GT(sizes[1], sizes[2]);

    // ASSERT stops the test if either run fails, since comparing the two files would then mean
    // nothing. Equal bytes show three things at once: 6 is the default level, --compression is the
    // long form of -z, and -t 1 gives the same file as no -t at all.
    ASSERT_EQ(RunTool(scratch, {"convert", in, scratch / "default.png"}).status, 0);
    ASSERT_EQ(RunTool(scratch, {"convert", "--compression", "6", "-t", "1", in, scratch / "six.png"}).status, 0);
    EXPECT_EQ(ReadFileBytes(scratch / "default.png"), ReadFileBytes(scratch / "six.png"));

    const Result strict = RunTool(scratch, {"convert", "--strict", in, scratch / "strict.png"});
    EXPECT_EQ(strict.status, 0);
    const Bytes strictFile = ReadFileBytes(scratch / "strict.png");
    Bytes libpng;
    // The encoder is called directly with the pixels and the size and nothing else. The byte
    // comparison therefore also shows that a strict PNG holds no profile or EXIF data, although
    // the photo has both.
    HEIC::PNGEncoder().Encode(upright.pixels, HEIC::ImageSize{upright.width, upright.height}, libpng);
    EXPECT_EQ(strictFile, libpng);

    // Under --strict a level is accepted but has no effect: the run succeeds, standard error names
    // the option, and the file is the same as without it.
    const Result strictLevel = RunTool(scratch, {"convert", "--strict", "-z", "1", in, scratch / "strict1.png"});
    EXPECT_EQ(strictLevel.status, 0);
    EXPECT_THAT(strictLevel.err, HasSubstr("-z"));
    EXPECT_EQ(ReadFileBytes(scratch / "strict1.png"), strictFile);
    // A valid level for a JPEG output is a warning and not bad usage, so the picture is still
    // written. A level out of range is refused with status 2 instead.
    const Result jpeg = RunTool(scratch, {"convert", "-z", "3", in, scratch / "a.jpg"});
    EXPECT_EQ(jpeg.status, 0);
    EXPECT_THAT(jpeg.err, HasSubstr("-z applies to PNG or TIFF only"));
}

TEST_F(Tool, ConvertsOneFileAsItsExtensionSays)
{
    const RGBImage upright = WritePhoto("a.heic");
    // The extension is in capitals, so the choice of format must ignore case.
    const Result png = RunTool(scratch, {"convert", scratch / "a.heic", scratch / "a.PNG"});
    EXPECT_EQ(png.status, 0);
    EXPECT_EQ(png.err, "");  // no progress bar when stderr is not a terminal
    EXPECT_EQ(DecodePNG(ReadFileBytes(scratch / "a.PNG")).pixels, upright.pixels);

    const Result jpeg = RunTool(scratch, {"convert", "-q", "80", scratch / "a.heic", scratch / "a.jpeg"});
    EXPECT_EQ(jpeg.status, 0);
    // The width of 70 shows that the turn was applied to the pixels. Had they been written as
    // stored, it would be 100.
    const Bytes file = ReadFileBytes(scratch / "a.jpeg");
    EXPECT_EQ(DecodeJPEG(file).width, 70u);
    // The profile is put together again from the JPEG's segments and must match the fixture's byte
    // for byte.
    EXPECT_EQ(ExtractICCProfile(ListJPEGSegments(file)), MakeICCProfile(548));
    // The photo's EXIF block goes along by default, with the upright pixels; --strip and
    // --strict leave it out.
    EXPECT_FALSE(ExtractEXIFBlock(ListJPEGSegments(file)).empty());
    // Both options write to the same without.jpg, so the second run also replaces an existing
    // output. The colour profile stays in either case; only the EXIF block goes.
    for (const char* option : {"--strip", "--strict"})
    {
        const Result without = RunTool(scratch, {"convert", option, scratch / "a.heic", scratch / "without.jpg"});
        EXPECT_EQ(without.status, 0) << option;
        const Bytes withoutFile = ReadFileBytes(scratch / "without.jpg");
        EXPECT_EQ(DecodeJPEG(withoutFile).width, 70u) << option;
        EXPECT_EQ(ExtractICCProfile(ListJPEGSegments(withoutFile)), MakeICCProfile(548)) << option;
        EXPECT_TRUE(ExtractEXIFBlock(ListJPEGSegments(withoutFile)).empty()) << option;
    }

    // The extension .out names no format, so -f alone decides. A first chunk of IHDR shows that a
    // PNG was written.
    const Result forced = RunTool(scratch, {"convert", "-f", "png", scratch / "a.heic", scratch / "a.out"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(PNGChunkTypes(ReadFileBytes(scratch / "a.out")).front(), "IHDR");

    // With --keep-exif the pixels stay as stored, 100 wide and not 70, and the block goes along.
    // By default it is the other way round: the pixels are turned upright.
    const Result kept = RunTool(scratch, {"convert", "--keep-exif", scratch / "a.heic", scratch / "kept.jpg"});
    EXPECT_EQ(kept.status, 0);
    const Bytes keptFile = ReadFileBytes(scratch / "kept.jpg");
    EXPECT_EQ(DecodeJPEG(keptFile).width, 100u);
    EXPECT_FALSE(ExtractEXIFBlock(ListJPEGSegments(keptFile)).empty());
}

// A failure's line names the cause a person can act on; --strict keeps the library's message,
// with the system's reason where it is the likely cause, as the report's message does.
TEST_F(Tool, ReportsFailuresAsFileAndCause)
{
    // Four bytes are too few for a box header, which needs eight, so reading stops at the very
    // first box.
    WriteFileBytes(scratch / "bad.heic", {'n', 'o', 'p', 'e'});
    WritePhoto("good.heic");
    SingleImage(32, 32).writer.Write(scratch / "plain.heic");
    // One row gives a command line, the input that the message must name, and the text after that
    // name without and with --strict. The named file is the input even where writing the output is
    // what failed.
    struct Case
    {
        std::vector<std::string> arguments;
        std::string file;
        std::string cause;        // the line's message by default
        std::string strict;       // and with --strict
    };
    // This directory is not created, so opening a file in it for writing fails, and the message
    // has to name the directory as the part that is missing.
    const std::string nowhere = scratch / "nowhere";
    // The row that writes to scratch.Path() needs -f, because a directory's path gives no format
    // and would end as bad usage. In the limit row 100x70 makes 7000 pixels against a limit of
    // 100.
    const Case cases[] = {
        {{"convert", scratch / "missing.heic", scratch / "m.jpg"}, scratch / "missing.heic", "no such file",
         "File is not a valid HEIC file (No such file or directory)"},
        {{"convert", scratch / "bad.heic", scratch / "b.jpg"}, scratch / "bad.heic", "not a HEIF file", "File is not a valid HEIC file"},
        {{"convert", scratch / "good.heic", nowhere + "/g.jpg"}, scratch / "good.heic",
         "cannot write " + nowhere + "/g.jpg: " + nowhere + ": no such file or directory",
         "Cannot open file for writing (" + nowhere + ": No such file or directory)"},
        {{"convert", "-f", "jpeg", scratch / "good.heic", scratch.Path()}, scratch / "good.heic", "cannot write " + scratch.Path() + ": is a directory",
         "Cannot open file for writing (" + scratch.Path() + ": Is a directory)"},
        {{"convert", "--max-pixels", "100", scratch / "good.heic", scratch / "g.jpg"}, scratch / "good.heic",
         "over the limit: Image size 100x70 exceeds the limit of 100 pixels", "Image size 100x70 exceeds the limit of 100 pixels"},
        {{"info", scratch / "bad.heic"}, scratch / "bad.heic", "not a HEIF file", "File is not a valid HEIC file"},
        {{"thumbnail", scratch / "missing.heic", scratch / "t.jpg"}, scratch / "missing.heic", "no such file",
         "File is not a valid HEIC file (No such file or directory)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cause);
        const Result result = RunTool(scratch, c.arguments);
        EXPECT_EQ(result.status, 1);
        // The whole of standard error is compared, so a second line, a progress bar or a stray
        // warning would fail the test too.
        EXPECT_EQ(result.err, "tessalume: " + c.file + ": " + c.cause + "\n");
        // The option goes in right after the command: {"convert", in, out} becomes {"convert",
        // "--strict", in, out}. At index 0 it would stand where the command is expected.
        std::vector<std::string> strict = c.arguments;
        strict.insert(strict.begin() + 1, "--strict");
        const Result library = RunTool(scratch, strict);
        EXPECT_EQ(library.status, 1);
        EXPECT_EQ(library.err, "tessalume: " + c.file + ": " + c.strict + "\n");
    }
    // --strict: the library's own behaviour, without a thumbnail made from the primary image.
    const Result thumbnail = RunTool(scratch, {"thumbnail", "--strict", scratch / "plain.heic", scratch / "t.jpg"});
    EXPECT_EQ(thumbnail.status, 1);
    EXPECT_EQ(thumbnail.err, "tessalume: " + scratch / "plain.heic" + ": Bad item ID (the file has no thumbnail)\n");
    // None of the failed runs above may leave an output behind, not even an empty or partial one.
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"bad.heic", "good.heic", "plain.heic"}));
}

// A file cut short keeps its boxes and loses its image data: the line says which item's data is
// missing, and info no longer approves it.
TEST_F(Tool, ATruncatedFileIsToldAsDamagedAtItsItem)
{
    WritePhoto("good.heic");
    const Bytes whole = ReadFileBytes(scratch / "good.heic");
    // The product is taken before the division, so 3000 bytes would give 2000. The expected
    // message repeats the expression, and the two must round alike for the byte count to match.
    WriteFileBytes(scratch / "cut.heic", Bytes(whole.begin(), whole.begin() + whole.size() * 2 / 3));
    // The report goes to standard output because of the `-`, while the message for people stays on
    // standard error. The two streams are checked separately below.
    const Result result = RunTool(scratch, {"convert", scratch / "cut.heic", scratch / "c.jpg", "--report", "-"});
    EXPECT_EQ(result.status, 1);
    // MatchesRegex has to match the whole of standard error, so this is its one line. The item
    // number is left open, because which item the cut falls on depends on the encoded sizes.
    EXPECT_THAT(result.err, ::testing::MatchesRegex("tessalume: .*cut.heic: damaged data at item [0-9]+, whose data reaches past the end of the file \\(" +
                                                     std::to_string(whole.size() * 2 / 3) + " bytes\\): the file is cut short\n"));
    EXPECT_THAT(result.out, HasSubstr("\"status\":\"failed\",\"message\":\"Item data extent reaches past the end of the file\",\"code\":\"CorruptData\""));
    // The boxes are still readable, so info can describe the file. To answer no it has to compare
    // the items' data extents with the file's length.
    const Result info = RunTool(scratch, {"info", scratch / "cut.heic"});
    EXPECT_THAT(info.out, HasSubstr("conversion: no (item "));
    EXPECT_THAT(info.out, Not(HasSubstr("conversion: yes")));
    const Result json = RunTool(scratch, {"info", "--json", scratch / "cut.heic"});
    EXPECT_THAT(json.out, HasSubstr("\"conversion\":{\"possible\":false"));
}

TEST_F(Tool, ConvertsABatchIntoADirectoryAndGoesOnPastFailures)
{
    std::map<std::string, RGBImage> photos;
    // The photos have seeds of their own, 1 to 5, and the expected pixels are kept by name, so an
    // output written under another photo's name would show in the comparison. The inputs end in
    // .HEIC and the outputs in .png, so the old extension must be replaced.
    for (std::uint32_t i = 0; i < 5; ++i)
        photos["p" + std::to_string(i)] = WritePhoto("p" + std::to_string(i) + ".HEIC", i + 1);
    WriteFileBytes(scratch / "broken.heic", {1, 2, 3});
    for (const char* jobs : {"1", "3"})
    {
        // The runs with one job and with three write to out1 and out3. The second run therefore
        // cannot pass on files that the first one left.
        const std::string out = scratch / (std::string("out") + jobs);
        std::vector<std::string> arguments = {"convert", "-f", "png", "-j", jobs};
        for (const auto& photo : photos)
            arguments.push_back(scratch / (photo.first + ".HEIC"));
        arguments.push_back(scratch / "broken.heic");
        arguments.push_back(scratch / "missing.heic");
        arguments.push_back("-o");
        arguments.push_back(out);  // created by the tool
        const Result result = RunTool(scratch, arguments);
        // One failed input is enough for status 1, although the five good photos are converted.
        // The bad inputs come last here, and both are still reported.
        EXPECT_EQ(result.status, 1);
        // `/` binds tighter than `+`, so scratch / "broken.heic" is joined to a full path before
        // the text is added around it.
        EXPECT_THAT(result.err, HasSubstr("tessalume: " + scratch / "broken.heic" + ": not a HEIF file\n"));
        EXPECT_THAT(result.err, HasSubstr("tessalume: " + scratch / "missing.heic" + ": no such file\n"));
        for (const auto& photo : photos)
            EXPECT_EQ(DecodePNG(ReadFileBytes(out + "/" + photo.first + ".png")).pixels, photo.second.pixels) << photo.first;
        // The count must be exactly the five photos, so neither bad input may leave a file in the
        // directory.
        EXPECT_EQ(ScratchDirectory::Count(out), photos.size());
    }

    // Without -f a batch of thumbnails is written as JPEG. The width below is 28 because the
    // stored 40x28 thumbnail is turned upright.
    const Result thumbnails = RunTool(scratch, {"thumbnail", scratch / "p0.HEIC", scratch / "p1.HEIC", "-o", scratch / "thumbs"});
    EXPECT_EQ(thumbnails.status, 0);
    EXPECT_EQ(thumbnails.err, "");
    // Thumbnails have names of their own, so that they never replace converted photos.
    EXPECT_EQ(DecodeJPEG(ReadFileBytes(scratch / "thumbs/p1.thumb.jpg")).width, 28u);
}

TEST_F(Tool, RefusesTwoInputsThatWouldWriteOneOutput)
{
    ASSERT_EQ(mkdir((scratch / "x").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((scratch / "y").c_str(), 0755), 0);
    // The two photos differ in directory and seed but share the name a.heic, so with -o both would
    // become out/a.jpg.
    WritePhoto("x/a.heic", 1);
    WritePhoto("y/a.heic", 2);
    const Result result = RunTool(scratch, {"convert", scratch / "x/a.heic", scratch / "y/a.heic", "-o", scratch / "out"});
    // The clash is a failure of the second input and not bad usage, so the status is 1 and the
    // first input's output is still written.
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("tessalume: " + scratch / "y/a.heic" + ": output "));
    EXPECT_TRUE(Exists(scratch / "out/a.jpg"));
}

TEST_F(Tool, VerbosePrintsTheLibrarysLogLines)
{
    WritePhoto("a.heic");
    const Result result = RunTool(scratch, {"convert", "-vv", scratch / "a.heic", scratch / "a.jpg"});
    EXPECT_EQ(result.status, 0);
    // The tool puts the path as it was given before the library's line, and that line uses the
    // bare file name. With several inputs the prefix tells whose line it is.
    EXPECT_THAT(result.err, HasSubstr(scratch / "a.heic" + ": a.heic - extracting item ID 1 of type `grid`\n"));
    EXPECT_THAT(result.err, HasSubstr(scratch / "a.heic" + ": Image size is 100x70 pixels\n"));
    EXPECT_THAT(result.err, HasSubstr("Grid is composed of 12 tiles of 32x32 pixels"));
}

// -v shows the cause that the library keeps beneath its fixed message: the parser's reason,
// the system's error; under --strict beside the message, otherwise in brackets after the line.
TEST_F(Tool, VerboseShowsTheCauseBesideTheMessage)
{
    WriteFileBytes(scratch / "bad.heic", {'n', 'o', 'p', 'e'});
    WritePhoto("good.heic");
    struct Case
    {
        std::vector<std::string> arguments;
        std::string file, cause, library;
    };
    // The `library` text is used twice: in brackets after the cause without --strict, and in place
    // of the cause with it. For the four-byte file it must give the parser's numbers, 4 bytes left
    // where 8 are needed.
    const Case cases[] = {
        {{"convert", "-v", scratch / "bad.heic", scratch / "b.jpg"}, scratch / "bad.heic", "not a HEIF file",
         "File is not a valid HEIC file (Truncated box header at offset 0: 4 bytes remain, 8 needed)"},
        {{"convert", "-v", scratch / "missing.heic", scratch / "m.jpg"}, scratch / "missing.heic", "no such file",
         "File is not a valid HEIC file (Cannot open file '" + scratch / "missing.heic" + "' for reading: No such file or directory)"},
        {{"convert", "-v", scratch / "good.heic", scratch / "nowhere/g.jpg"}, scratch / "good.heic",
         "cannot write " + scratch / "nowhere/g.jpg" + ": " + scratch / "nowhere" + ": no such file or directory",
         "Cannot open file for writing (" + scratch / "nowhere" + ": No such file or directory)"},
    };
    for (const Case& c : cases)
    {
        const Result result = RunTool(scratch, c.arguments);
        EXPECT_EQ(result.status, 1) << c.library;
        // A substring is looked for, and not the whole of standard error, because -v may add log
        // lines around the message.
        EXPECT_THAT(result.err, HasSubstr("tessalume: " + c.file + ": " + c.cause + " [" + c.library + "]\n"));
        std::vector<std::string> strict = c.arguments;
        strict.insert(strict.begin() + 1, "--strict");
        EXPECT_THAT(RunTool(scratch, strict).err, HasSubstr("tessalume: " + c.file + ": " + c.library + "\n"));
    }
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"bad.heic", "good.heic"}));
}

TEST_F(Tool, InfoDescribesTheFile)
{
    WritePhoto("a.heic");
    const Result result = RunTool(scratch, {"info", scratch / "a.heic"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The 15 items are the grid, its 12 tiles, the thumbnail and the EXIF item. The bytes C2 B0
    // are the degree sign in UTF-8; the space after them ends the hex escape, which would
    // otherwise take in the `a` of the next word.
    for (const char* line : {"  brands: major heic, compatible mif1 heic\n", "  primary item: 1 (grid)\n", "    size: 70x100 (stored as 100x70)\n",
                             "    conversion: yes\n",
                             "    rotation: 270\xC2\xB0 anticlockwise\n", "    colour: ICC profile of 548 bytes (prof)\n", "    tiles: 12 of 32x32\n",
                             "    size: 28x40 (stored as 40x28)\n", "  EXIF: 24 bytes\n", "  items: 15\n", "    1 grid 100x70, dimg -> 2 3 4 5 6 7 8 9 10 11 12 13\n"})
        EXPECT_THAT(result.out, HasSubstr(line));
    // These references point from the thumbnail and the EXIF item to the picture, while `dimg`
    // above points from the grid to its tiles.
    EXPECT_THAT(result.out, HasSubstr("thmb -> 1"));
    EXPECT_THAT(result.out, HasSubstr("Exif, cdsc -> 1"));
}

TEST_F(Tool, InfoSaysWhetherAndWhyTheImageConverts)
{
    ImageFileOptions deep;
    deep.format = PixelFormat::YUV420P10LE;
    deep.width = 32;
    deep.height = 16;
    MakeImageFile(deep).writer.Write(scratch / "deep.heic");
    // A copy of `deep`, so it keeps the 32x16 size. It adds 4:2:2 sampling and other brands and
    // drops the reference box, and the strict rules then turn it down as not HEVC although its
    // codec is unchanged.
    ImageFileOptions camera = deep;
    camera.format = PixelFormat::YUV422P10LE;
    camera.iref = false;
    camera.majorBrand = "heix";
    camera.compatibleBrands = {"mif1", "heix"};
    MakeImageFile(camera).writer.Write(scratch / "camera.heic");
    ImageFileOptions cropped;
    cropped.width = 32;
    cropped.height = 16;
    // The crop to 31x15 has offsets of -1/2, which puts its corner at 0,0: 15.5 - 0.5 - 15 across
    // and 7.5 - 0.5 - 7 down. The quarter turn makes it 15x31. Under --strict the size is 16x32,
    // so there the turn counts and the crop does not.
    cropped.transforms = {CLAPBox(31, 1, 15, 1, -1, 2, -1, 2), IROTBox(1), IMIRBox(0)};
    MakeImageFile(cropped).writer.Write(scratch / "cropped.heic");
    MakeAV1File(32, 16).writer.Write(scratch / "av1.heic");
    // Taken from `deep` for its size alone: the format is replaced by 8-bit 4:4:4, and the alpha
    // picture becomes item 2.
    ImageFileOptions alpha = deep;
    alpha.format = PixelFormat::YUV444P;
    alpha.alpha = true;
    MakeImageFile(alpha).writer.Write(scratch / "alpha.heic");
    MakeOverlayFile().writer.Write(scratch / "overlay.heic");

    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    };
    // Where one string holds several lines, they must follow one another in the output, which
    // fixes their order as well as their text.
    const Case cases[] = {
        {{"info", scratch / "deep.heic"}, {"  primary item: 1 (hvc1)\n    size: 32x16\n    conversion: yes\n    format: 10-bit 4:2:0\n    alpha: none\n"}},
        {{"info", scratch / "alpha.heic"}, {"    format: 8-bit 4:4:4\n    alpha: item 2\n", "    2 hvc1 32x16, auxl -> 1\n"}},
        {{"info", "--strict", scratch / "deep.heic"}, {"    conversion: no (10-bit pictures need the wider mode)\n"}},
        {{"info", scratch / "camera.heic"}, {"  brands: major heix, compatible mif1 heix\n", "    conversion: yes\n    format: 10-bit 4:2:2\n"}},
        {{"info", "--strict", scratch / "camera.heic"}, {"  brands: major heix, compatible mif1 heix\n", "    conversion: no (File is not HEVC encoded)\n"}},
        {{"info", scratch / "cropped.heic"}, {"    size: 15x31 (stored as 32x16)\n", "    rotation: 90\xC2\xB0 anticlockwise\n"}},
        {{"info", "--strict", scratch / "cropped.heic"}, {"    size: 16x32 (stored as 32x16)\n    conversion: yes\n"}},
        {{"info", scratch / "av1.heic"}, {"  brands: major avif, compatible mif1 miaf avif\n  primary item: 1 (av01)\n",
                                           "    conversion: yes\n    format: AV1, 8-bit 4:2:0\n"}},
        {{"info", "--strict", scratch / "av1.heic"}, {"    conversion: no (File is not HEVC encoded)\n"}},
        {{"info", scratch / "overlay.heic"}, {"  primary item: 1 (iovl)\n    size: 96x64\n    conversion: yes\n",
                                               "    layers: 2 on a fill of RGBA 65535 32768 0 65535 (of 65535)\n", "    1 iovl 96x64, dimg -> 2 3\n"}},
        {{"info", "--strict", scratch / "overlay.heic"}, {"    conversion: no (Overlay images need the wider mode)\n"}},
    };
    for (const Case& c : cases)
    {
        const Result result = RunTool(scratch, c.arguments);
        // Info succeeds even when the answer is that the picture does not convert. A refusal is
        // part of the description and not a failure of the command.
        EXPECT_EQ(result.status, 0) << c.arguments.back();
        EXPECT_EQ(result.err, "");
        for (const std::string& line : c.lines)
            EXPECT_THAT(result.out, HasSubstr(line)) << c.arguments[1];
    }
    const Result json = RunTool(scratch, {"info", "--json", "--strict", scratch / "av1.heic"});
    EXPECT_THAT(json.out, HasSubstr("\"conversion\":{\"possible\":false,\"refusal\":\"File is not HEVC encoded\"}"));
    const Result av1JSON = RunTool(scratch, {"info", "--json", scratch / "av1.heic"});
    // The JSON gives the sampling as a number: 1 here where the text form says 4:2:0, and 3 for
    // the alpha file where it says 4:4:4.
    EXPECT_THAT(av1JSON.out, HasSubstr("\"conversion\":{\"possible\":true},\"codec\":\"AV1\",\"format\":{\"chromaFormat\":1,\"lumaBitDepth\":8"));
    const Result overlayJSON = RunTool(scratch, {"info", "--json", scratch / "overlay.heic"});
    EXPECT_THAT(overlayJSON.out, HasSubstr("\"overlay\":{\"fillRGBA\":[65535,32768,0,65535],\"layers\":[{\"id\":2,\"x\":0,\"y\":0},{\"id\":3,\"x\":40,\"y\":24}]}"));
    const Result alphaJSON = RunTool(scratch, {"info", "--json", scratch / "alpha.heic"});
    EXPECT_THAT(alphaJSON.out, HasSubstr("\"format\":{\"chromaFormat\":3,\"lumaBitDepth\":8,\"chromaBitDepth\":8},\"alpha\":2"));
}

TEST_F(Tool, WarnsWithoutVerboseWhenAnEXIFBlockIsTrimmed)
{
    ImageFixture fixture = SingleImage(64, 48);
    fixture.Rotate(3);
    EXIFSpec spec;
    // A JPEG segment's length field has 16 bits and can say 65535 at most, so a block with a
    // 70000-byte thumbnail cannot fit in one segment.
    spec.thumbnailSize = 70000;
    AddExif(fixture, EXIFItemData(spec));
    fixture.writer.Write(scratch / "big.heic");

    const Result jpeg = RunTool(scratch, {"convert", scratch / "big.heic", scratch / "big.jpg"});
    EXPECT_EQ(jpeg.status, 0);
    // The size comes from the block that the fixture builds, so the check still holds if the spec
    // gains other fields.
    EXPECT_THAT(jpeg.err, HasSubstr("big.heic: Warning: EXIF data of " + std::to_string(EXIFBlock(spec).size()) + " bytes is trimmed to"));
    const Bytes file = ReadFileBytes(scratch / "big.jpg");
    EXPECT_EQ(DecodeJPEG(file).width, 48u);
    const EXIFFacts facts = ReadEXIFFacts(ExtractEXIFBlock(ListJPEGSegments(file)));
    // The pixels were already turned, so the orientation must now read 1. The 3 of the fixture's
    // rotation must not reach a viewer, which would turn the picture again. The camera model shows
    // that trimming kept the other fields.
    EXPECT_EQ(facts.orientation, 1);
    EXPECT_EQ(facts.model, spec.model);

    // PNG's eXIf holds it whole: nothing to warn of.
    const Result png = RunTool(scratch, {"convert", scratch / "big.heic", scratch / "big.png"});
    EXPECT_EQ(png.status, 0);
    EXPECT_EQ(png.err, "");

    // The documented behaviour leaves keepEXIF's block out, and says so too.
    const Result strict = RunTool(scratch, {"convert", "--strict", "--keep-exif", scratch / "big.heic", scratch / "strict.jpg"});
    EXPECT_EQ(strict.status, 0);
    EXPECT_THAT(strict.err, HasSubstr("is too large for a JPEG segment and is left out"));
    EXPECT_TRUE(ExtractEXIFBlock(ListJPEGSegments(ReadFileBytes(scratch / "strict.jpg"))).empty());
}

// What people look up, from a phone's EXIF block, as exiftool reads it from the same file.
TEST_F(Tool, InfoShowsWhenWhereAndWithWhatAPhotoWasTaken)
{
    // The corpus directory is a string macro set by the build, and the file in it may be absent,
    // so the test skips instead of failing.
    const std::string photo = std::string(TESSALUME_CORPUS_DIR) + "/samsung_gainmap_aux_YCbCr.heic";
    if (!Exists(photo))
        GTEST_SKIP() << "the corpus is not there";
    const Result text = RunTool(scratch, {"info", photo});
    EXPECT_EQ(text.status, 0) << text.err;
    // The four lines must stand together in this order. The text simply has no line for the lens,
    // while the JSON below gives it as null and prints the altitude with six decimals instead of
    // one.
    EXPECT_THAT(text.out, HasSubstr("    taken: 2025:06:02 14:07:50 +03:00\n"
                                    "    camera: samsung Galaxy S25 Ultra\n"
                                    "    GPS: 59.512817 N, 24.834306 E, 45.0 m\n"
                                    "    orientation: 1 (upright as stored)\n"));
    const Result json = RunTool(scratch, {"info", "--json", photo});
    EXPECT_THAT(json.out, HasSubstr("\"photo\":{\"taken\":\"2025:06:02 14:07:50 +03:00\",\"camera\":\"samsung Galaxy S25 Ultra\",\"lens\":null,"
                                    "\"gps\":{\"latitude\":59.512817,\"longitude\":24.834306,\"altitude\":45.000000},"
                                    "\"orientation\":{\"value\":1,\"text\":\"upright as stored\"}}"));
}
