// The tessalume tool on the batches that people run: folders of mixed exports, outputs that
// must not destroy their inputs, interrupted runs, restarts, lists, reports, trees, and info
// on damaged files.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/ImageDecoding.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"
#include "ToolRunner.hpp"

using namespace TessalumeTest;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace
{
    Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

    // Files that sit beside photos in a phone's export, by their content.
    const Bytes jpegBytes = Text("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00 and the rest of a JPEG");
    const Bytes aaeBytes = Text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>adjustmentFormatVersion</key></dict></plist>\n");
    // The explicit lengths, 20 and 8, keep the zero bytes at which a plain literal would end. The
    // first literal is split after \x14 because the "f" of "ftyp" is a hex digit and would be read
    // as part of the escape. Each length equals the box size written in its first four bytes.
    const Bytes movBytes = Text(std::string("\x00\x00\x00\x14" "ftypqt  \x00\x00\x00\x00qt  ", 20) + std::string("\x00\x00\x00\x08" "wide", 8));
    // Sixteen bytes: the 8-byte PNG signature, then the length and type of the IHDR chunk. The
    // length is given for the same reason, the zero bytes inside.
    const Bytes pngBytes = Text(std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16));

    // Blank lines are kept and a last line without a newline counts, so "a\n\nb" gives "a", "" and
    // "b", while an empty text gives no lines. Tests use the size of the result to count messages.
    std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::string line;
        for (const char c : text)
        {
            if (c == '\n')
            {
                lines.push_back(line);
                line.clear();
            }
            else
                line += c;
        }
        if (!line.empty())
            lines.push_back(line);
        return lines;
    }

    // A missing file reads as empty text rather than as an error. The tests that poll a report or
    // an error stream while the tool runs rely on this, as the file may not exist yet.
    std::string ReadText(const std::string& path)
    {
        if (!Exists(path))
            return {};
        const Bytes bytes = ReadFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }

    // One line of a --report file, its members read with a pattern each (the tool writes
    // them flat, strings escaped).
    struct ReportLine
    {
        std::string input, output, status, message;
        // Stays at -1 when the line has no number for the seconds, so a check for at least 0 also
        // proves that the member was there.
        double seconds = -1;
    };

    std::vector<ReportLine> ReadReport(const std::string& path)
    {
        std::vector<ReportLine> lines;
        for (const std::string& text : Lines(ReadText(path)))
        {
            // The pattern steps over escaped characters, so a \" inside a value does not end it.
            // The value is returned with its escapes still in place. "<missing>" tells an absent
            // member from one that is there but empty, which matters for the output of ignored
            // inputs.
            const auto member = [&](const std::string& name) {
                std::smatch match;
                return std::regex_search(text, match, std::regex("\"" + name + "\":\"((?:[^\"\\\\]|\\\\.)*)\"")) ? match[1].str() : std::string("<missing>");
            };
            ReportLine line{member("input"), member("output"), member("status"), member("message")};
            // The seconds are a bare number without quotes, so the lambda's pattern would not find
            // them.
            std::smatch match;
            if (std::regex_search(text, match, std::regex("\"seconds\":([0-9.]+)")))
                line.seconds = std::stod(match[1].str());
            // A line cut off while being written would lack its closing brace, so the two checks
            // also show that each line read is whole.
            EXPECT_THAT(text, StartsWith("{"));
            EXPECT_EQ(text.back(), '}');
            lines.push_back(line);
        }
        return lines;
    }

    // A later line for the same input replaces an earlier one. Tests that run the tool twice on
    // one report therefore look at the list itself.
    std::map<std::string, ReportLine> ByInput(const std::vector<ReportLine>& lines)
    {
        std::map<std::string, ReportLine> inputs;
        for (const ReportLine& line : lines)
            inputs[line.input] = line;
        return inputs;
    }

    // Hidden temporary files left anywhere below a directory.
    std::vector<std::string> HiddenFiles(const std::string& directory)
    {
        // The walk is recursive because a mirrored tree could hold temporaries at any depth. Tests
        // compare the result with an empty list, so a failure prints the paths that were left.
        std::vector<std::string> hidden;
        for (const auto& entry : fs::recursive_directory_iterator(directory))
            if (entry.path().filename().string().front() == '.')
                hidden.push_back(entry.path().string());
        return hidden;
    }

    class ToolBatch : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A skip in SetUp also keeps the test's body from running, so the tests need no check
            // of their own for the tool.
            if (ToolPath().empty())
                GTEST_SKIP() << "the tessalume tool is not built";
        }

        // Writes a photo with a rotation, a thumbnail and EXIF data, and returns its pixels as a
        // converter should show them. The stored 64x48 image is turned once, so the upright one is
        // 48x64. Different seeds let a pixel comparison tell several photos apart.
        RGBImage WritePhoto(const std::string& name, std::uint32_t seed = 1)
        {
            ImageFixture fixture = GridImage(64, 48, 32, 32, seed);
            fixture.Rotate(1);
            AddThumbnail(fixture, 32, 24, 1);
            AddExif(fixture, ExifItemData(true));
            // Names may contain directories, such as "photos/2024/summer/beach.heic", and these
            // have to exist before the file is written.
            fs::create_directories(fs::path(scratch / name).parent_path());
            fixture.writer.Write(scratch / name);
            return TurnAnticlockwise(fixture.stored, 1);
        }

        ScratchDirectory scratch;
    };
}

TEST_F(ToolBatch, IgnoresWhatIsNeitherNamedNorIdentifiedAsHEIFInABatch)
{
    // An iPhone export: the photo, its edit sidecar, a live photo's movie, a JPEG, a JPEG
    // named as if it were HEIC, and a movie whose content tells nothing.
    const RGBImage photo = WritePhoto("export/IMG_0001.HEIC");
    WriteFileBytes(scratch / "export/IMG_0001.AAE", aaeBytes);
    WriteFileBytes(scratch / "export/IMG_0001.MOV", movBytes);
    WriteFileBytes(scratch / "export/IMG_0002.JPG", jpegBytes);
    // The name alone makes this an input, although the content is a JPEG. It therefore fails and
    // sets the run's status to 1, where the same bytes under the name IMG_0002.JPG are merely
    // ignored.
    WriteFileBytes(scratch / "export/IMG_0003.HEIC", jpegBytes);
    WriteFileBytes(scratch / "export/IMG_0004.PNG", pngBytes);
    // Sixty-four equal bytes match none of the kinds that the notes name, so this file gets the
    // general note about its name and content.
    WriteFileBytes(scratch / "export/IMG_0005.MOV", Bytes(64, 0x01));
    fs::create_directories(scratch / "export/Edited");
    std::vector<std::string> arguments = {"convert", "-f", "png", "--report", scratch / "report.jsonl"};
    for (const char* name : {"IMG_0001.AAE", "IMG_0001.HEIC", "IMG_0001.MOV", "IMG_0002.JPG", "IMG_0003.HEIC", "IMG_0004.PNG", "IMG_0005.MOV", "Edited"})
        arguments.push_back(scratch / ("export/" + std::string(name)));
    arguments.push_back("-o");
    arguments.push_back(scratch / "out");
    const Result result = RunTool(scratch, arguments);
    EXPECT_EQ(result.status, 1) << result.err;  // IMG_0003.HEIC, named as HEIF, fails
    EXPECT_EQ(DecodePNG(ReadFileBytes(scratch / "out/IMG_0001.png")).pixels, photo.pixels);
    // The photo's output is the only one: neither the failed input nor the ignored ones leave
    // anything in the directory.
    EXPECT_EQ(ScratchDirectory::Count(scratch / "out"), 1u);
    // Each text is checked twice below, as part of a full line on the error stream and as the
    // message in the report, so the two have to agree.
    const std::map<std::string, std::string> notes = {
        {"IMG_0001.AAE", "is an XML document, not a HEIF file"}, {"IMG_0001.MOV", "is a QuickTime movie, not a HEIF file"},
        {"IMG_0002.JPG", "is a JPEG image, not a HEIF file"},    {"IMG_0004.PNG", "is a PNG image, not a HEIF file"},
        {"IMG_0005.MOV", "is not a HEIF file by its name or its content"},
        {"Edited", "is a directory (-r converts what it holds)"},
    };
    const std::map<std::string, ReportLine> report = ByInput(ReadReport(scratch / "report.jsonl"));
    // Eight inputs give eight entries: six ignored, one converted and one failed.
    EXPECT_EQ(report.size(), 8u);
    for (const auto& note : notes)
    {
        const std::string input = scratch / ("export/" + note.first);
        EXPECT_THAT(result.err, HasSubstr("tessalume: " + input + ": ignored: " + note.second + "\n"));
        // Fatal, because the lookups with at() that follow would throw if the input were missing
        // from the report.
        ASSERT_EQ(report.count(input), 1u) << input;
        EXPECT_EQ(report.at(input).status, "ignored");
        EXPECT_EQ(report.at(input).message, note.second);
        EXPECT_EQ(report.at(input).output, "");  // claims no name
    }
    const ReportLine& converted = report.at(scratch / "export/IMG_0001.HEIC");
    EXPECT_EQ(converted.status, "ok");
    EXPECT_EQ(converted.output, scratch / "out/IMG_0001.png");
    EXPECT_EQ(converted.message, "");
    EXPECT_GE(converted.seconds, 0.0);
    EXPECT_EQ(report.at(scratch / "export/IMG_0003.HEIC").status, "failed");
    // A failed input still reports the output name it was meant for, unlike an ignored one, whose
    // output is empty.
    EXPECT_EQ(report.at(scratch / "export/IMG_0003.HEIC").output, scratch / "out/IMG_0003.png");
}

// An unfinished cloud download (no bytes yet) and a damaged copy beside a good photo: in every
// kind of batch each is an input that fails, reported and counted, never left out.
TEST_F(ToolBatch, BrokenPhotosFailInEveryKindOfBatch)
{
    WritePhoto("photos/good.heic");
    // No bytes at all, so only the name can make it an input. It has to end up as failed, not as
    // ignored.
    WriteFileBytes(scratch / "photos/IMG_0104.HEIC", {});
    WriteFileBytes(scratch / "photos/garbage.heic", Text("this was never a photo, only a file named like one\n"));
    WriteFileBytes(scratch / "photos/live.HEIF.tmp", Bytes(40, 0x11));  // neither named nor identified
    WriteFileBytes(scratch / "photos/Video.MOV", Bytes(300, 0x02));
    // With a HEIF brand but another name: identified by its content.
    fs::copy_file(scratch / "photos/good.heic", scratch / "photos/renamed.bin");
    // The list names the same six files as the arguments below, in another order. The results are
    // compared by name, so the order must not matter.
    WriteFileBytes(scratch / "list.txt", Text(scratch / "photos/IMG_0104.HEIC" + "\n" + scratch / "photos/garbage.heic" + "\n" + scratch / "photos/good.heic" +
                                              "\n" + scratch / "photos/Video.MOV" + "\n" + scratch / "photos/renamed.bin" + "\n" +
                                              scratch / "photos/live.HEIF.tmp" + "\n"));
    std::vector<std::string> glob = {"convert"};
    for (const char* name : {"IMG_0104.HEIC", "Video.MOV", "garbage.heic", "good.heic", "live.HEIF.tmp", "renamed.bin"})
        glob.push_back(scratch / ("photos/" + std::string(name)));
    // The same six files reach the tool by walking a directory, as arguments and through a list.
    // One table of expected statuses serves all three, so the ways cannot drift apart in what they
    // ignore.
    const std::vector<std::vector<std::string>> batches = {
        {"convert", "-r", scratch / "photos"},
        glob,
        {"convert", "--files-from", scratch / "list.txt"},
    };
    for (const std::vector<std::string>& batch : batches)
    {
        SCOPED_TRACE(batch[1]);
        // Outputs of the previous round would otherwise satisfy the checks for good.jpg and
        // renamed.jpg at the end of this one.
        fs::remove_all(scratch / "out");
        std::vector<std::string> arguments = batch;
        // The word OUT stands in for the output path, which is not a literal like the others. The
        // report goes to "-", standard output, where it is read from result.out.
        for (const char* word : {"-o", "OUT", "--report", "-"})
            arguments.push_back(word == std::string("OUT") ? scratch / "out" : std::string(word));
        const Result result = RunTool(scratch, arguments);
        EXPECT_EQ(result.status, 1);
        std::map<std::string, std::string> statuses;
        for (const std::string& text : Lines(result.out))
        {
            std::smatch input, status;
            // Fatal, since the matched groups are used right after. Both patterns stop at the
            // first quote, which is enough for the plain names in this test.
            ASSERT_TRUE(std::regex_search(text, input, std::regex("\"input\":\"([^\"]*)\"")));
            ASSERT_TRUE(std::regex_search(text, status, std::regex("\"status\":\"([^\"]*)\"")));
            statuses[fs::path(input[1].str()).filename().string()] = status[1].str();
        }
        EXPECT_EQ(statuses, (std::map<std::string, std::string>{{"IMG_0104.HEIC", "failed"},
                                                               {"garbage.heic", "failed"},
                                                               {"good.heic", "ok"},
                                                               {"renamed.bin", "ok"},
                                                               {"Video.MOV", "ignored"},
                                                               {"live.HEIF.tmp", "ignored"}}));
        // The reason after the path is left open here; what counts is that each broken photo gets
        // a message of its own.
        EXPECT_THAT(result.err, HasSubstr("tessalume: " + scratch / "photos/IMG_0104.HEIC" + ": "));
        EXPECT_THAT(result.err, HasSubstr("tessalume: " + scratch / "photos/garbage.heic" + ": "));
        EXPECT_THAT(result.err, HasSubstr("tessalume: " + scratch / "photos/Video.MOV" + ": ignored: is not a HEIF file by its name or its content\n"));
        EXPECT_TRUE(Exists(scratch / "out/good.jpg"));
        EXPECT_TRUE(Exists(scratch / "out/renamed.jpg"));
    }
    // A single named input is always an input, whatever its name.
    const Result single = RunTool(scratch, {"convert", scratch / "photos/Video.MOV", scratch / "v.jpg"});
    // This is the same Video.MOV that the batches above ignored. Named alone it is attempted, and
    // its failure shows in the status instead of passing as a note.
    EXPECT_EQ(single.status, 1);
    EXPECT_THAT(single.err, Not(HasSubstr("ignored")));
    // A missing file in a list cannot be looked into: it fails, and says so.
    const Result missing = RunTool(scratch, {"convert", scratch / "photos/good.heic", scratch / "photos/gone.mov", "-o", scratch / "out2"});
    EXPECT_EQ(missing.status, 1);
    // The name gone.mov is not a HEIF name, and with no content to look at the file could be
    // mistaken for one to ignore. It has to count as a failure beside the good photo.
    EXPECT_THAT(missing.err, HasSubstr("tessalume: " + scratch / "photos/gone.mov" + ": "));
    EXPECT_THAT(missing.err, Not(HasSubstr("ignored")));
}

TEST_F(ToolBatch, ASingleInputThatIsNoHEIFFileFailsAndSaysWhatItIs)
{
    // The library's message stays; the tool says what the file is beside it.
    struct Case
    {
        const char* name;
        Bytes bytes;
        // The library's own message, expected with --strict; the kind below is the tool's finding,
        // expected both with and without it.
        const char* message;
        const char* kind;
    };
    const char* const invalid = "File is not a valid HEIC file";
    const Case cases[] = {
        {"renamed.heic", jpegBytes, invalid, "a JPEG image"},
        {"IMG_0001.AAE", aaeBytes, invalid, "an XML document"},
        {"IMG_0001.MOV", movBytes, "META box is missing", "a QuickTime movie"},
        {"picture.heic", pngBytes, invalid, "a PNG image"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteFileBytes(scratch / c.name, c.bytes);
        // The two wordings differ in what leads. For picture.heic the default ends in "not a HEIF
        // file: is a PNG image", while --strict gives "File is not a valid HEIC file (is a PNG
        // image, not a HEIF file)".
        const std::string expected = "tessalume: " + scratch / c.name + ": not a HEIF file: is " + c.kind + "\n";
        const std::string strict = "tessalume: " + scratch / c.name + ": " + c.message + " (is " + c.kind + ", not a HEIF file)\n";
        for (const char* command : {"convert", "thumbnail", "info"})
        {
            std::vector<std::string> arguments = {command, scratch / c.name};
            if (command != std::string("info"))
                arguments.push_back(scratch / "out.jpg");
            const Result result = RunTool(scratch, arguments);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, expected);
            // Inserted after the command word and before the input, so the same argument list
            // serves both runs.
            arguments.insert(arguments.begin() + 1, "--strict");
            const Result library = RunTool(scratch, arguments);
            EXPECT_EQ(library.status, 1);
            EXPECT_EQ(library.err, strict);
        }
        EXPECT_FALSE(Exists(scratch / "out.jpg"));
    }
}

TEST_F(ToolBatch, RefusesAnOutputThatIsItsOwnInput)
{
    WritePhoto("a.heic");
    const Bytes original = ReadFileBytes(scratch / "a.heic");
    // The target of a symbolic link is resolved from the link's own directory, hence the bare name
    // here and "../a.heic" for the link in sub.
    ASSERT_EQ(symlink("a.heic", (scratch / "link.jpg").c_str()), 0);
    // A hard link has no target to follow: it is a second name of the same file. Comparing
    // resolved paths would not find it, only comparing the files themselves.
    ASSERT_EQ(link((scratch / "a.heic").c_str(), (scratch / "hard.jpg").c_str()), 0);
    ASSERT_EQ(mkdir((scratch / "sub").c_str(), 0755), 0);
    // The name a.jpg is the one that converting a.heic into sub would use, so the clash appears
    // only after the tool has built the output's name.
    ASSERT_EQ(symlink("../a.heic", (scratch / "sub/a.jpg").c_str()), 0);
    struct Case
    {
        std::vector<std::string> arguments;
        std::string output;
    };
    // The cases that write to a.heic give the format with -f, because that name does not stand for
    // JPEG or PNG. They cover the plain same path, both kinds of link, the thumbnail command and
    // an output directory.
    const Case cases[] = {
        {{"convert", "-f", "jpeg", scratch / "a.heic", scratch / "a.heic"}, scratch / "a.heic"},
        {{"convert", scratch / "a.heic", scratch / "link.jpg"}, scratch / "link.jpg"},
        {{"convert", scratch / "a.heic", scratch / "hard.jpg"}, scratch / "hard.jpg"},
        {{"thumbnail", "-f", "png", scratch / "a.heic", scratch / "a.heic"}, scratch / "a.heic"},
        // In a directory whose name for it leads back to the input.
        {{"convert", scratch / "a.heic", "-o", scratch / "sub"}, scratch / "sub/a.jpg"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output);
        const Result result = RunTool(scratch, c.arguments);
        EXPECT_EQ(result.status, 1);
        // Finds the input among the arguments: it is the last but one, or the third from the end
        // when "-o" precedes a directory. For {"convert", a.heic, "-o", sub} that is 4 - 3 = 1,
        // and for {"convert", a.heic, link.jpg} it is 3 - 2 = 1.
        EXPECT_EQ(result.err, "tessalume: " + c.arguments[c.arguments.size() - (c.arguments[c.arguments.size() - 2] == "-o" ? 3 : 2)] + ": output " + c.output +
                                  " is the input itself, which would be lost\n");
        EXPECT_EQ(ReadFileBytes(scratch / "a.heic"), original);
    }
    // The directory holds just what the test put there, so the refusals left no temporary files
    // beside the input.
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"a.heic", "link.jpg", "hard.jpg", "sub"}));
}

TEST_F(ToolBatch, ThumbnailsHaveNamesOfTheirOwnAndAreMadeWhereNoneIsStored)
{
    WritePhoto("IMG_0001.HEIC");
    // A larger photo without a thumbnail: one is scaled down from it, longer side 320.
    ImageFixture bare = SingleImage(640, 400);
    bare.writer.Write(scratch / "IMG_0002.HEIC");
    const Result converted = RunTool(scratch, {"convert", scratch / "IMG_0001.HEIC", scratch / "IMG_0002.HEIC", "-o", scratch / "out"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // The thumbnails go into the directory that already holds the photos' conversions. Without the
    // ".thumb" in their names they would take the same names, and the count below would be 2
    // instead of 4.
    const Result thumbnails = RunTool(scratch, {"thumbnail", scratch / "IMG_0001.HEIC", scratch / "IMG_0002.HEIC", "-o", scratch / "out"});
    ASSERT_EQ(thumbnails.status, 0) << thumbnails.err;
    EXPECT_EQ(scratch.Entries().count("out"), 1u);
    EXPECT_EQ(ScratchDirectory::Count(scratch / "out"), 4u);
    EXPECT_EQ(DecodeJPEG(ReadFileBytes(scratch / "out/IMG_0001.jpg")).width, 48u);  // the photo, not replaced
    // The stored thumbnail is 32x24 and is turned with its photo, so its upright width is 24, just
    // as the photo's is 48.
    EXPECT_EQ(DecodeJPEG(ReadFileBytes(scratch / "out/IMG_0001.thumb.jpg")).width, 24u);
    const DecodedJPEG made = DecodeJPEG(ReadFileBytes(scratch / "out/IMG_0002.thumb.jpg"));
    // The longer side goes from 640 to 320, a half, which takes the height from 400 to 200.
    EXPECT_EQ(made.width, 320u);
    EXPECT_EQ(made.height, 200u);

    // --strict keeps the library's behaviour: no thumbnail, no output.
    const Result strict = RunTool(scratch, {"thumbnail", "--strict", scratch / "IMG_0002.HEIC", scratch / "strict.jpg"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_THAT(strict.err, HasSubstr("Bad item ID (the file has no thumbnail)"));
    EXPECT_FALSE(Exists(scratch / "strict.jpg"));
}

TEST_F(ToolBatch, RecursiveMirrorsTheTreeAndTakesOnlyHEIFFiles)
{
    // Three different seeds: if two outputs changed places in the mirrored tree, the pixel
    // comparisons would fail, not just the names.
    const RGBImage top = WritePhoto("photos/top.HEIC", 1);
    const RGBImage deep = WritePhoto("photos/2024/summer/beach.heic", 2);
    const RGBImage other = WritePhoto("photos/2023/x.heif", 3);
    WriteFileBytes(scratch / "photos/2024/summer/beach.AAE", aaeBytes);
    WriteFileBytes(scratch / "photos/2024/notes.txt", Text("nothing to convert in here at all\n"));
    WriteFileBytes(scratch / "photos/2023/old.jpg", jpegBytes);
    const Result result = RunTool(scratch, {"convert", "-r", "-f", "png", scratch / "photos", "-o", scratch / "out", "--report", scratch / "r.jsonl"});
    // Ignored files do not count as failures, so the status is 0 although three files were passed
    // over.
    ASSERT_EQ(result.status, 0) << result.err;
    // What is not HEIF is passed over with a note, a line each.
    EXPECT_EQ(Lines(result.err).size(), 3u) << result.err;
    EXPECT_THAT(result.err, HasSubstr("tessalume: " + scratch / "photos/2023/old.jpg" + ": ignored: is a JPEG image, not a HEIF file\n"));
    EXPECT_THAT(result.err, HasSubstr("tessalume: " + scratch / "photos/2024/notes.txt" + ": ignored: is a text file, not a HEIF file\n"));
    EXPECT_THAT(result.err, HasSubstr("tessalume: " + scratch / "photos/2024/summer/beach.AAE" + ": ignored: is an XML document, not a HEIF file\n"));
    EXPECT_EQ(DecodePNG(ReadFileBytes(scratch / "out/top.png")).pixels, top.pixels);
    EXPECT_EQ(DecodePNG(ReadFileBytes(scratch / "out/2024/summer/beach.png")).pixels, deep.pixels);
    EXPECT_EQ(DecodePNG(ReadFileBytes(scratch / "out/2023/x.png")).pixels, other.pixels);
    // Gathers the regular files by their path below the output directory, leaving the directories
    // out. Comparing the whole set shows that nothing was written for the ignored files.
    std::set<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(scratch / "out"))
        if (entry.is_regular_file())
            written.insert(entry.path().lexically_relative(scratch / "out").string());
    EXPECT_EQ(written, (std::set<std::string>{"top.png", "2024/summer/beach.png", "2023/x.png"}));
    // Three converted and three ignored: files passed over during the walk get a report line as
    // well.
    EXPECT_EQ(ReadReport(scratch / "r.jsonl").size(), 6u);

    // -r and --files-from need a directory to write into.
    EXPECT_EQ(RunTool(scratch, {"convert", "-r", scratch / "photos", scratch / "x.jpg"}).status, 2);
}

TEST_F(ToolBatch, SkipExistingLeavesOutputsAloneAndReportsThemSkipped)
{
    WritePhoto("a.heic", 1);
    const RGBImage b = WritePhoto("b.heic", 2);
    ASSERT_EQ(mkdir((scratch / "out").c_str(), 0755), 0);
    // Text instead of an image, so any rewriting of the output would be noticed, even by a
    // conversion that gives the right picture.
    WriteFileBytes(scratch / "out/a.png", Text("an earlier output"));
    const Result result = RunTool(scratch, {"convert", "--skip-existing", "-f", "png", scratch / "a.heic", scratch / "b.heic", "-o", scratch / "out",
                                            "--report", scratch / "r.jsonl"});
    EXPECT_EQ(result.status, 0);
    // Without -v a skip is not mentioned on the error stream; it shows in the report alone. The
    // second run, with -v, prints it.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadText(scratch / "out/a.png"), "an earlier output");
    EXPECT_EQ(DecodePNG(ReadFileBytes(scratch / "out/b.png")).pixels, b.pixels);
    const std::map<std::string, ReportLine> report = ByInput(ReadReport(scratch / "r.jsonl"));
    EXPECT_EQ(report.at(scratch / "a.heic").status, "skipped");
    // The message names the output that was found, so the report tells why the input was passed
    // over.
    EXPECT_EQ(report.at(scratch / "a.heic").message, "output " + scratch / "out/a.png" + " exists");
    EXPECT_EQ(report.at(scratch / "b.heic").status, "ok");

    // A second run appends to the report: every input skipped now.
    const Result again = RunTool(scratch, {"convert", "--skip-existing", "-v", "-f", "png", scratch / "a.heic", scratch / "b.heic", "-o", scratch / "out",
                                           "--report", scratch / "r.jsonl"});
    EXPECT_EQ(again.status, 0);
    EXPECT_THAT(again.err, HasSubstr("tessalume: " + scratch / "b.heic" + ": skipped: output " + scratch / "out/b.png" + " exists\n"));
    const std::vector<ReportLine> lines = ReadReport(scratch / "r.jsonl");
    // Two lines from the first run and two from the second, in that order. The entries at 2 and 3
    // therefore belong to the second run, which finds b.png in place as well.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].status, "skipped");
    EXPECT_EQ(lines[3].status, "skipped");
}

TEST_F(ToolBatch, FilesFromReadsOnePathALineFromAFileOrStandardInput)
{
    WritePhoto("a.heic", 1);
    WritePhoto("dir with spaces/b.heic", 2);
    // The blank line and the carriage return before the last newline must not become part of the
    // input list: two inputs are expected, and the second path has to be found without a trailing
    // "\r". Spaces within a path are kept.
    WriteFileBytes(scratch / "list.txt", Text(scratch / "a.heic" + "\n\n" + scratch / "dir with spaces/b.heic" + "\r\n"));
    for (const bool standardInput : {false, true})
    {
        SCOPED_TRACE(standardInput ? "standard input" : "file");
        // Each round has its own directory, so the count of two cannot be met by files of the
        // other round.
        const std::string out = scratch / (standardInput ? "out-stdin" : "out-file");
        // The list is the third argument of RunTool when it is to be fed to the tool as standard
        // input, which "--files-from -" then reads.
        const Result result = standardInput ? RunTool(scratch, {"convert", "--files-from", "-", "-o", out}, scratch / "list.txt")
                                            : RunTool(scratch, {"convert", "--files-from", scratch / "list.txt", "-o", out});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(Exists(out + "/a.jpg"));
        EXPECT_TRUE(Exists(out + "/b.jpg"));
        EXPECT_EQ(ScratchDirectory::Count(out), 2u);
    }
    // With -r, files of one name in different directories keep their places.
    WritePhoto("x/same.heic", 3);
    WritePhoto("y/same.heic", 4);
    // The second path starts with "./", which must not show in the mirrored tree: the output is
    // expected at y/same.jpg.
    WriteFileBytes(scratch / "tree.txt", Text("x/same.heic\n./y/same.heic\n"));
    const RunningTool inScratch = [&] {
        // The list is relative to the directory the tool runs in.
        const std::string cwd = fs::current_path().string();
        // The current directory belongs to the whole test process, so it is changed just around
        // the start of the tool, which inherits it. It is put back before the wait, because the
        // running tool keeps its own.
        fs::current_path(scratch.Path());
        const RunningTool running = StartTool(scratch, {"convert", "-r", "--files-from", "tree.txt", "-o", "mirrored"});
        fs::current_path(cwd);
        return running;
    }();
    const Result tree = WaitForTool(inScratch);
    EXPECT_EQ(tree.status, 0) << tree.err;
    EXPECT_TRUE(Exists(scratch / "mirrored/x/same.jpg"));
    EXPECT_TRUE(Exists(scratch / "mirrored/y/same.jpg"));
    const Result flat = RunTool(scratch, {"convert", "--files-from", scratch / "tree.txt", "-o", scratch / "flat"});
    EXPECT_EQ(flat.status, 1);  // without -r both would be flat/same.jpg
    EXPECT_THAT(flat.err, HasSubstr("would also be written from"));

    // A list that cannot be read gives status 1, a failure of the run, whereas the empty list
    // below gives 2, the status for bad usage.
    const Result missing = RunTool(scratch, {"convert", "--files-from", scratch / "nolist.txt", "-o", scratch / "o"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("cannot read the list of inputs: No such file or directory"));
    // A list with nothing in it is bad usage.
    WriteFileBytes(scratch / "empty.txt", {});
    EXPECT_EQ(RunTool(scratch, {"convert", "--files-from", scratch / "empty.txt", "-o", scratch / "o"}).status, 2);
}

TEST_F(ToolBatch, InterruptedRunsLeaveOnlyCompleteOutputsAndSaySo)
{
    // Enough work that the signal comes while files are still being converted.
    WritePhoto("photo.heic");
    const Bytes photo = ReadFileBytes(scratch / "photo.heic");
    ImageFixture large = GridImage(512, 384, 128, 128);
    large.writer.Write(scratch / "large.heic");
    const Bytes largeBytes = ReadFileBytes(scratch / "large.heic");
    std::vector<std::string> inputs;
    // Large and small photos alternate, the even numbers being large, so that files finish at
    // different times and the signal meets conversions at various points.
    for (int i = 0; i < 120; ++i)
    {
        const std::string name = scratch / ("in/p" + std::to_string(i) + ".heic");
        fs::create_directories(scratch / "in");
        WriteFileBytes(name, i % 2 == 0 ? largeBytes : photo);
        inputs.push_back(name);
    }
    struct Case
    {
        int signal;
        int status;
        const char* name;
    };
    // The statuses follow the shell's convention of 128 plus the signal's number: 128 + 2 = 130
    // for SIGINT and 128 + 15 = 143 for SIGTERM.
    for (const Case c : {Case{SIGINT, 130, "SIGINT"}, Case{SIGTERM, 143, "SIGTERM"}})
    {
        SCOPED_TRACE(c.name);
        // Output directory and report are named after the signal. Reports are appended to, and the
        // comparison of report and directory at the end holds only if both start out empty.
        const std::string out = scratch / ("out-" + std::string(c.name));
        const std::string reportPath = out + ".jsonl";
        std::vector<std::string> arguments = {"convert", "-f", "png", "-j", "3", "-t", "2", "--report", reportPath, "-o", out};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        const RunningTool running = StartTool(scratch, arguments);
        // Signalled once the first file is done, while the others are under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The report does not exist at first and reads as empty until a file is finished. After 60
        // seconds the loop gives up, so a tool that never reports makes the test fail rather than
        // hang.
        while (ReadText(reportPath).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        kill(running.pid, c.signal);
        const Result result = WaitForTool(running);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_THAT(result.err, HasSubstr(std::string("tessalume: interrupted by ") + c.name + ": "));
        // The number before "of 120" is left open, since it depends on how far the run came before
        // the signal.
        EXPECT_THAT(result.err, HasSubstr(" of 120 files converted into " + out));
        // An interrupted conversion must also remove the hidden temporary it was writing to.
        EXPECT_EQ(HiddenFiles(out), std::vector<std::string>());
        // What is there is whole, and the report says ok of exactly those.
        const std::vector<ReportLine> report = ReadReport(reportPath);
        std::set<std::string> ok;
        for (const ReportLine& line : report)
        {
            // Inputs that were under way when the signal came are reported as failed with the
            // message "Interrupted". No other failure is accepted, as all the inputs are good.
            EXPECT_THAT(line.status, ::testing::AnyOf("ok", "failed"));
            if (line.status == "ok")
                ok.insert(line.output);
            else
                EXPECT_EQ(line.message, "Interrupted");
        }
        std::set<std::string> present;
        for (const auto& entry : fs::directory_iterator(out))
        {
            present.insert(entry.path().string());
            // Decoding the file is what shows that it is complete; a PNG cut short would have a
            // name and a size too.
            const DecodedPNG png = DecodePNG(ReadFileBytes(entry.path().string()));
            EXPECT_GT(png.width, 0u) << entry.path();
        }
        // Equal sets work in both directions: no output without an "ok" line, and no "ok" line
        // without its output. The paths are compared as text, so both sides are built from the
        // same spelling of the directory.
        EXPECT_EQ(present, ok);
        // Shows that the signal really ended the run early. If all 120 files were converted, the
        // checks above would say nothing about interruption.
        EXPECT_LT(present.size(), inputs.size());
    }
}

TEST_F(ToolBatch, OptionsBeforeTheCommandAndHelpForEachCommand)
{
    WritePhoto("a.heic");
    // The name a.out tells no format, so the PNG can only come from the -f that stands before the
    // command. The -q has no effect on PNG, which is worth a warning but not a failure.
    const Result before = RunTool(scratch, {"-q", "80", "-f", "png", "convert", scratch / "a.heic", scratch / "a.out"});
    EXPECT_EQ(before.status, 0) << before.err;
    // A PNG starts with its IHDR chunk, so this identifies the format without relying on the
    // file's name.
    EXPECT_EQ(PNGChunkTypes(ReadFileBytes(scratch / "a.out")).front(), "IHDR");
    EXPECT_THAT(before.err, HasSubstr("warning: -q applies to JPEG or WebP only"));

    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> says;
        std::vector<std::string> saysNot;
    };
    // Help for one command is reached by an option after it, an option before it or the word
    // "help". The texts that must be absent show that it is limited to that command: the help for
    // convert does not list the usage of info.
    const Case cases[] = {
        {{"convert", "--help"}, {"tessalume convert [options] INPUT OUTPUT", "--keep-exif", "--skip-existing", "--report FILE"}, {"tessalume info"}},
        {{"--help", "convert"}, {"tessalume convert [options] INPUT OUTPUT", "--keep-exif"}, {}},
        {{"help", "thumbnail"}, {"tessalume thumbnail [options]", "IMG_0001.thumb.jpg"}, {"--keep-exif"}},
        {{"info", "-h"}, {"tessalume info [options] INPUT...", "--json"}, {"--quality"}},
        {{"--help"}, {"Usage:", "COMMAND --help"}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments.front());
        const Result result = RunTool(scratch, c.arguments);
        EXPECT_EQ(result.status, 0);
        // Help that was asked for goes to standard output with status 0, so the error stream has
        // to stay empty.
        EXPECT_EQ(result.err, "");
        for (const std::string& text : c.says)
            EXPECT_THAT(result.out, HasSubstr(text));
        for (const std::string& text : c.saysNot)
            EXPECT_THAT(result.out, Not(HasSubstr(text)));
    }
}

TEST_F(ToolBatch, VerboseAndWarnings)
{
    WritePhoto("a.heic");
    const Result verbose = RunTool(scratch, {"convert", "-v", scratch / "a.heic", scratch / "a.jpg"});
    EXPECT_EQ(verbose.status, 0);
    // The path is used inside a pattern, so its special characters are escaped first: "a.heic"
    // becomes "a\.heic". In the replacement, $& is the matched character, with a backslash put
    // before it. As regex_match has to cover the whole text, this also proves that -v prints a
    // single line.
    EXPECT_TRUE(std::regex_match(verbose.err, std::regex(std::regex_replace(scratch / "a.heic", std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                                                             ": [0-9.]+ kB -> .*/a\\.jpg in [0-9.]+ s\n")))
        << verbose.err;
    EXPECT_THAT(verbose.err, Not(HasSubstr("Image size is")));  // the library's lines want -vv

    const Result contradicting = RunTool(scratch, {"convert", "-f", "png", scratch / "a.heic", scratch / "b.jpg"});
    EXPECT_EQ(contradicting.status, 0);
    // The option wins over the name, with a warning. The chunk check that follows confirms that
    // the file named .jpg really holds a PNG.
    EXPECT_EQ(contradicting.err, "tessalume: warning: -f png writes PNG into " + scratch / "b.jpg" + ", whose name says JPEG\n");
    EXPECT_EQ(PNGChunkTypes(ReadFileBytes(scratch / "b.jpg")).front(), "IHDR");
}

TEST_F(ToolBatch, AnOutputDirectoryThatCannotBeMadeIsReportedOnceUpFront)
{
    WritePhoto("a.heic", 1);
    WritePhoto("b.heic", 2);
    WriteFileBytes(scratch / "file", Text("in the way"));
    // Two ways to be blocked: the path itself is a regular file, or one of its parents is.
    for (const std::string& directory : {scratch / "file", scratch / "file/below"})
    {
        const Result result = RunTool(scratch, {"convert", scratch / "a.heic", scratch / "b.heic", "-o", directory, "--report", scratch / "r.jsonl"});
        EXPECT_EQ(result.status, 1);
        // One line for two inputs: the directory is tried before the conversions, so the message
        // is not repeated for each of them.
        EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
        EXPECT_THAT(result.err, StartsWith("tessalume: " + directory + ": cannot create the output directory"));
        EXPECT_FALSE(Exists(scratch / "r.jsonl"));  // nothing was started
    }
}

TEST_F(ToolBatch, InfoShowsWhatItCanOfAFileWhoseExifItemIsTruncated)
{
    ImageFixture fixture = GridImage(64, 48, 32, 32);
    const std::uint32_t exif = AddExif(fixture, ExifItemData(true, Bytes(200, 0x55)));
    // Building through a layout records where each item's data went in the file, which the cut
    // below needs to know.
    BuiltLayout layout;
    Bytes bytes = fixture.writer.Build(layout);
    // The Exif item's data is the last in the file: cut it short.
    const auto piece = layout.pieces.at(exif).front();
    // Each piece is an offset and a length. The Exif data has to end exactly at the end of the
    // file, or the cut would damage something else. The 200 filler bytes given above leave room
    // for the 100 removed.
    ASSERT_EQ(piece.first + piece.second, bytes.size());
    bytes.resize(bytes.size() - 100);
    WriteFileBytes(scratch / "cut.heic", bytes);

    // Converting needs no EXIF data and works.
    EXPECT_EQ(RunTool(scratch, {"convert", scratch / "cut.heic", scratch / "cut.jpg"}).status, 0);

    const Result text = RunTool(scratch, {"info", scratch / "cut.heic"});
    // An unreadable EXIF item is reported within the description and does not make the file a
    // failure.
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("  primary item: 1 (grid)\n    size: 64x48\n"));
    // Two columns of 32 cover the width of 64, and two rows cover the height of 48 with the second
    // one cut: 2 * 2 = 4 tiles.
    EXPECT_THAT(text.out, HasSubstr("    tiles: 4 of 32x32\n"));
    // The item's number comes from AddExif, while the reason in the parentheses is left open. The
    // pattern requires just that there is one.
    EXPECT_TRUE(std::regex_search(text.out, std::regex("\n  EXIF: item " + std::to_string(exif) + " cannot be read \\([^)]+\\)\n")));
    EXPECT_THAT(text.out, HasSubstr(std::to_string(exif) + " Exif, cdsc -> 1\n"));

    const Result json = RunTool(scratch, {"info", "--json", scratch / "cut.heic"});
    EXPECT_EQ(json.status, 0);
    ASSERT_EQ(Lines(json.out).size(), 1u);
    // In JSON the item stays in the list, with an "error" member beside its id, and the rest of
    // the description remains complete.
    EXPECT_THAT(json.out, HasSubstr("\"exif\":[{\"id\":" + std::to_string(exif) + ",\"error\":\""));
    EXPECT_THAT(json.out, HasSubstr("\"primary\":{\"id\":1,\"type\":\"grid\",\"size\":{\"width\":64,\"height\":48}"));
}

TEST_F(ToolBatch, InfoJSONDescribesEachFileOnALineOfItsOwn)
{
    WritePhoto("a.heic");
    WriteFileBytes(scratch / "bad.heic", {'n', 'o', 'p', 'e'});
    const Result result = RunTool(scratch, {"info", "--json", scratch / "a.heic", scratch / "bad.heic"});
    // One unreadable file is enough for status 1, but the good file is still described on the
    // first line.
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 2u);
    // The members are looked for one at a time, so their order in the line is free. The values
    // follow from WritePhoto: the single turn gives a rotation of 90, and the 64x48 grid of 32x32
    // tiles refers to four tile items, 2 to 5.
    for (const char* member :
         {"{\"file\":\"", "\"brands\":{\"major\":\"heic\",\"compatible\":[\"mif1\",\"heic\"]}", "\"rotation\":90", "\"tiles\":{\"count\":4,\"size\":{\"width\":32,\"height\":32}}",
          "\"thumbnail\":{\"id\":", "\"exif\":[{\"id\":", ",\"bytes\":24}]", "\"references\":[{\"type\":\"dimg\",\"to\":[2,3,4,5]}]"})
        EXPECT_THAT(lines[0], HasSubstr(member));
    // A failing file keeps its own line, so the output lines can be matched to the inputs. The
    // same failure also goes to the error stream, where no kind is named because four arbitrary
    // bytes do not reveal one.
    EXPECT_EQ(lines[1], "{\"file\":\"" + scratch / "bad.heic" + "\",\"error\":\"File is not a valid HEIC file\",\"code\":\"NotHEIF\"}");
    EXPECT_EQ(result.err, "tessalume: " + scratch / "bad.heic" + ": not a HEIF file\n");
}

// A signal stops one long file part-way through its deflating at -z 9, between bands, instead
// of after it, with the parallel writer and with libpng's (--strict): the writer never reports
// its data (with -vv), the run says it was interrupted, exits with the signal's status and
// leaves no output, whole or partial, nor any temporary.
// (How soon is measured by hand, not here: see bench/RESULTS.md.)
TEST_F(ToolBatch, ASignalStopsALongConversionPartWay)
{
    // Large enough that compressing at level 9 is still going on when the signal arrives. The
    // 512x512 tiles form a grid of 6 by 4.
    ImageFixture large = GridImage(3072, 2048, 512, 512);
    large.writer.Write(scratch / "large.heic");
    for (const std::vector<std::string>& writer : {std::vector<std::string>{}, std::vector<std::string>{"--strict"}})
    {
        SCOPED_TRACE(writer.empty() ? "parallel writer" : "libpng's writer");
        const std::string out = scratch / (writer.empty() ? "out" : "out-strict");
        // The -vv is needed for the test itself: the library's lines it waits for and searches are
        // not printed without it.
        std::vector<std::string> arguments = {"convert", "-vv", "-f", "png", "-z", "9", "-t", "2", "-o", out, scratch / "large.heic"};
        // Puts --strict right after the command. For the parallel writer the list is empty and
        // nothing is inserted.
        arguments.insert(arguments.begin() + 1, writer.begin(), writer.end());
        const RunningTool running = StartTool(scratch, arguments);
        // Signalled once the writer has begun.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The tool's error stream is read from its file while the tool is still running. The
        // deadline keeps a tool that never prints the line from blocking the test.
        while (ReadText(running.errPath).find("Creating a 3072x2048 PNG file") == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(running.pid, SIGINT);
        const Result result = WaitForTool(running);
        EXPECT_EQ(result.status, 130) << result.err;
        EXPECT_THAT(result.err, HasSubstr("Creating a 3072x2048 PNG file"));
        // This line comes once the writer has finished its data, so its absence shows that the
        // signal took effect during the writing and not after it.
        EXPECT_THAT(result.err, Not(HasSubstr("PNG data is")));
        EXPECT_THAT(result.err, HasSubstr("tessalume: interrupted by SIGINT: 0 of 1 file converted into " + out));
        std::error_code error;
        // The error code keeps a missing directory from throwing: the iterator is then already at
        // its end and the distance is 0. Hidden files are counted too, so a leftover temporary
        // would be noticed.
        EXPECT_EQ(std::distance(fs::directory_iterator(out, error), fs::directory_iterator()), 0);
    }
}

// An output of no bytes is what a full disk or a killed copy leaves: not a finished conversion.
TEST_F(ToolBatch, SkipExistingConvertsAgainOverAnEmptyOutput)
{
    const RGBImage photo = WritePhoto("a.heic");
    ASSERT_EQ(mkdir((scratch / "out").c_str(), 0755), 0);
    // The file exists but has no bytes. A check for mere existence would skip the input and leave
    // the empty output in place.
    WriteFileBytes(scratch / "out/a.png", {});
    // The input is a single file given under -r, and its output is expected directly in the
    // directory. The -v makes the last check meaningful, because a skip would be printed with it.
    const Result result = RunTool(scratch, {"convert", "-rv", "--skip-existing", "-f", "png", scratch / "a.heic", "-o", scratch / "out", "--report", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(DecodePNG(ReadFileBytes(scratch / "out/a.png")).pixels, photo.pixels);
    EXPECT_THAT(result.out, HasSubstr("\"status\":\"ok\""));
    EXPECT_THAT(result.err, Not(HasSubstr("skipped")));
}
