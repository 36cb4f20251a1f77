/*
 * Encodes small synthetic images and checks the resulting files at the level of markers, of
 * carried metadata and of decoded pixels. The files are taken apart by test-side readers, so the
 * encoder is not judged by its own code. Refusals are checked at two stages: a pixel count that
 * disagrees with the size is caught before anything is logged, while later failures share one
 * message, and both leave the output empty. Cases about logging run inside a task that collects
 * the lines and the error. The last test shares one configured encoder between threads, each
 * writing to its own output.
 */
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/JPEGEncoder.hpp"
#include "imaging/ImagingTestHelpers.hpp"
#include "support/ImageDecoding.hpp"

using HEIC::ImageSize;
using HEIC::JPEGEncoder;
using ImagingTest::RunInTask;
using ImagingTest::SmoothPixels;
namespace Marker = TessalumeTest::JPEGMarker;

namespace
{
    constexpr std::uint64_t MaxUInt64 = std::numeric_limits<std::uint64_t>::max();
    // The most profile bytes one APP2 segment can hold: the length field reaches 65535 and counts
    // its own 2 bytes, the 12-byte identifier, and the sequence and count bytes, so 65535 - 2 - 12
    // - 2 = 65519.
    constexpr std::size_t ICCPiece = 65519;

    std::vector<std::uint8_t> Encode(const JPEGEncoder& encoder, const std::vector<std::uint8_t>& pixels, ImageSize size,
                                     JPEGEncoder::ColorSpace colorSpace = JPEGEncoder::ColorSpace::RGB)
    {
        std::vector<std::uint8_t> out;
        encoder.Encode(pixels, size, colorSpace, out);
        return out;
    }

    // Multiplying by 31 alone would repeat every 256 bytes; adding i >> 8 shifts each further
    // block by one, so a piece that is misplaced by a multiple of 256 still shows up as a
    // difference in the comparisons.
    std::vector<std::uint8_t> CountingBytes(std::size_t count, std::uint8_t seed)
    {
        std::vector<std::uint8_t> bytes(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            bytes[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 8));
        }
        return bytes;
    }

    // The count includes the 6-byte identifier, so it equals the payload size of the APP1 segment.
    // The minimum keeps the copy inside blocks shorter than the identifier.
    std::vector<std::uint8_t> EXIFBlock(std::size_t count)
    {
        std::vector<std::uint8_t> block = CountingBytes(count, 5);
        const std::uint8_t header[6] = {'E', 'x', 'i', 'f', 0, 0};
        std::memcpy(block.data(), header, std::min<std::size_t>(6, count));
        return block;
    }

    // An empty result means that nothing was thrown. Exceptions not derived from
    // std::runtime_error pass through and fail the test.
    std::string Message(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "";
    }
}

// Zero is kept as it is and not raised to 1; only values above 100 change, up to the largest
// unsigned int.
TEST(JPEGEncoder, QualityIsClampedTo100)
{
    EXPECT_EQ(JPEGEncoder().GetQuality(), 100u);
    const std::pair<unsigned int, unsigned int> cases[] = {{0, 0}, {1, 1}, {23, 23}, {99, 99}, {100, 100}, {101, 100}, {250, 100}, {std::numeric_limits<unsigned int>::max(), 100}};
    for (const auto& c : cases)
    {
        JPEGEncoder encoder;
        encoder.SetQuality(c.first);
        EXPECT_EQ(encoder.GetQuality(), c.second) << c.first;
    }
}

// Each source is changed after it was copied, so a copy that shared its buffers would show the new
// values. Construction and assignment are both covered.
TEST(JPEGEncoder, SettingsAreCopiedDeeply)
{
    JPEGEncoder encoder;
    EXPECT_TRUE(encoder.GetEXIFData().empty());
    EXPECT_TRUE(encoder.GetICCProfile().empty());
    encoder.SetQuality(42);
    encoder.SetEXIFData({1, 2, 3});
    encoder.SetICCProfile({4, 5});

    JPEGEncoder copy(encoder);
    encoder.SetQuality(7);
    encoder.SetEXIFData({});
    encoder.SetICCProfile({9});
    EXPECT_EQ(copy.GetQuality(), 42u);
    EXPECT_EQ(copy.GetEXIFData(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(copy.GetICCProfile(), (std::vector<std::uint8_t>{4, 5}));

    JPEGEncoder assigned;
    assigned = copy;
    copy.SetQuality(1);
    EXPECT_EQ(assigned.GetQuality(), 42u);
    EXPECT_EQ(assigned.GetICCProfile(), (std::vector<std::uint8_t>{4, 5}));
}

TEST(JPEGEncoder, RefusesDataThatDoesNotMatchTheSize)
{
    struct Case
    {
        ImageSize size;
        std::size_t bytes;
    };
    // The large sizes only look right in wrapped arithmetic. For 2^63 x 2 the product is 2^64,
    // which wraps to 0 and would match the empty buffer; (MaxUInt64 / 3 + 1) x 3 is 2^64 + 2, so
    // three times it wraps to 6.
    const Case cases[] = {
        {{2, 2}, 11}, {{2, 2}, 13}, {{0, 0}, 3}, {{1, 0}, 1},
        {{1ull << 63, 2}, 0},                // 3 x width x height wraps to 0
        {{(MaxUInt64 / 3) + 1, 3}, 1},       // wraps to a small count
        {{1ull << 32, 1ull << 32}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + " with " + std::to_string(c.bytes));
        // Starting with bytes in the output shows that a refusal clears it and doesn't just leave
        // it untouched.
        std::vector<std::uint8_t> out{1, 2, 3};
        const auto run = RunInTask([&] { JPEGEncoder().EncodeRGB(std::vector<std::uint8_t>(c.bytes), c.size, out); });
        EXPECT_EQ(run.ErrorMessage(), "Invalid image dimensions or data size");
        EXPECT_TRUE(out.empty());
        // No lines at all means the size check comes before the line that announces the file.
        EXPECT_TRUE(run.lines.empty());
    }
    // The matching count, 3 x 2 x 2 = 12, is accepted, so the refusals above are not a blanket
    // one.
    std::vector<std::uint8_t> out;
    JPEGEncoder().EncodeRGB(std::vector<std::uint8_t>(12, 128), {2, 2}, out);
    EXPECT_FALSE(out.empty());
}

TEST(JPEGEncoder, LibraryFailuresBecomeOneMessageAndPrintNothing)
{
    struct Case
    {
        const char* name;
        ImageSize size;
        std::size_t exifBytes;
        std::size_t iccBytes;
    };
    // Each case passes the check of the data size and fails later. Width 2^32 + 1 would become 1
    // if cut to 32 bits. An EXIF block of 65534 bytes needs a length of 65536, one more than 16
    // bits hold. The case with five full profile segments fails only after some 327 KB were
    // written ahead of the EXIF block, and one byte beyond 255 full segments needs a 256th, which
    // the one-byte count can't express.
    const Case cases[] = {
        {"0x0", {0, 0}, 0, 0},
        {"width 0", {0, 5}, 0, 0},
        {"height 0", {5, 0}, 0, 0},
        {"width above 65500", {65501, 1}, 0, 0},
        {"height above 65500", {1, 65501}, 0, 0},
        {"width beyond libjpeg's 32-bit fields", {(1ull << 32) + 1, 0}, 0, 0},
        {"EXIF of 65534 bytes", {8, 8}, 65534, 0},
        {"EXIF far too long", {8, 8}, 70000, 0},
        {"EXIF too long after the buffer grew", {8, 8}, 65534, 5 * ICCPiece},
        {"ICC profile beyond 255 segments", {8, 8}, 0, 255 * ICCPiece + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        JPEGEncoder encoder;
        if (c.exifBytes != 0)
        {
            encoder.SetEXIFData(EXIFBlock(c.exifBytes));
        }
        encoder.SetICCProfile(CountingBytes(c.iccBytes, 1));
        std::vector<std::uint8_t> out{1};
        testing::internal::CaptureStderr();
        // The buffer is sized from the case, so the data check passes; for the 2^32 + 1 width the
        // height of 0 makes it empty instead of huge.
        const std::string message = Message([&] { encoder.EncodeRGB(std::vector<std::uint8_t>(static_cast<std::size_t>(3 * c.size.width * c.size.height), 100), c.size, out); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(message, "JPEG conversion failed");
        EXPECT_TRUE(out.empty());
    }
}

// With the 2 bytes of the length field, 65533 gives 65535, the largest value that field can hold.
// No profile is set, so APP1 follows SOI and APP0 directly, at index 2.
TEST(JPEGEncoder, LargestEXIFBlockFitsOneSegment)
{
    JPEGEncoder encoder;
    const std::vector<std::uint8_t> exif = EXIFBlock(65533);
    encoder.SetEXIFData(exif);
    const auto file = Encode(encoder, SmoothPixels({8, 8}), {8, 8});
    const auto segments = TessalumeTest::ListJPEGSegments(file);
    ASSERT_GE(segments.size(), 3u);
    EXPECT_EQ(segments[2].marker, Marker::APP1);
    EXPECT_EQ(segments[2].length, 65535);
    EXPECT_TRUE(segments[2].payload == exif);
}

// The list counts SOI as segment 0, which puts JFIF's APP0 at index 1. Its length of 16 is the
// 2-byte field plus 14 bytes of content.
TEST(JPEGEncoder, PlainFileHasNoApplicationSegmentsBesidesJFIF)
{
    const auto file = Encode(JPEGEncoder(), SmoothPixels({16, 16}), {16, 16});
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ((std::vector<std::uint8_t>(file.begin(), file.begin() + 4)), (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0}));
    const auto segments = TessalumeTest::ListJPEGSegments(file);
    EXPECT_EQ(segments[1].length, 16);
    EXPECT_EQ(std::string(segments[1].payload.begin(), segments[1].payload.begin() + 5), std::string("JFIF\0", 5));
    for (const auto& segment : segments)
    {
        EXPECT_NE(segment.marker, Marker::APP1);
        EXPECT_NE(segment.marker, Marker::APP2);
    }
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], Marker::EOI);
}

TEST(JPEGEncoder, SegmentLayoutOfProfileAndEXIF)
{
    struct Case
    {
        const char* name;
        std::size_t iccBytes;
        std::size_t exifBytes;
        std::vector<std::uint16_t> iccLengths;  // length field of each APP2 segment
    };
    // An APP2 length is the piece plus 16 bytes of overhead. A 100-byte profile gives 116; 65520
    // bytes split into 65519 and 1, giving 65535 and 17; the last piece of the three-segment
    // profile gives 1000 + 16 = 1016.
    const Case cases[] = {
        {"100-byte profile, 200-byte EXIF", 100, 200, {116}},
        {"profile of one full segment", ICCPiece, 0, {65535}},
        {"profile one byte over one segment", ICCPiece + 1, 0, {65535, 17}},
        {"profile of three segments and EXIF", 2 * ICCPiece + 1000, 64, {65535, 65535, 1016}},
        {"one-byte profile", 1, 0, {17}},
        {"EXIF only", 0, 200, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        JPEGEncoder encoder;
        const std::vector<std::uint8_t> profile = CountingBytes(c.iccBytes, 3);
        const std::vector<std::uint8_t> exif = c.exifBytes != 0 ? EXIFBlock(c.exifBytes) : std::vector<std::uint8_t>{};
        encoder.SetICCProfile(profile);
        encoder.SetEXIFData(exif);
        const auto file = Encode(encoder, SmoothPixels({24, 16}), {24, 16});
        const auto segments = TessalumeTest::ListJPEGSegments(file);

        // SOI, APP0, then the APP2 segments, then APP1, each right after the one before.
        const std::size_t appCount = 1 + c.iccLengths.size() + (exif.empty() ? 0 : 1);
        // The APP segments sit at indexes 1 to appCount, after SOI. The loop below also reads
        // index appCount + 1, the first segment behind them, so that one has to exist.
        ASSERT_GT(segments.size(), 1 + appCount);
        EXPECT_EQ(segments[1].marker, Marker::APP0);
        EXPECT_EQ(segments[1].offset, 2u);
        for (std::size_t i = 2; i <= appCount + 1; ++i)
        {
            // The length field doesn't count the 2 marker bytes, hence the extra 2. Equality rules
            // out gaps and fill bytes between segments.
            EXPECT_EQ(segments[i].offset, segments[i - 1].offset + 2 + segments[i - 1].length) << i;
            EXPECT_EQ(file[segments[i].offset], 0xFF);
        }
        // Running position in the profile: each piece is compared from where the previous one
        // stopped, and the total checked after the loop shows that no tail was dropped.
        std::size_t profileOffset = 0;
        for (std::size_t n = 0; n < c.iccLengths.size(); ++n)
        {
            SCOPED_TRACE(n);
            const auto& segment = segments[2 + n];
            EXPECT_EQ(segment.marker, Marker::APP2);
            EXPECT_EQ(segment.length, c.iccLengths[n]);
            // JPEG stores lengths with the high byte first; reading the file itself checks this
            // independently of the parsed length.
            EXPECT_EQ(file[segment.offset + 2], c.iccLengths[n] >> 8);
            EXPECT_EQ(file[segment.offset + 3], c.iccLengths[n] & 0xFF);
            ASSERT_EQ(segment.payload.size(), c.iccLengths[n] - 2u);
            EXPECT_EQ(0, std::memcmp(segment.payload.data(), "ICC_PROFILE\0", 12));
            // Sequence numbers start at 1, and every piece carries the total count.
            EXPECT_EQ(segment.payload[12], n + 1);
            EXPECT_EQ(segment.payload[13], c.iccLengths.size());
            // The 14 bytes ahead of the profile data are the 12-byte identifier, the sequence
            // number and the count.
            const std::size_t pieceSize = segment.payload.size() - 14;
            EXPECT_EQ(0, std::memcmp(segment.payload.data() + 14, profile.data() + profileOffset, pieceSize));
            profileOffset += pieceSize;
        }
        EXPECT_EQ(profileOffset, profile.size());
        EXPECT_TRUE(TessalumeTest::ExtractICCProfile(segments) == profile);
        if (!exif.empty())
        {
            // EXIF is the last application segment. With three APP2 segments appCount is 5, and
            // the indexes are SOI 0, APP0 1, APP2 2 to 4, APP1 5.
            const auto& segment = segments[appCount];
            EXPECT_EQ(segment.marker, Marker::APP1);
            EXPECT_EQ(segment.length, exif.size() + 2);
            EXPECT_TRUE(segment.payload == exif);
            EXPECT_TRUE(TessalumeTest::ExtractEXIFBlock(segments) == exif);
        }
        // Nothing from APP0 to APP15 may come after the expected group, which would catch a
        // repeated or stray segment.
        for (std::size_t i = appCount + 1; i < segments.size(); ++i)
        {
            EXPECT_TRUE(segments[i].marker < Marker::APP0 || segments[i].marker > Marker::APP0 + 15) << i;
        }
        EXPECT_NO_THROW(TessalumeTest::DecodeJPEG(file));
    }
}

TEST(JPEGEncoder, LargestProfileUsesAll255Segments)
{
    JPEGEncoder encoder;
    const std::vector<std::uint8_t> profile = CountingBytes(255 * ICCPiece, 9);
    encoder.SetICCProfile(profile);
    const auto segments = TessalumeTest::ListJPEGSegments(Encode(encoder, SmoothPixels({8, 8}), {8, 8}));
    // The 255 APP2 segments fill indexes 2 to 256; index 257 is read below to show that no further
    // one follows.
    ASSERT_GT(segments.size(), 257u);
    EXPECT_EQ(segments[2].payload[12], 1);
    EXPECT_EQ(segments[256].payload[12], 255);
    EXPECT_EQ(segments[256].payload[13], 255);
    EXPECT_NE(segments[257].marker, Marker::APP2);
    EXPECT_TRUE(TessalumeTest::ExtractICCProfile(segments) == profile);
}

// Quantisation steps above 255 need 16-bit tables, which a baseline frame (SOF0) may not use, so
// SOF1 is required. libjpeg scales its standard tables by 5000 / quality percent: at 23 that is
// 217, taking the largest step, 121, to 263; at 24 it is 208, giving 252, which fits one byte.
TEST(JPEGEncoder, LowQualitiesNeedTheExtendedFrame)
{
    const ImageSize size{16, 16};
    const std::vector<std::uint8_t> pixels = SmoothPixels(size);
    for (unsigned int quality = 0; quality <= 100; ++quality)
    {
        SCOPED_TRACE(quality);
        JPEGEncoder encoder;
        encoder.SetQuality(quality);
        const auto file = Encode(encoder, pixels, size);
        const auto segments = TessalumeTest::ListJPEGSegments(file);
        bool sawFrame = false;
        bool sawSixteenBitTable = false;
        for (const auto& segment : segments)
        {
            if (segment.marker == Marker::DQT)
            {
                // Each table starts with a byte whose high nibble is its precision.
                for (std::size_t at = 0; at < segment.payload.size();)
                {
                    const bool sixteenBit = (segment.payload[at] >> 4) != 0;
                    sawSixteenBitTable = sawSixteenBitTable || sixteenBit;
                    // One DQT segment may hold several tables, so the walk steps over the leading
                    // byte and 64 entries of one or two bytes: 65 or 129 in all.
                    at += 1 + 64 * (sixteenBit ? 2 : 1);
                }
            }
            // Frame headers share the range 0xC0 to 0xCF with three markers that are not frames:
            // DHT (0xC4), 0xC8 and 0xCC. Leaving them out lets the check below insist on exactly
            // one frame.
            if (segment.marker >= Marker::SOF0 && segment.marker <= 0xCF && segment.marker != Marker::DHT && segment.marker != 0xC8 && segment.marker != 0xCC)
            {
                EXPECT_FALSE(sawFrame);
                sawFrame = true;
                EXPECT_EQ(segment.marker, quality <= 23 ? Marker::SOF1 : Marker::SOF0);
            }
        }
        EXPECT_TRUE(sawFrame);
        EXPECT_EQ(sawSixteenBitTable, quality <= 23);
        EXPECT_NO_THROW(TessalumeTest::DecodeJPEG(file));
    }
}

TEST(JPEGEncoder, RGBPixelsSurviveWithinTolerance)
{
    struct Case
    {
        ImageSize size;
        unsigned int quality;
        int maxDifference;
        double meanDifference;
    };
    // Sides such as 17x3, 1x33 and 300x7 are no multiples of the 16-pixel MCU, so the padding at
    // the edges is covered too. The maximum catches a single bad pixel, the mean a slight shift of
    // the whole image.
    const Case cases[] = {
        {{64, 48}, 100, 6, 1.0},
        {{64, 48}, 90, 10, 1.5},
        {{1, 1}, 100, 4, 2.0},
        {{17, 3}, 100, 6, 1.2},
        {{1, 33}, 95, 6, 1.2},
        {{300, 7}, 100, 6, 1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + " q" + std::to_string(c.quality));
        JPEGEncoder encoder;
        encoder.SetQuality(c.quality);
        const std::vector<std::uint8_t> pixels = SmoothPixels(c.size);
        const auto decoded = TessalumeTest::DecodeJPEG(Encode(encoder, pixels, c.size));
        EXPECT_EQ(decoded.width, c.size.width);
        EXPECT_EQ(decoded.height, c.size.height);
        EXPECT_TRUE(decoded.sawJFIFMarker);
        EXPECT_FALSE(decoded.progressive);
        EXPECT_EQ(decoded.jpegColorSpace, TessalumeTest::JPEGColorSpaceYCbCr);
        // The first component has twice the sampling of the others in both directions: 4:2:0,
        // where one chroma sample covers 2x2 pixels. That loss is part of why the comparison uses
        // smooth pixels and tolerances.
        EXPECT_EQ(decoded.horizontalSampling, (std::vector<int>{2, 1, 1}));
        EXPECT_EQ(decoded.verticalSampling, (std::vector<int>{2, 1, 1}));
        EXPECT_LE(TessalumeTest::MaxAbsoluteDifference(decoded.pixels, pixels), c.maxDifference);
        EXPECT_LE(TessalumeTest::MeanAbsoluteDifference(decoded.pixels, pixels), c.meanDifference);
    }
}

TEST(JPEGEncoder, YCbCrPixelsAreTakenWithoutColourConversion)
{
    const ImageSize size{48, 32};
    const std::vector<std::uint8_t> ycbcr = SmoothPixels(size);
    std::vector<std::uint8_t> viaYCbCr;
    JPEGEncoder().EncodeYCbCr(ycbcr, size, viaYCbCr);

    // Decoded without conversion, the samples come back as given ...
    const auto samples = TessalumeTest::DecodeJPEG(viaYCbCr, TessalumeTest::JPEGOutput::YCbCr);
    EXPECT_EQ(samples.jpegColorSpace, TessalumeTest::JPEGColorSpaceYCbCr);
    EXPECT_LE(TessalumeTest::MaxAbsoluteDifference(samples.pixels, ycbcr), 6);
    EXPECT_LE(TessalumeTest::MeanAbsoluteDifference(samples.pixels, ycbcr), 0.5);

    // ... while the same bytes taken as RGB are converted and come back quite different.
    const auto asRGB = TessalumeTest::DecodeJPEG(Encode(JPEGEncoder(), ycbcr, size), TessalumeTest::JPEGOutput::YCbCr);
    // This lower bound is the counterpart: if the encoder ignored the colour space, both files
    // would decode alike and the check above could not tell.
    EXPECT_GT(TessalumeTest::MeanAbsoluteDifference(asRGB.pixels, ycbcr), 10.0);
}

// The general call must give the same bytes as the two named ones. The last comparison makes sure
// the two colour spaces differ for these pixels, or the equalities would prove little.
TEST(JPEGEncoder, ColourSpaceFormsAgree)
{
    const ImageSize size{20, 10};
    const std::vector<std::uint8_t> pixels = SmoothPixels(size);
    JPEGEncoder encoder;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> ycbcr;
    encoder.EncodeRGB(pixels, size, rgb);
    encoder.EncodeYCbCr(pixels, size, ycbcr);
    EXPECT_TRUE(Encode(encoder, pixels, size, JPEGEncoder::ColorSpace::RGB) == rgb);
    EXPECT_TRUE(Encode(encoder, pixels, size, JPEGEncoder::ColorSpace::YCbCr) == ycbcr);
    EXPECT_TRUE(Encode(encoder, pixels, size, static_cast<JPEGEncoder::ColorSpace>(7)) == rgb);  // anything else is RGB
    EXPECT_FALSE(rgb == ycbcr);
}

TEST(JPEGEncoderTaskLog, LogsSizeScanlinesAndByteCount)
{
    const ImageSize sizes[] = {{1, 1}, {40, 30}, {4032, 3024}};
    for (const ImageSize& size : sizes)
    {
        const std::string width = std::to_string(size.width);
        const std::string height = std::to_string(size.height);
        SCOPED_TRACE(width + "x" + height);
        std::vector<std::uint8_t> out;
        const auto run = RunInTask([&] { JPEGEncoder().EncodeRGB(std::vector<std::uint8_t>(static_cast<std::size_t>(3 * size.width * size.height), 90), size, out); });
        ASSERT_EQ(run.ErrorMessage(), "");
        // Scanlines are reported once with their total, not row by row, so even 3024 rows give
        // three lines. The byte count must match the finished output.
        EXPECT_EQ(run.lines, (std::vector<std::string>{"Creating a " + width + "x" + height + " JPEG file", "Wrote " + height + " JPEG scanlines",
                                                       "JPEG data is " + std::to_string(out.size()) + " bytes"}));
    }
}

// Empty data agrees with 0x0, since 3 x 0 x 0 is 0, so the data check lets it through. The size
// line is therefore logged before the failure, unlike a mismatched count, which logs nothing.
TEST(JPEGEncoderTaskLog, FailureAfterCreationLogsOnlyTheSize)
{
    std::vector<std::uint8_t> out;
    const auto run = RunInTask([&] { JPEGEncoder().EncodeRGB({}, {0, 0}, out); });
    EXPECT_EQ(run.ErrorMessage(), "JPEG conversion failed");
    EXPECT_EQ(run.lines, std::vector<std::string>{"Creating a 0x0 JPEG file"});
}

// The settings are complete before the threads start and are not changed while they run. The
// profile of 70000 bytes spans two segments, so the metadata path is shared as well.
TEST(JPEGEncoderConcurrent, OneEncoderServesSeveralThreads)
{
    const ImageSize size{64, 64};
    const std::vector<std::uint8_t> pixels = SmoothPixels(size);
    JPEGEncoder encoder;
    encoder.SetICCProfile(CountingBytes(70000, 2));
    encoder.SetEXIFData(EXIFBlock(300));
    const auto expected = Encode(encoder, pixels, size);
    // All four outputs exist before the first thread starts; the threads keep references to the
    // elements, which growing the vector could invalidate.
    std::vector<std::vector<std::uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
    {
        threads.emplace_back([&encoder, &pixels, &result, size] {
            // Each round reuses the same output, so the final comparison also shows that encoding
            // replaces old contents and doesn't append to them.
            for (int i = 0; i < 5; ++i)
            {
                encoder.EncodeRGB(pixels, size, result);
            }
        });
    }
    // The results may be read only once every thread has been joined.
    for (auto& thread : threads)
    {
        thread.join();
    }
    for (const auto& result : results)
    {
        EXPECT_TRUE(result == expected);
    }
}
