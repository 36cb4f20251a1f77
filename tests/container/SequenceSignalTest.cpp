// The video signal description read from an SPS: the code points that x265 wrote, whatever
// else the SPS holds; nothing from a unit that is cut short, damaged or no SPS.
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "container/SequenceSignal.hpp"
#include "support/HEVCEncoder.hpp"

using HEIC::VideoSignal;
using HEIC::Container::ReadSequenceSignal;
using namespace TessalumeTest;

namespace
{
    Bytes SPSOf(PixelFormat format, const EncodeOptions& options, unsigned width = 64, unsigned height = 48)
    {
        const EncodedPicture picture = EncodeTestPattern(width, height, format, 1, options);
        return picture.sps.at(0);
    }

    std::optional<VideoSignal> Read(const Bytes& unit) { return ReadSequenceSignal(unit.data(), unit.size()); }
}

TEST(SequenceSignal, ReadsTheCodePointsOfEveryKindOfStream)
{
    struct Case
    {
        const char* name;
        PixelFormat format;
        int primaries, transfer, matrix;
        bool fullRange;
        unsigned width, height;
    };
    const Case cases[] = {
        {"PQ 10-bit 4:2:0", PixelFormat::YUV420P10LE, 9, 16, 9, true, 64, 48},
        {"HLG 10-bit 4:2:2, limited", PixelFormat::YUV422P10LE, 9, 18, 9, false, 64, 48},
        {"BT.709 8-bit 4:4:4", PixelFormat::YUV444P, 1, 1, 1, true, 64, 48},
        {"Display P3 monochrome, odd size", PixelFormat::Gray, 12, 13, 6, true, 33, 17},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        EncodeOptions options;
        options.primaries = test.primaries;
        options.transfer = test.transfer;
        options.matrix = test.matrix;
        options.fullRange = test.fullRange;
        const std::optional<VideoSignal> signal = Read(SPSOf(test.format, options, test.width, test.height));
        ASSERT_TRUE(signal);
        EXPECT_EQ(signal->source, VideoSignal::Source::Stream);
        EXPECT_EQ(signal->primaries, static_cast<unsigned>(test.primaries));
        EXPECT_EQ(signal->transfer, static_cast<unsigned>(test.transfer));
        EXPECT_EQ(signal->matrix, static_cast<unsigned>(test.matrix));
        EXPECT_EQ(signal->fullRange, test.fullRange);
    }
}

TEST(SequenceSignal, GivesNothingForUnitsCutShortDamagedOrOfAnotherKind)
{
    EncodeOptions options;
    options.primaries = 9;
    options.transfer = 16;
    options.matrix = 9;
    const Bytes sps = SPSOf(PixelFormat::YUV420P10LE, options);
    // Every prefix: nothing or the full answer, never a read past the end (the sanitizers see).
    for (std::size_t size = 0; size < sps.size(); ++size)
    {
        const Bytes cut(sps.begin(), sps.begin() + static_cast<std::ptrdiff_t>(size));
        const std::optional<VideoSignal> signal = Read(cut);
        if (signal)
        {
            EXPECT_EQ(signal->transfer, 16u) << size;
        }
    }
    // Each bit flipped: any answer or none, without a fault.
    for (std::size_t bit = 16; bit < sps.size() * 8; ++bit)
    {
        Bytes flipped = sps;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        (void)Read(flipped);
    }
    Bytes pps = sps;
    pps[0] = static_cast<std::uint8_t>(34 << 1);
    EXPECT_FALSE(Read(pps));
    EXPECT_FALSE(ReadSequenceSignal(nullptr, 0));
    // Counts beyond the codec's bounds (all ones) and a run of zeros (an endless code).
    EXPECT_FALSE(Read(Bytes{0x42, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    Bytes zeros(64, 0);
    zeros[0] = 0x42;
    zeros[1] = 0x01;
    EXPECT_FALSE(Read(zeros));
}
