// Image sequences: the track queries of File over fixtures with good and broken tables, and
// the frames that Converter::ConvertFrames writes, each compared with a decode of the track
// made here, with a sample walker and a libavcodec context of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "Tessalume/File.hpp"
#include "ScratchDirectory.hpp"
#include "ToolRunner.hpp"
#include "decoding/PictureConversion.hpp"
#include "support/ImageDecoding.hpp"
#include "support/SequenceReader.hpp"
#include "support/SequenceWriter.hpp"

namespace
{
    using TessalumeTest::Bytes;

    // This file comes from a corpus directory set by the build and may be absent, so the test that
    // uses it checks Exists first and skips without it.
    const std::string BirdBurst = std::string(TESSALUME_CORPUS_DIR) + "/bird_burst.heic";

    // The RGB that the library's picture conversion makes of a frame decoded here, with the
    // frame's own range and matrix: what the track's frame must be, byte for byte.
    Bytes ReferenceRGB(const TessalumeTest::DecodedFrame& frame)
    {
        HEIC::PictureView view;
        // The format is fixed at 8-bit 4:2:0, so this helper suits frames of that kind only.
        view.format = HEIC::PictureFormat{HEIC::ChromaFormat::YUV420, 8};
        view.size = HEIC::ImageSize{frame.width, frame.height};
        // Chroma has half the width, rounded up, so an odd width keeps its last column: 5 luma
        // samples go with 3 chroma samples. Both chroma planes use this stride.
        const std::ptrdiff_t chromaStride = (frame.width + 1) / 2;
        view.plane[0] = {frame.y.data(), static_cast<std::ptrdiff_t>(frame.width)};
        view.plane[1] = {frame.cb.data(), chromaStride};
        view.plane[2] = {frame.cr.data(), chromaStride};
        HEIC::ColourSignal signal;
        // Range and matrix are taken from the decoded frame and not from a default. With the wrong
        // ones the colours would be slightly off and the byte comparison would fail.
        signal.range = frame.fullRange ? HEIC::SampleRange::Full : HEIC::SampleRange::Limited;
        signal.matrix = static_cast<std::uint8_t>(frame.matrix);
        const HEIC::PictureConverter converter(view.format, signal, HEIC::PixelLayout::RGB8);
        // Three bytes a pixel with no padding between rows, which is the row stride passed to
        // Convert below. The cast comes first so that the product is worked out in size_t.
        Bytes rgb(std::size_t(frame.width) * frame.height * 3);
        converter.Convert(view, nullptr, 0, frame.height, rgb.data(), static_cast<std::ptrdiff_t>(frame.width) * 3);
        return rgb;
    }

    HEIC::Converter WideConverter()
    {
        HEIC::Converter converter;
        // Sequences need the wide mode; a converter left at its defaults refuses them, as the
        // refusal tests show.
        converter.SetWideMode(true);
        converter.SetPNGCompressionLevel(1);  // the same pixels, written faster
        return converter;
    }

    // Every frame that ConvertFramesToBytes hands over, as PNG files, by frame number.
    std::map<std::uint64_t, Bytes> ConvertedFrames(const HEIC::Converter& converter, const std::string& path, std::uint64_t& count)
    {
        // `count` is set in the callback alone, so it keeps the caller's value when no frame
        // arrives. Callers start it at 0 and can then tell that a refusal came before the first
        // frame.
        std::map<std::uint64_t, Bytes> frames;
        converter.ConvertFramesToBytes(
            path,
            [&](std::uint64_t frame, std::uint64_t total, const std::vector<std::uint8_t>& encoded) {
                frames[frame] = encoded;
                count = total;
            },
            HEIC::Converter::OutputFormat::PNG, 90);
        return frames;
    }

    // The frames written from `path` equal the frames decoded here, from `firstShown` (from 0)
    // on, of `referencePath` (a file of the same frames whose tables the reader here reads;
    // `path` itself where empty).
    void ExpectFramesAsDecodedHere(const std::string& path, std::size_t firstShown = 0, const std::string& referencePath = "")
    {
        // The reader here does not have to understand the tables under test: a caller can name a
        // second file with the same frames in a plain layout, and the expected pictures are then
        // decoded from that one.
        const Bytes file = TessalumeTest::ReadFileBytes(referencePath.empty() ? path : referencePath);
        const std::vector<TessalumeTest::ReadTrack> tracks = TessalumeTest::ReadTracks(file);
        // A failed ASSERT leaves this helper but not the test that called it. It also needs a
        // function returning void, so the helper cannot hand back a value.
        ASSERT_FALSE(tracks.empty());
        const std::vector<TessalumeTest::DecodedFrame> reference = TessalumeTest::DecodeTrack(file, tracks.front());
        ASSERT_EQ(reference.size(), tracks.front().samples.size());
        std::uint64_t count = 0;
        const std::map<std::uint64_t, Bytes> frames = ConvertedFrames(WideConverter(), path, count);
        // Frames before `firstShown` are decoded as references but must not be written: 7 samples
        // with a start of 3 leave 4 frames.
        ASSERT_EQ(count, reference.size() - firstShown);
        ASSERT_EQ(frames.size(), count);
        for (std::uint64_t frame = 1; frame <= count; ++frame)
        {
            const TessalumeTest::DecodedPNG png = TessalumeTest::DecodePNG(frames.at(frame));
            // Written frames count from 1 and the reference from 0. With `firstShown` 3, frame 1
            // is compared with reference[3], the fourth sample.
            const TessalumeTest::DecodedFrame& decoded = reference[firstShown + frame - 1];
            ASSERT_EQ(png.width, decoded.width);
            ASSERT_EQ(png.height, decoded.height);
            // The comparison is reduced to true or false, so a failure names the frame and does
            // not print two whole pictures.
            EXPECT_TRUE(png.pixels == ReferenceRGB(decoded)) << "frame " << frame;
        }
    }

    TessalumeTest::SequenceLayout SmallSequence(unsigned frames = 7, unsigned keyInterval = 4)
    {
        // Encoding is done once for a pair of frame count and key interval and kept for the rest
        // of the process. The layout receives a copy, so a test may change its layout without
        // touching what later tests get.
        static std::map<std::pair<unsigned, unsigned>, TessalumeTest::EncodedSequence> encoded;
        auto found = encoded.find({frames, keyInterval});
        if (found == encoded.end())
            found = encoded.emplace(std::make_pair(frames, keyInterval), TessalumeTest::EncodeSequence(64, 48, frames, keyInterval)).first;
        TessalumeTest::SequenceLayout layout;
        layout.frames = found->second;
        return layout;
    }

    std::string WriteLayout(const TessalumeTest::ScratchDirectory& scratch, const TessalumeTest::SequenceLayout& layout, const std::string& name = "sequence.heic")
    {
        // The default name is the same for every call, so a test that needs two files in one
        // directory has to name the second, or it would replace the first.
        const std::string path = scratch / name;
        TessalumeTest::WriteFileBytes(path, layout.Build());
        return path;
    }

    HEIC::FileOptions Wide(const HEIC::LimitSettings& limits = HEIC::LimitSettings())
    {
        // The limits belong to the options of a File. A Converter has its own through SetLimits,
        // and a test that uses both must set both.
        HEIC::FileOptions options;
        options.wideMode = true;
        options.limits = limits;
        return options;
    }
}

TEST(TrackFrames, BirdBurstGivesEveryFrameOfItsMainTrackAsDecodedHere)
{
    if (!TessalumeTest::Exists(BirdBurst))
        GTEST_SKIP() << "corpus not present";
    const HEIC::File file(BirdBurst, Wide());
    // The second track is a thumbnail track, as its `thmb` reference shows, and must not be taken
    // for the main one. The comparison below decodes the first track in the file, so it relies on
    // the main track standing first.
    ASSERT_EQ(file.GetMainPictureTrackID(), 1u);
    const std::vector<HEIC::TrackInfo> tracks = file.GetTracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].sampleCount, 90u);
    EXPECT_EQ(tracks[0].size, (HEIC::ImageSize{640, 360}));
    EXPECT_EQ(tracks[1].references.at(0).type, "thmb");
    ExpectFramesAsDecodedHere(BirdBurst);
}

TEST(TrackFrames, PFramesOfAFixtureAreDecodedWithTheirReferences)
{
    TessalumeTest::ScratchDirectory scratch;
    TessalumeTest::SequenceLayout layout = SmallSequence();
    // An IDR frame every 4: frames 2-4 and 6-7 are P-frames.
    ASSERT_EQ(layout.frames.sync, (std::vector<bool>{true, false, false, false, true, false, false}));
    // A P-frame is built on the frames before it, so one picture lost or out of order would also
    // show in those that follow, up to the next IDR frame.
    ExpectFramesAsDecodedHere(WriteLayout(scratch, layout));
}

TEST(TrackFrames, FramesBeforeTheEditListsStartAreDecodedButNotWritten)
{
    TessalumeTest::ScratchDirectory scratch;
    TessalumeTest::SequenceLayout layout = SmallSequence();
    layout.editStart = 3;  // in media units: the fourth sample, a P-frame that needs the three before it
    const std::string path = WriteLayout(scratch, layout);
    EXPECT_EQ(HEIC::File(path, Wide()).GetTracks().at(0).editStart, 3);
    // Of the seven frames four are written, numbered from 1 again. Starting the decoder at the
    // fourth sample would give it a P-frame without its references.
    ExpectFramesAsDecodedHere(path, 3);
}

TEST(TrackFrames, TableLayoutsThatAgreeGiveTheSameFrames)
{
    // `change` alters one property of a fresh layout, so a failure points to the table that `name`
    // describes.
    struct Case
    {
        const char* name;
        std::function<void(TessalumeTest::SequenceLayout&)> change;
    };
    // With 100 samples a chunk, more than the 7 there are, everything falls into one chunk. In
    // this format a missing sync table means that all samples are sync samples, which is untrue of
    // these P-frames, yet they must still decode correctly.
    const Case cases[] = {
        {"one sample a chunk", [](TessalumeTest::SequenceLayout& l) { l.samplesPerChunk = 1; }},
        {"all in one chunk", [](TessalumeTest::SequenceLayout& l) { l.samplesPerChunk = 100; }},
        {"16-bit sizes in stz2", [](TessalumeTest::SequenceLayout& l) { l.stz2 = true; }},
        {"64-bit chunk offsets", [](TessalumeTest::SequenceLayout& l) { l.co64 = true; }},
        {"no sync sample table", [](TessalumeTest::SequenceLayout& l) { l.withoutSTSS = true; }},
        {"a video handler", [](TessalumeTest::SequenceLayout& l) { l.handler = "vide"; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TessalumeTest::ScratchDirectory scratch;
        // The expected frames come from an unchanged layout of the same encoded samples, so the
        // reader here does not have to handle the altered tables.
        const std::string reference = WriteLayout(scratch, SmallSequence(), "reference.heic");
        TessalumeTest::SequenceLayout layout = SmallSequence();
        c.change(layout);
        ExpectFramesAsDecodedHere(WriteLayout(scratch, layout), 0, reference);
    }
}

TEST(TrackQueries, DescribeTheFixturesTrack)
{
    TessalumeTest::ScratchDirectory scratch;
    TessalumeTest::SequenceLayout layout = SmallSequence();
    layout.sampleDelta = 2;  // 15 frames a second at 30 units a second
    const HEIC::File file(WriteLayout(scratch, layout), Wide());
    // The file holds a track and no items, so there is no primary item and its ID reads as 0.
    EXPECT_EQ(file.GetPrimaryItemID(), 0u);
    EXPECT_TRUE(file.GetAllItemIDs().empty());
    const std::vector<HEIC::TrackInfo> tracks = file.GetTracks();
    ASSERT_EQ(tracks.size(), 1u);
    const HEIC::TrackInfo& track = tracks[0];
    EXPECT_EQ(track.trackID, 1u);
    EXPECT_EQ(track.handler, "pict");
    EXPECT_EQ(track.codec, "hvc1");
    EXPECT_EQ(track.sampleCount, 7u);
    EXPECT_EQ(track.size, (HEIC::ImageSize{64, 48}));
    EXPECT_EQ(track.timescale, 30u);
    // Seven samples of 2 units last 14 units. At 30 units a second that gives the 15 frames a
    // second checked next.
    EXPECT_EQ(track.duration, 14u);
    EXPECT_DOUBLE_EQ(track.frameRate, 15.0);
    EXPECT_EQ(track.editStart, 0);
    EXPECT_TRUE(track.problem.empty()) << track.problem;
    EXPECT_EQ(file.GetMainPictureTrackID(), 1u);

    const std::vector<HEIC::TrackSample> samples = file.GetTrackSamples(1);
    ASSERT_EQ(samples.size(), 7u);
    // Where the first sample lies depends on the boxes before it, so its offset is taken as found,
    // and the later ones must follow without a gap.
    std::uint64_t offset = samples[0].offset;
    for (std::size_t index = 0; index < samples.size(); ++index)
    {
        EXPECT_EQ(samples[index].offset, offset);  // one after the other in mdat
        EXPECT_EQ(samples[index].size, layout.frames.samples[index].size());
        // Times start at 0 and rise by the sample delta of 2, so the seventh sample is at 12.
        EXPECT_EQ(samples[index].decodingTime, static_cast<std::int64_t>(2 * index));
        EXPECT_EQ(samples[index].sync, layout.frames.sync[index]);
        offset += samples[index].size;
        std::vector<std::uint8_t> data;
        file.GetTrackSampleData(samples[index], data);
        EXPECT_TRUE(data == layout.frames.samples[index]);
    }
}

TEST(TrackQueries, BrokenTablesAreAClearErrorOfTheirTrack)
{
    // `change` receives the limits as well as the layout, because some rows break a table and
    // others leave the file whole and lower a limit.
    struct Case
    {
        const char* name;
        std::function<void(TessalumeTest::SequenceLayout&, HEIC::LimitSettings&)> change;
        HEIC::ErrorCode code;
    };
    using L = TessalumeTest::SequenceLayout;
    using S = HEIC::LimitSettings;
    // The row with 4000000 samples raises both track limits, so that the check against the file's
    // size is the one that answers. The last row allows one pixel less than the 7 frames of 64x48
    // need, 21503 against 21504. The row that wraps around needs co64, because it shifts the
    // offsets below zero into huge 64-bit numbers.
    const Case cases[] = {
        {"no samples", [](L& l, S&) { l.declaredSampleCount = 0; }, HEIC::ErrorCode::CorruptData},
        {"a billion samples of one size", [](L& l, S&) { l.declaredSampleCount = 1000000000; l.constantSampleSize = 100; }, HEIC::ErrorCode::LimitExceeded},
        {"more samples than the file's bytes", [](L& l, S& s) { l.declaredSampleCount = 4000000; l.constantSampleSize = 1; s.maxTrackFrames = 1ull << 30; s.maxTrackDecodedArea = UINT64_MAX; }, HEIC::ErrorCode::CorruptData},
        {"sizes of more samples than stored", [](L& l, S&) { l.declaredSampleCount = 9; }, HEIC::ErrorCode::CorruptData},
        {"fewer sizes than the chunks hold", [](L& l, S&) { l.declaredSampleCount = 5; }, HEIC::ErrorCode::CorruptData},
        {"more chunks than samples", [](L& l, S&) { l.extraChunks = 2; }, HEIC::ErrorCode::CorruptData},
        {"chunks past the end of the file", [](L& l, S&) { l.chunkOffsetShift = 1000000; }, HEIC::ErrorCode::CorruptData},
        {"chunks that wrap around", [](L& l, S&) { l.co64 = true; l.chunkOffsetShift = -1000000; }, HEIC::ErrorCode::CorruptData},
        {"frames that change size", [](L& l, S&) { l.secondEntrySize = std::make_pair(std::uint16_t(32), std::uint16_t(24)); }, HEIC::ErrorCode::CorruptData},
        {"more frames than the limit", [](L&, S& s) { s.maxTrackFrames = 6; }, HEIC::ErrorCode::LimitExceeded},
        {"more decoded pixels than the limit", [](L&, S& s) { s.maxTrackDecodedArea = 7 * 64 * 48 - 1; }, HEIC::ErrorCode::LimitExceeded},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TessalumeTest::ScratchDirectory scratch;
        TessalumeTest::SequenceLayout layout = SmallSequence();
        HEIC::LimitSettings limits;
        c.change(layout, limits);
        const std::string path = WriteLayout(scratch, layout);
        // Opening stands outside the try block on purpose of the check: a broken track must not
        // stop the file from opening, and the error has to come when the samples are asked for.
        const HEIC::File file(path, Wide(limits));
        try
        {
            file.GetTrackSamples(1);
            // Reaching this line means that no error was thrown, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << "the samples were resolved";
        }
        catch (const HEIC::Error& error)
        {
            EXPECT_EQ(error.Code(), c.code) << error.what();
            // Where the movie box itself was read, the track is still listed, with its problem.
            const auto moov = std::dynamic_pointer_cast<ISOBMFF::MOOV>(file.GetISOFile()->GetBox("moov"));
            ASSERT_TRUE(moov);
            // If the movie box itself could not be read, there may be no track to list, so the
            // track's problem is compared only when the box was read. It must then be the same
            // text as the error above.
            if (moov->GetReadFailure().empty())
            {
                EXPECT_EQ(file.GetTracks().at(0).problem, error.what());
            }
        }
        // Converting the frames fails with the same code, before any frame is written.
        HEIC::Converter converter = WideConverter();
        // The converter opens the path by itself and does not know the limits given to the File
        // above. Without this call the rows that lower a limit would convert.
        converter.SetLimits(limits);
        std::uint64_t count = 0;
        std::map<std::uint64_t, Bytes> frames;
        try
        {
            frames = ConvertedFrames(converter, path, count);
            ADD_FAILURE() << "frames were written";
        }
        catch (const HEIC::Error& error)
        {
            EXPECT_EQ(error.Code(), c.code) << error.what();
        }
        EXPECT_TRUE(frames.empty());
    }
}

TEST(TrackFrames, RefusalsOfTheFramesConversion)
{
    TessalumeTest::ScratchDirectory scratch;
    TessalumeTest::SequenceLayout layout = SmallSequence();
    const std::string sequence = WriteLayout(scratch, layout);
    // The layout is used again, so the good sequence has to be written before this change. The
    // second file takes a name of its own to leave the first in place.
    layout.withoutHVCC = true;
    const std::string unconfigured = WriteLayout(scratch, layout, "unconfigured.heic");
    const std::string still = std::string(TESSALUME_SOURCE_DIR) + "/samples/" + "sample.heic";
    std::uint64_t count = 0;
    const auto codeOf = [&](const HEIC::Converter& converter, const std::string& path) {
        try
        {
            ConvertedFrames(converter, path, count);
        }
        catch (const HEIC::Error& error)
        {
            return error.Code();
        }
        // A return value is needed when nothing is thrown, and Internal serves because none of the
        // expectations below ask for it.
        return HEIC::ErrorCode::Internal;  // no failure
    };
    EXPECT_EQ(codeOf(HEIC::Converter(), sequence), HEIC::ErrorCode::Unsupported);  // the strict rules
    EXPECT_EQ(codeOf(WideConverter(), unconfigured), HEIC::ErrorCode::CorruptData);
    if (TessalumeTest::Exists(still))
    {
        // A still picture has no track, so asking for its frames is a missing item and not a
        // damaged file.
        EXPECT_EQ(codeOf(WideConverter(), still), HEIC::ErrorCode::NoSuchItem);
    }
}

TEST(TrackFrames, TheEstimateCountsTheShownFramesAndTheMemoryBoundRefusesBeforeAnyFrame)
{
    TessalumeTest::ScratchDirectory scratch;
    TessalumeTest::SequenceLayout layout = SmallSequence();
    layout.editStart = 2;
    const std::string path = WriteLayout(scratch, layout);
    const HEIC::File file(path, Wide());
    const HEIC::Converter::FramesEstimate png = WideConverter().EstimateFrames(file, HEIC::Converter::OutputFormat::PNG);
    EXPECT_EQ(png.trackID, 1u);
    // The edit list starts at the third of seven frames, so 5 are shown and counted, although the
    // first two are decoded as well.
    EXPECT_EQ(png.frames, 5u);
    // At least the decoder's pictures and a frame; a bound, not a measure.
    EXPECT_GT(png.memory, 64u * 48u * 3u * 17u);

    HEIC::Converter bounded = WideConverter();
    HEIC::LimitSettings limits;
    // One byte under the estimate must be refused, and the exact estimate is let through further
    // down, so the limit itself is still allowed.
    limits.maxConversionMemory = png.memory - 1;
    bounded.SetLimits(limits);
    std::uint64_t count = 0;
    try
    {
        ConvertedFrames(bounded, path, count);
        ADD_FAILURE() << "the bound let the frames through";
    }
    catch (const HEIC::Error& error)
    {
        EXPECT_EQ(error.Code(), HEIC::ErrorCode::LimitExceeded);
        EXPECT_EQ(std::string(error.what()), "Estimated memory of " + std::to_string(png.memory) + " bytes exceeds the limit of " +
                                                 std::to_string(png.memory - 1) + " bytes");
    }
    // The callback that sets `count` was not reached, so the refusal came before the first frame
    // was handed over.
    EXPECT_EQ(count, 0u);
    limits.maxConversionMemory = png.memory;
    bounded.SetLimits(limits);
    EXPECT_EQ(ConvertedFrames(bounded, path, count).size(), 5u);

    const std::string still = std::string(TESSALUME_SOURCE_DIR) + "/samples/sample.heic";
    if (TessalumeTest::Exists(still))
    {
        const HEIC::File photo(still, Wide());
        EXPECT_THROW(WideConverter().EstimateFrames(photo, HEIC::Converter::OutputFormat::JPEG), HEIC::Error);
    }
}

TEST(TrackFrames, AFileWhosePicturesAreATracksConvertsItsFirstFrameInTheWideModeOnly)
{
    TessalumeTest::ScratchDirectory scratch;
    const std::string path = WriteLayout(scratch, SmallSequence());
    std::vector<std::uint8_t> png;
    // Convert gives a single picture here, and it must match frame 1 of the full conversion byte
    // for byte. The call just below repeats this from a path to a file.
    WideConverter().Convert(TessalumeTest::ReadFileBytes(path), png, HEIC::Converter::OutputFormat::PNG, 90, false);
    std::uint64_t count = 0;
    EXPECT_TRUE(png == ConvertedFrames(WideConverter(), path, count).at(1));
    WideConverter().Convert(path, scratch / "first.png", HEIC::Converter::OutputFormat::PNG, 90, false);
    EXPECT_TRUE(TessalumeTest::ReadFileBytes(scratch / "first.png") == png);
    try
    {
        HEIC::Converter().Convert(path, scratch / "strict.png", HEIC::Converter::OutputFormat::PNG, 90, false);
        ADD_FAILURE() << "the strict rules converted a sequence";
    }
    catch (const HEIC::Error& error)
    {
        // To the strict rules such a file is no HEIF file at all. Asking the strict converter for
        // frames gives Unsupported instead, as the refusal test checks.
        EXPECT_EQ(error.Code(), HEIC::ErrorCode::NotHEIF);
    }
}

// The tool converts what it opened for the estimate: the frames from that File, a file of
// tracks alone through a prepared conversion, the same bytes as by name.
TEST(TrackFrames, AFileOpenedAlreadyConvertsAsItsNameDoes)
{
    TessalumeTest::ScratchDirectory scratch;
    const std::string path = WriteLayout(scratch, SmallSequence(4, 2));
    const HEIC::Converter converter = WideConverter();
    // The prepared conversion keeps the opened file, which GetFile returns, so the estimate and
    // the conversions below can share it instead of opening the path again.
    const HEIC::PreparedConversion prepared = converter.Prepare(path, HEIC::Converter::OutputFormat::PNG);
    EXPECT_EQ(prepared.GetEstimatedMemory(), converter.EstimateFrames(prepared.GetFile(), HEIC::Converter::OutputFormat::PNG).memory);
    EXPECT_EQ(converter.EstimateMemory(path, HEIC::Converter::OutputFormat::PNG), prepared.GetEstimatedMemory());

    // Makes the function that names the frames' files. The stem is copied into it, while the
    // scratch directory is held by reference and has to outlive it.
    const auto named = [&](const std::string& stem) {
        return [&scratch, stem](std::uint64_t frame, std::uint64_t count) { return HEIC::Converter::FramePath(scratch / stem, frame, count); };
    };
    converter.ConvertFrames(path, named("byname.png"), HEIC::Converter::OutputFormat::PNG, 90);
    converter.ConvertFrames(prepared.GetFile(), named("opened.png"), HEIC::Converter::OutputFormat::PNG, 90);
    for (std::uint64_t frame = 1; frame <= 4; ++frame)
    {
        const Bytes byName = TessalumeTest::ReadFileBytes(named("byname.png")(frame, 4).GetString());
        // Two empty reads would compare equal, so the first file is checked for content before the
        // two are compared.
        EXPECT_FALSE(byName.empty()) << "frame " << frame;
        EXPECT_TRUE(TessalumeTest::ReadFileBytes(named("opened.png")(frame, 4).GetString()) == byName) << "frame " << frame;
    }

    converter.Convert(path, scratch / "first-byname.png", HEIC::Converter::OutputFormat::PNG, 90, false);
    // No format is passed, because it was fixed when the conversion was prepared.
    converter.Convert(prepared, scratch / "first-prepared.png", 90, false);
    EXPECT_TRUE(TessalumeTest::ReadFileBytes(scratch / "first-prepared.png") == TessalumeTest::ReadFileBytes(scratch / "first-byname.png"));
    // The strict rules have no sequences: preparing fails as converting does.
    EXPECT_THROW(HEIC::Converter().Prepare(path, HEIC::Converter::OutputFormat::PNG), HEIC::Error);
}

TEST(TrackFrames, FramePathNumbersFromOneToTheCountsWidth)
{
    struct Case
    {
        const char* output;
        std::uint64_t frame, count;
        const char* expected;
    };
    // The number is padded to as many digits as the count has: frame 7 of 12 becomes 07, and frame
    // 3 of 120 becomes 003. It goes before the last dot of the file name, and a dot in a
    // directory's name does not count as an extension.
    const Case cases[] = {
        {"out.jpg", 1, 7, "out-1.jpg"},
        {"out.jpg", 7, 12, "out-07.jpg"},
        {"dir/photo.png", 90, 90, "dir/photo-90.png"},
        {"dir/photo.png", 3, 120, "dir/photo-003.png"},
        {"dir.d/photo", 2, 5, "dir.d/photo-2"},
        {"a.b.jpeg", 10, 10, "a.b-10.jpeg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HEIC::Converter::FramePath(c.output, c.frame, c.count).GetString(), c.expected);
}

TEST(ToolFrames, ConvertFramesWritesEveryFrameAndInfoShowsTheTrack)
{
    if (TessalumeTest::ToolPath().empty())
        GTEST_SKIP() << "tool not built";
    TessalumeTest::ScratchDirectory scratch;
    // Twelve frames make the numbers two digits wide, so the zero before frames 1 to 9 is tested
    // as well.
    TessalumeTest::SequenceLayout layout = SmallSequence(12, 5);
    const std::string path = WriteLayout(scratch, layout);

    const TessalumeTest::Result frames = TessalumeTest::RunTool(scratch, {"convert", "--frames", path, scratch / "out.png"});
    ASSERT_EQ(frames.status, 0) << frames.err;
    std::uint64_t count = 0;
    const std::map<std::uint64_t, Bytes> expected = ConvertedFrames(WideConverter(), path, count);
    for (std::uint64_t frame = 1; frame <= 12; ++frame)
    {
        // The name is put together by hand and not with FramePath, so the tool's naming is checked
        // on its own. The brackets matter, since `/` binds tighter than `+`.
        const std::string name = scratch / ("out-" + std::string(frame < 10 ? "0" : "") + std::to_string(frame) + ".png");
        ASSERT_TRUE(TessalumeTest::Exists(name)) << name;
        // Pixels are compared and not file bytes: the expected frames were packed at level 1,
        // while the tool used its own default level.
        EXPECT_EQ(TessalumeTest::DecodePNG(TessalumeTest::ReadFileBytes(name)).pixels, TessalumeTest::DecodePNG(expected.at(frame)).pixels);
    }
    // The output name given serves as a pattern for the numbered files and must not be written as
    // a file itself.
    EXPECT_FALSE(TessalumeTest::Exists(scratch / "out.png"));

    // Without --frames, the first frame; under --strict, no HEIF file to the library.
    const TessalumeTest::Result first = TessalumeTest::RunTool(scratch, {"convert", path, scratch / "first.png"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(TessalumeTest::DecodePNG(TessalumeTest::ReadFileBytes(scratch / "first.png")).pixels, TessalumeTest::DecodePNG(expected.at(1)).pixels);
    EXPECT_NE(TessalumeTest::RunTool(scratch, {"convert", "--strict", path, scratch / "strict.png"}).status, 0);
    EXPECT_NE(TessalumeTest::RunTool(scratch, {"convert", "--strict", "--frames", path, scratch / "strict.png"}).status, 0);

    const TessalumeTest::Result info = TessalumeTest::RunTool(scratch, {"info", path});
    ASSERT_EQ(info.status, 0) << info.err;
    // Twelve samples at 30 frames a second last 0.4 seconds, and `main` marks the track whose
    // frames are converted.
    EXPECT_NE(info.out.find("  tracks: 1\n    1 pict hvc1 64x48, 12 samples, 0.400 s, 30.00 frames/s, main\n"), std::string::npos) << info.out;
    const TessalumeTest::Result json = TessalumeTest::RunTool(scratch, {"info", "--json", path});
    EXPECT_NE(json.out.find("\"tracks\":[{\"id\":1,\"handler\":\"pict\",\"codec\":\"hvc1\",\"size\":{\"width\":64,\"height\":48},\"samples\":12"), std::string::npos)
        << json.out;
}
