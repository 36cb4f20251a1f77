// AVIF sequences: av01 tracks through the same track code as HEVC's, each frame compared with
// the still av01 image of the same picture, and broken AV1 tracks as clear errors of theirs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "Tessalume/File.hpp"
#include "ScratchDirectory.hpp"
#include "ToolRunner.hpp"
#include "support/AV1Fixtures.hpp"
#include "support/AV1Sequence.hpp"
#include "support/ImageDecoding.hpp"

using namespace TessalumeTest;
using ::testing::HasSubstr;

namespace
{
    constexpr unsigned Width = 64, Height = 48, Frames = 4;

    HEIC::Converter WideConverter()
    {
        HEIC::Converter converter;
        converter.SetWideMode(true);
        return converter;
    }

    HEIC::FileOptions Wide()
    {
        HEIC::FileOptions options;
        options.wideMode = true;
        return options;
    }

    // Encodes each sample format once and keeps the result in a static map, since several tests
    // use the same sequence. The caller gets a copy in the layout, so a test may spoil its samples
    // or configuration without changing what later calls receive.
    SequenceLayout AV1Layout(PixelFormat format = PixelFormat::YUV420P)
    {
        static std::map<PixelFormat, EncodedSequence> encoded;
        auto found = encoded.find(format);
        if (found == encoded.end())
            found = encoded.emplace(format, EncodeAV1Sequence(Width, Height, Frames, format)).first;
        SequenceLayout layout;
        layout.frames = found->second;
        layout.majorBrand = "avis";
        return layout;
    }

    // Collects the PNG of each frame under the number the converter reports, which starts at 1.
    // The count is set from the callback, so it keeps the caller's value if no frame is handed
    // over.
    std::map<std::uint64_t, Bytes> ConvertedFrames(const std::string& path, std::uint64_t& count)
    {
        std::map<std::uint64_t, Bytes> frames;
        WideConverter().ConvertFramesToBytes(
            path,
            [&](std::uint64_t frame, std::uint64_t total, const std::vector<std::uint8_t>& encoded) {
                frames[frame] = encoded;
                count = total;
            },
            HEIC::Converter::OutputFormat::PNG, 90);
        return frames;
    }

    // The still av01 image of frame `index`'s picture, converted to PNG.
    Bytes StillImage(PixelFormat format, unsigned index)
    {
        AV1ImageOptions options;
        options.width = Width;
        options.height = Height;
        options.format = format;
        // Index 0 takes seed 1 and index 3 takes seed 4. The comparison depends on
        // EncodeAV1Sequence drawing its frames by the same rule.
        options.seed = 1 + index;
        Bytes png;
        WideConverter().Convert(MakeAV1ImageFile(options).writer.Build(), png, HEIC::Converter::OutputFormat::PNG, 90, false);
        return png;
    }

    // Splits the sample into its OBUs and joins all but type 1, the sequence header, again in
    // their order and with their bytes unchanged.
    Bytes WithoutSequenceHeaders(const Bytes& sample)
    {
        Bytes kept;
        for (const AV1OBU& obu : SplitOBUs(sample))
            if (obu.type != 1)
                kept.insert(kept.end(), obu.bytes.begin(), obu.bytes.end());
        return kept;
    }
}

TEST(AV1Tracks, EveryFrameIsTheStillImageOfItsPicture)
{
    for (const PixelFormat format : {PixelFormat::YUV420P, PixelFormat::YUV444P10LE})
    {
        SCOPED_TRACE(static_cast<int>(format));
        ScratchDirectory scratch;
        const std::string path = scratch / "sequence.avif";
        WriteFileBytes(path, AV1Layout(format).Build());
        const HEIC::File file(path, Wide());
        const std::vector<HEIC::TrackInfo> tracks = file.GetTracks();
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(tracks[0].codec, "av01");
        EXPECT_EQ(tracks[0].sampleCount, Frames);
        EXPECT_EQ(file.GetMainPictureTrackID(), 1u);

        std::uint64_t count = 0;
        const std::map<std::uint64_t, Bytes> frames = ConvertedFrames(path, count);
        // The count is what the converter announced and the map size what arrived; a number handed
        // over twice would leave the map short. Both are asserted before frames.at() looks up 1 to
        // 4, which would throw for an absent frame.
        ASSERT_EQ(count, Frames);
        ASSERT_EQ(frames.size(), Frames);
        for (unsigned index = 0; index < Frames; ++index)
        {
            const DecodedPNG frame = DecodePNG(frames.at(index + 1));
            const DecodedPNG still = DecodePNG(StillImage(format, index));
            EXPECT_EQ(frame.width, Width);
            EXPECT_EQ(frame.height, Height);
            // Taken from the still image, not written down, as the two formats differ in depth.
            EXPECT_EQ(frame.bitDepth, still.bitDepth) << "frame " << index + 1;
            EXPECT_EQ(frame.pixels, still.pixels) << "frame " << index + 1;
        }
    }
}

TEST(AV1Tracks, BrokenAV1TracksAreAClearErrorOfTheirTrack)
{
    struct Case
    {
        const char* name;
        std::function<void(SequenceLayout&)> spoil;
        // Matched as a part of the error text, so sizes and other details around it may vary.
        const char* message;
        std::uint64_t framesBefore;  // handed over before the failure
    };
    // The failing sample's index equals the number of frames handed over first: damage in
    // samples[2] lets frames 1 and 2 through, while damage to the configuration lets none. The
    // flag withoutHVCC also leaves out the av1C of an AV1 track.
    const std::vector<Case> cases = {
        {"no av1C", [](SequenceLayout& layout) { layout.withoutHVCC = true; }, "Track 1 has no AV1 configuration", 0},
        {"no sequence header anywhere",
         [](SequenceLayout& layout) {
             // The configuration and the samples can each carry the header, so it is taken out of
             // both; otherwise the decoder could still find one.
             EncodedAV1 first = EncodeAV1TestPattern(Width, Height, PixelFormat::YUV420P, 1);
             layout.frames.av1Configuration = AV1CBox(first, false);
             for (Bytes& sample : layout.frames.samples)
                 sample = WithoutSequenceHeaders(sample);
         },
         "AV1 track 1 has no sequence header", 0},
        {"a sample cut short", [](SequenceLayout& layout) { layout.frames.samples[2].resize(layout.frames.samples[2].size() - 3); },
         "AV1 track 1: OBU of", 2},
        {"a forbidden bit", [](SequenceLayout& layout) { layout.frames.samples[1][0] |= 0x80; }, "AV1 track 1: OBU with its forbidden bit set", 1},
        // The sample entry and the first frame agree; a later frame's own sequence header
        // makes it smaller.
        {"frames that change size within the stream",
         [](SequenceLayout& layout) { layout.frames.samples[2] = EncodeAV1TestPattern(32, 24, PixelFormat::YUV420P, 9).itemData; },
         "Frame 3 is 32x24 pixels, not 64x48 as the first", 2},
        {"configuration OBUs cut short",
         [](SequenceLayout& layout) {
             // Cuts into the OBUs at the end of the box, then mends the box's own length so that
             // the file around it still parses. The length is a 32-bit big-endian number in the
             // first four bytes; writing box[3] alone is enough while it stays below 256. A box of
             // 30 bytes becomes 28, with 28 in box[3].
             Bytes& box = layout.frames.av1Configuration;
             box.resize(box.size() - 2);
             box[3] = static_cast<std::uint8_t>(box.size());
         },
         "AV1 track 1: OBU", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        SequenceLayout layout = AV1Layout();
        c.spoil(layout);
        const std::string path = scratch / "broken.avif";
        WriteFileBytes(path, layout.Build());
        // Declared outside the try block, so that the frames delivered before the exception can
        // still be counted after it.
        std::uint64_t handed = 0;
        try
        {
            WideConverter().ConvertFramesToBytes(
                path, [&](std::uint64_t, std::uint64_t, const std::vector<std::uint8_t>&) { ++handed; }, HEIC::Converter::OutputFormat::JPEG, 90);
            ADD_FAILURE() << "no failure";
        }
        catch (const HEIC::Error& error)
        {
            EXPECT_EQ(error.Code(), HEIC::ErrorCode::CorruptData);
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
        EXPECT_EQ(handed, c.framesBefore);
    }
}

TEST(AV1Tracks, TheToolWritesTheFramesAndInfoShowsTheTrack)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    ScratchDirectory scratch;
    const std::string path = scratch / "sequence.avif";
    WriteFileBytes(path, AV1Layout().Build());
    const Result frames = RunTool(scratch, {"convert", "--frames", path, scratch / "out.png"});
    ASSERT_EQ(frames.status, 0) << frames.err;
    // The tool numbers its files from 1, as in out-1.png, while StillImage counts from 0, hence
    // frame - 1.
    for (unsigned frame = 1; frame <= Frames; ++frame)
        EXPECT_EQ(DecodePNG(ReadFileBytes(scratch / ("out-" + std::to_string(frame) + ".png"))).pixels,
                  DecodePNG(StillImage(PixelFormat::YUV420P, frame - 1)).pixels)
            << frame;
    // Without --frames, the first frame.
    const Result first = RunTool(scratch, {"convert", path, scratch / "first.png"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(DecodePNG(ReadFileBytes(scratch / "first.png")).pixels, DecodePNG(StillImage(PixelFormat::YUV420P, 0)).pixels);
    const Result info = RunTool(scratch, {"info", path});
    EXPECT_THAT(info.out, HasSubstr("    1 pict av01 64x48, 4 samples"));
}
