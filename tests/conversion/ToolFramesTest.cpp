// tessalume convert --frames beside --all and --with-aux, --skip-existing and the memory
// bound: over a fixture that holds both images (one with a depth map) and a picture track.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/AuxiliaryFixtures.hpp"
#include "support/SequenceWriter.hpp"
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

    // Two images, the first with a depth map, and after their boxes the movie box and media
    // data of a track of `frames` frames: the track's chunk offsets moved by what goes before.
    Bytes PortraitWithTrack(unsigned frames)
    {
        PictureSpec photo;
        photo.auxiliaries = {DepthMap(32, 24)};
        PictureSpec second;
        second.seed = 2;
        SequenceLayout layout;
        layout.frames = EncodeSequence(64, 48, frames);
        return layout.BuildAfter(MakePictureFile({photo, second}).writer.Build());
    }
}

TEST(ToolFrames, FramesAllAndWithAuxEachWriteTheirPicturesTogether)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    ScratchDirectory scratch;
    const std::string input = scratch / "portrait.heic";
    WriteFileBytes(input, PortraitWithTrack(3));
    struct Case
    {
        std::vector<std::string> options;
        std::set<std::string> written;
    };
    const std::vector<Case> cases = {
        {{"--frames"}, {"p-1.png", "p-2.png", "p-3.png"}},
        {{"--frames", "--with-aux"}, {"p-1.png", "p-2.png", "p-3.png", "p-depth.png"}},
        // Beside the images' NAME-N, the frames are NAME-frame-F.
        {{"--frames", "--all"}, {"p-1.png", "p-2.png", "p-frame-1.png", "p-frame-2.png", "p-frame-3.png"}},
        {{"--frames", "--all", "--with-aux"}, {"p-1.png", "p-1-depth.png", "p-2.png", "p-frame-1.png", "p-frame-2.png", "p-frame-3.png"}},
        {{"--all", "--with-aux"}, {"p-1.png", "p-1-depth.png", "p-2.png"}},
    };
    for (const Case& c : cases)
    {
        std::string name;
        for (const std::string& option : c.options)
            name += option + " ";
        SCOPED_TRACE(name);
        const std::string out = scratch / "out";
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        std::vector<std::string> arguments = {"convert"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {input, out + "/p.png"});
        const Result run = RunTool(scratch, arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(FilesIn(out), c.written);
    }
}

TEST(ToolFrames, SkipExistingAndTheMemoryBoundReachTheFrames)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    ScratchDirectory scratch;
    SequenceLayout layout;
    layout.frames = EncodeSequence(64, 48, 4);
    const std::string input = scratch / "burst.heic";
    WriteFileBytes(input, layout.Build());
    const std::string output = scratch / "b.png";
    ASSERT_EQ(RunTool(scratch, {"convert", "--frames", input, output}).status, 0);
    // An output of the plain name says nothing of the frames: --frames does not write it.
    WriteFileBytes(output, Bytes{1});
    const std::string second = scratch / "b-2.png";
    const Bytes written = ReadFileBytes(second);
    WriteFileBytes(second, Bytes{2});  // kept as it is while every frame is there

    const Result skipped = RunTool(scratch, {"convert", "--frames", "--skip-existing", "-v", "--report", scratch / "r.json", input, output});
    EXPECT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_THAT(skipped.err, HasSubstr("skipped: outputs " + scratch / "b-1.png" + " to " + scratch / "b-4.png" + " exist"));
    EXPECT_EQ(ReadFileBytes(second), Bytes{2});
    const Bytes report = ReadFileBytes(scratch / "r.json");
    EXPECT_THAT(std::string(report.begin(), report.end()), HasSubstr("\"status\":\"skipped\""));

    // One frame missing: the frames are written again.
    std::filesystem::remove(scratch / "b-3.png");
    const Result resumed = RunTool(scratch, {"convert", "--frames", "--skip-existing", input, output});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(Exists(scratch / "b-3.png"));
    EXPECT_EQ(ReadFileBytes(second), written);

    // --max-memory bounds the frames' conversion as it bounds a picture's.
    std::filesystem::remove(scratch / "b-1.png");
    const Result bounded = RunTool(scratch, {"convert", "--frames", "--max-memory", "1M", input, scratch / "c.png"});
    EXPECT_EQ(bounded.status, 1);
    EXPECT_THAT(bounded.err, HasSubstr("exceeds the limit of 1048576 bytes"));
    EXPECT_FALSE(Exists(scratch / "c-1.png"));
}

TEST(ToolFrames, AnAuxiliaryTrackIsListedButIsNoPictureTrack)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    ScratchDirectory scratch;
    SequenceLayout layout;
    layout.frames = EncodeSequence(64, 48, 2);
    layout.handler = "auxv";
    const std::string input = scratch / "auxiliary.heic";
    WriteFileBytes(input, layout.Build());
    const Result info = RunTool(scratch, {"info", input});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("  tracks: 1\n    1 auxv hvc1 64x48, 2 samples"));
    EXPECT_THAT(info.out, ::testing::Not(HasSubstr(", main")));
    // Its frames are an alpha or depth sequence of another track, not pictures of their own.
    const Result frames = RunTool(scratch, {"convert", "--frames", input, scratch / "a.png"});
    EXPECT_NE(frames.status, 0);
    EXPECT_FALSE(Exists(scratch / "a-1.png"));
}
