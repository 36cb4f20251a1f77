// tessalume convert --all and --with-aux: the names of every image and auxiliary image
// written, their formats, one bad picture failing alone, no input overwritten; and beside
// heif-convert (where Debian's libheif-examples is installed) the same pictures at the same
// sizes within one level.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/AuxiliaryFixtures.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"
#include "ScratchDirectory.hpp"
#include "ToolRunner.hpp"

using namespace TessalumeTest;
using ::testing::HasSubstr;

namespace
{
    std::set<std::string> FilesIn(const std::string& directory)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Two images (the second smaller than the maps), the first with an 8-bit depth map, a 10-bit one, a gain map and a map
    // whose URN ends in characters that no file name may hold.
    PictureFile MakePortrait()
    {
        PictureSpec photo;
        AuxiliarySpec depth = DepthMap(32, 24);
        depth.sei = DepthSEISpec{2, 0.5, 4.25, std::nullopt, std::nullopt, 0};
        AuxiliarySpec gainMap = DepthMap(32, 24, PixelFormat::YUV420P);
        gainMap.urn = GainMapURN;
        AuxiliarySpec odd = DepthMap(16, 16);
        odd.urn = "urn:com:example:aux:odd<na>me|?*\\";
        photo.auxiliaries = {depth, DepthMap(32, 24, PixelFormat::Gray10LE), gainMap, odd};
        PictureSpec second;
        second.width = 24;
        second.height = 16;
        second.seed = 2;
        return MakePictureFile({photo, second});
    }

    bool Installed(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }
}

TEST(ToolPictures, AllAndWithAuxNameEveryPictureAfterItsImage)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    ScratchDirectory scratch;
    MakePortrait().writer.Write(scratch / "portrait.heic");
    struct Case
    {
        std::vector<std::string> options;
        std::string output;
        std::set<std::string> written;
    };
    const std::vector<Case> cases = {
        {{}, "p.png", {"p.png"}},
        {{"--all"}, "p.png", {"p-1.png", "p-2.png"}},
        {{"--with-aux"}, "p.png", {"p.png", "p-depth.png", "p-depth-2.png", "p-gainmap.png", "p-odd_na_me____.png"}},
        {{"--all", "--with-aux"}, "p.jpg", {"p-1.jpg", "p-1-depth.jpg", "p-1-depth-2.jpg", "p-1-gainmap.jpg", "p-1-odd_na_me____.jpg", "p-2.jpg"}},
        {{"--all", "--with-aux", "--strict"}, "p.png", {"p-1.png", "p-1-depth.png", "p-1-depth-2.png", "p-1-gainmap.png", "p-1-odd_na_me____.png", "p-2.png"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options.empty() ? "none" : c.options.back());
        const std::string out = scratch / "out";
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        std::vector<std::string> arguments = {"convert"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(scratch / "portrait.heic");
        arguments.push_back(out + "/" + c.output);
        const Result result = RunTool(scratch, arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(FilesIn(out), c.written);
    }
    // The maps are grey, 16 bits where deeper than 8 in a PNG, 8 in a JPEG; the gain map of
    // colour samples stays RGB; the depth representation goes with the map.
    RunTool(scratch, {"convert", "--with-aux", scratch / "portrait.heic", scratch / "q.png"});
    EXPECT_EQ(DecodePNGAsStored(ReadFile(scratch / "q-depth.png")).colorType, 0);
    EXPECT_EQ(DecodePNGAsStored(ReadFile(scratch / "q-depth.png")).bitDepth, 8);
    EXPECT_EQ(DecodePNGAsStored(ReadFile(scratch / "q-depth-2.png")).bitDepth, 16);
    EXPECT_EQ(DecodePNGAsStored(ReadFile(scratch / "q-gainmap.png")).colorType, 2);
    RunTool(scratch, {"convert", "--with-aux", scratch / "portrait.heic", scratch / "q.jpg"});
    EXPECT_EQ(DecodeJPEG(ReadFile(scratch / "q-depth.jpg")).components, 1);
    EXPECT_EQ(DecodeJPEG(ReadFile(scratch / "q-gainmap.jpg")).components, 3);
    const Result info = RunTool(scratch, {"info", scratch / "portrait.heic"});
    EXPECT_THAT(info.out, HasSubstr("uniform depth; near 0.5; far 4.25"));
}

TEST(ToolPictures, ABadPictureFailsAloneAndNoInputIsOverwritten)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    ScratchDirectory scratch;
    // The second map names the small second image first: it is larger than its image.
    PictureFile file = MakePortrait();
    file.writer.references.clear();
    file.writer.AddReference("auxl", file.auxiliaryIDs[0][0], {file.imageIDs[0]});
    file.writer.AddReference("auxl", file.auxiliaryIDs[0][1], {file.imageIDs[1]});
    file.writer.Write(scratch / "bad.heic");
    const Result result = RunTool(scratch, {"convert", "--all", "--with-aux", "--report", scratch / "report.jsonl", scratch / "bad.heic",
                                            scratch / "b.png"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("b-2-depth.png"));
    for (const char* written : {"b-1.png", "b-1-depth.png", "b-2.png"})
        EXPECT_TRUE(FileExists(scratch / written)) << written;
    EXPECT_FALSE(FileExists(scratch / "b-2-depth.png"));
    const std::vector<std::uint8_t> report = ReadFile(scratch / "report.jsonl");
    const std::string lines(report.begin(), report.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
    EXPECT_THAT(lines, HasSubstr("\"status\":\"failed\""));
    EXPECT_THAT(lines, HasSubstr("CorruptData"));

    // A HEIF file whose name is that of another input's second image.
    MakePortrait().writer.Write(scratch / "p.heic");
    MakePortrait().writer.Write(scratch / "p-2.jpg");
    const std::vector<std::uint8_t> before = ReadFile(scratch / "p-2.jpg");
    const Result clash = RunTool(scratch, {"convert", "--all", "-o", scratch.Path(), scratch / "p.heic", scratch / "p-2.jpg"});
    EXPECT_EQ(clash.status, 1);
    EXPECT_THAT(clash.err, HasSubstr("would overwrite an input"));
    EXPECT_EQ(ReadFile(scratch / "p-2.jpg"), before);
    EXPECT_TRUE(FileExists(scratch / "p-1.jpg"));
}

TEST(ToolPictures, UsageRefusesSeveralPicturesThroughStandardStreams)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    ScratchDirectory scratch;
    MakePortrait().writer.Write(scratch / "p.heic");
    const Result result = RunTool(scratch, {"convert", "--all", "-f", "png", scratch / "p.heic", "-"});
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, HasSubstr("--all writes several files"));
}

namespace
{
    // Our name for a file of heif-convert's: NAME.png of a single image is NAME-1.png under
    // --all, and an auxiliary image named by its whole URN is named by its kind or its last part.
    std::string OurName(std::string name, bool single)
    {
        const std::string stem = name.substr(0, name.size() - 4);  // ".png"
        std::string image = "h", rest;
        if (single)
            rest = stem.size() > 1 ? stem.substr(1) : "";
        else
        {
            const std::string::size_type dash = stem.find('-', 2);
            image = stem.substr(0, dash);
            rest = dash == std::string::npos ? "" : stem.substr(dash);
        }
        if (single)
            image = "h-1";
        if (rest.rfind("-urn:", 0) == 0)
        {
            const std::string last = rest.substr(rest.find_last_of(':') + 1);
            rest = "-" + (last == "hdrgainmap" ? std::string("gainmap") : last);
        }
        return image + rest + ".png";
    }
}

TEST(ToolPictures, WritesThePicturesThatHeifConvertWritesWithinOneLevel)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    if (!Installed("heif-convert"))
        GTEST_SKIP() << "heif-convert is not installed";
    ScratchDirectory scratch;
    // A map that heif-convert writes as it is: 8-bit, of an image that is not turned (it
    // leaves maps unturned), the first of its kind (it writes one depth map).
    PictureSpec photo;
    AuxiliarySpec depth = DepthMap(32, 24);
    depth.sei = DepthSEISpec{2, 0.5, 4.25, std::nullopt, std::nullopt, 0};
    AuxiliarySpec matte = DepthMap(16, 16);
    matte.urn = "urn:com:example:photo:aux:matte";
    photo.auxiliaries = {depth, matte};
    MakePictureFile({photo, PictureSpec{}}).writer.Write(scratch / "fixture.heic");
    std::vector<std::string> inputs = {scratch / "fixture.heic"};
    for (const char* name : {"random_collection_1440x960.heic", "zPug_3.heic", "alpha_1440x960.heic", "samsung_gainmap_aux_YCbCr.heic",
                             "with-alpha-512x512.heic", "example.heic"})
        if (!CorpusFile(name).empty())
            inputs.push_back(CorpusFile(name));
    for (const std::string& input : inputs)
    {
        SCOPED_TRACE(input);
        const std::string theirs = scratch / "theirs", ours = scratch / "ours";
        std::filesystem::remove_all(theirs);
        std::filesystem::remove_all(ours);
        std::filesystem::create_directory(theirs);
        std::filesystem::create_directory(ours);
        const std::string command = "heif-convert --quiet --with-aux '" + input + "' '" + theirs + "/h.png' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Result result = RunTool(scratch, {"convert", "--all", "--with-aux", input, ours + "/h.png"});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::set<std::string> written = FilesIn(theirs), made = FilesIn(ours);
        const bool single = written.count("h.png") != 0;
        std::set<std::string> matched;
        for (const std::string& name : written)
        {
            const std::string our = OurName(name, single);
            SCOPED_TRACE(name + " as " + our);
            ASSERT_TRUE(made.count(our)) << "not written";
            matched.insert(our);
            const DecodedPNG a = DecodePNG(ReadFile(theirs + "/" + name)), b = DecodePNG(ReadFile(ours + "/" + our));
            ASSERT_EQ(a.width, b.width);
            ASSERT_EQ(a.height, b.height);
            EXPECT_LE(MaxAbsoluteDifference(a.pixels, b.pixels), 1);
        }
        // Beyond what heif-convert writes: alpha planes (which it keeps only inside the RGBA
        // image) and the depth maps after the first.
        for (const std::string& name : made)
        {
            if (matched.count(name))
                continue;
            EXPECT_TRUE(name.find("-alpha") != std::string::npos || name.find("-depth-") != std::string::npos) << name;
        }
    }
}
