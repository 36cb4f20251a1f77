// The test-side encoder: every fixture of the suite rests on it.
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "support/HEVCEncoder.hpp"

using namespace TessalumeTest;

namespace
{
    // Needs more than four bytes, so a stream that is nothing but a start code does not count. The
    // size test comes first and keeps the four index reads in range.
    bool StartsWith4ByteStartCode(const Bytes& stream)
    {
        return stream.size() > 4 && stream[0] == 0 && stream[1] == 0 && stream[2] == 0 && stream[3] == 1;
    }
}

TEST(HEVCEncoderTest, PatternIsDeterministicAndSeeded)
{
    // The last argument is the seed: a and b share 3 and must agree in all three planes, c has 4
    // and must differ at least in luma.
    const YUV420Picture a = MakeTestPattern(64, 48, 3), b = MakeTestPattern(64, 48, 3), c = MakeTestPattern(64, 48, 4);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.cb, b.cb);
    EXPECT_EQ(a.cr, b.cr);
    EXPECT_NE(a.y, c.y);
    EXPECT_EQ(a.y.size(), 64u * 48u);
    EXPECT_EQ(a.cb.size(), 32u * 24u);
    EXPECT_EQ(a.cr.size(), 32u * 24u);
}

TEST(HEVCEncoderTest, EncodesOneIntraPictureWithParameterSets)
{
    const EncodedPicture coded = EncodeHEVC(MakeTestPattern(64, 64, 1));
    ASSERT_EQ(coded.vps.size(), 1u);
    ASSERT_EQ(coded.sps.size(), 1u);
    ASSERT_EQ(coded.pps.size(), 1u);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(coded.pictureUnits.empty());
    for (const Bytes& unit : coded.pictureUnits)
    {
        // The type sits in bits 1 to 6 of the first header byte: 0x26 >> 1 is 19. Types 19 and 20
        // are IDR slices, 39 and 40 are SEI. Parameter sets must stay out of pictureUnits.
        const unsigned type = NALUnitType(unit);
        EXPECT_TRUE(type == 19 || type == 20 || type == 39 || type == 40) << type;
    }
    EXPECT_TRUE(StartsWith4ByteStartCode(coded.annexB));
    EXPECT_EQ(coded.sequence.chromaFormatIDC, 1);
    EXPECT_EQ(coded.sequence.bitDepthLuma, 8);
    EXPECT_EQ(coded.sequence.codedWidth, 64u);
    EXPECT_EQ(coded.sequence.codedHeight, 64u);
    EXPECT_EQ(coded.sequence.profileIDC, 1);  // Main
}

TEST(HEVCEncoderTest, ItemDataIsLengthPrefixedPictureUnits)
{
    const EncodedPicture coded = EncodeHEVC(MakeTestPattern(16, 16, 2));
    const Bytes data = coded.ItemData();
    std::size_t at = 0;
    for (const Bytes& unit : coded.pictureUnits)
    {
        ASSERT_LE(at + 4 + unit.size(), data.size());
        // Big-endian length: 0, 0, 1, 0x2C gives 256 + 44 = 300. The first byte is widened before
        // its shift because 0x80 << 24 does not fit a 32-bit int.
        const std::size_t n = (std::size_t(data[at]) << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3];
        EXPECT_EQ(n, unit.size());
        EXPECT_EQ(Bytes(data.begin() + at + 4, data.begin() + at + 4 + n), unit);
        at += 4 + n;
    }
    EXPECT_EQ(at, data.size());
}

TEST(HEVCEncoderTest, SplitAnnexBHandlesBothStartCodes)
{
    // A 4-byte code, a 3-byte code, then a 4-byte one. The unit before the last code must end at
    // 2: the extra zero belongs to the start code, not to the unit.
    const Bytes stream = {0, 0, 0, 1, 0x40, 1, 0xAA, 0, 0, 1, 0x26, 1, 2, 0, 0, 0, 1, 0x42, 1};
    const std::vector<Bytes> units = SplitAnnexB(stream);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0], (Bytes{0x40, 1, 0xAA}));
    EXPECT_EQ(units[1], (Bytes{0x26, 1, 2}));
    EXPECT_EQ(units[2], (Bytes{0x42, 1}));
}

TEST(HEVCEncoderTest, SplitAnnexBOfEncoderOutputRebuildsTheUnits)
{
    const EncodedPicture coded = EncodeHEVC(MakeTestPattern(32, 32, 5));
    const std::vector<Bytes> units = SplitAnnexB(coded.annexB);
    ASSERT_EQ(units.size(), 3 + coded.pictureUnits.size());
    EXPECT_EQ(units[0], coded.vps[0]);
    EXPECT_EQ(units[1], coded.sps[0]);
    EXPECT_EQ(units[2], coded.pps[0]);
}

TEST(HEVCEncoderTest, FormatsAndOptions)
{
    struct Case
    {
        PixelFormat format;
        // Expected chroma_format_idc: 0 for gray, 1 for 4:2:0, 2 for 4:2:2, 3 for 4:4:4.
        unsigned chroma;
        unsigned depth;
    };
    const Case cases[] = {
        {PixelFormat::YUV420P, 1, 8}, {PixelFormat::YUV420P10LE, 1, 10}, {PixelFormat::Gray, 0, 8},
        {PixelFormat::YUV422P, 2, 8}, {PixelFormat::YUV444P, 3, 8}, {PixelFormat::Gray10LE, 0, 10},
        {PixelFormat::Gray12LE, 0, 12}, {PixelFormat::YUV420P12LE, 1, 12}, {PixelFormat::YUV422P10LE, 2, 10},
        {PixelFormat::YUV444P10LE, 3, 10},
    };
    for (const Case& c : cases)
    {
        const EncodedPicture coded = EncodeTestPattern(32, 16, c.format, 9);
        EXPECT_EQ(coded.sequence.chromaFormatIDC, c.chroma) << int(c.format);
        EXPECT_EQ(coded.sequence.bitDepthLuma, c.depth) << int(c.format);
        // Gray streams must report a chroma depth too, equal to the luma depth, although they have
        // no chroma.
        EXPECT_EQ(coded.sequence.bitDepthChroma, c.depth) << int(c.format);
        EXPECT_EQ(ChromaFormatIDC(c.format), c.chroma) << int(c.format);
        EXPECT_EQ(BitDepth(c.format), c.depth) << int(c.format);
        EXPECT_FALSE(coded.pictureUnits.empty());
    }
    EncodeOptions lossless;
    lossless.lossless = true;
    EncodeOptions coarse;
    coarse.qp = 45;
    const YUV420Picture picture = MakeTestPattern(64, 64, 11);
    // Both sizes come from the same picture, so only the options can make the difference, and no
    // fixed byte count ties the test to one encoder.
    EXPECT_GT(EncodeHEVC(picture, lossless).ItemData().size(), EncodeHEVC(picture, coarse).ItemData().size());
}

TEST(HEVCEncoderTest, DeepPatternsUseTheWholeRangeOfTheirDepth)
{
    for (const PixelFormat format : {PixelFormat::YUV420P10LE, PixelFormat::Gray12LE, PixelFormat::YUV422P10LE})
    {
        SCOPED_TRACE(int(format));
        const RawPicture picture = MakeTestPattern(40, 20, format, 5);
        const RawPicture eight = MakeTestPattern(40, 20, PixelFormat::YUV420P, 5);
        ASSERT_EQ(picture.planes.size(), PlaneCount(format));
        const unsigned shift = BitDepth(format) - 8;
        const Bytes& luma = picture.planes[0];
        ASSERT_EQ(luma.size(), 40u * 20u * 2u);
        unsigned highest = 0;
        for (std::size_t i = 0; i < 40u * 20u; ++i)
        {
            // Two bytes per sample, low byte first: 0x34, 0x02 is 0x234 = 564, and at 10 bits 564
            // >> 2 = 141 is the 8-bit sample.
            const unsigned sample = luma[2 * i] | luma[2 * i + 1] << 8;
            highest = std::max(highest, sample);
            EXPECT_LT(sample, 1u << BitDepth(format));
            // The 8-bit pattern in the high bits: the same picture at another depth.
            EXPECT_EQ(sample >> shift, eight.planes[0][i]) << i;
        }
        // At least one sample has its top bit set: 512 or more at 10 bits, 2048 or more at 12.
        EXPECT_GE(highest, 1u << (BitDepth(format) - 1));
    }
    unsigned width = 0, height = 0;
    // Plane 1 of 4:2:2 is halved in width only, and an odd width rounds up: (33 + 1) / 2 = 17,
    // while the height stays 17.
    PlaneSize(PixelFormat::YUV422P10LE, 33, 17, 1, width, height);
    EXPECT_EQ(width, 17u);
    EXPECT_EQ(height, 17u);
    PlaneSize(PixelFormat::Gray10LE, 33, 17, 1, width, height);
    EXPECT_EQ(width * height, 0u);
}

TEST(HEVCEncoderTest, ItemDataInEveryNALLengthSize)
{
    const EncodedPicture coded = EncodeTestPattern(16, 16);
    for (const unsigned lengthSize : {1u, 2u, 4u})
    {
        SCOPED_TRACE(lengthSize);
        // A prefix of n bytes holds lengths below 2^(8n), so 255 is the largest for one byte. A
        // single unit that is too long makes the whole call throw. The 1ull matters for 4, where
        // the shift is by 32 bits.
        bool fits = true;
        for (const Bytes& unit : coded.pictureUnits)
            fits = fits && unit.size() < (1ull << (8 * lengthSize));
        if (!fits)
        {
            EXPECT_THROW(coded.ItemData(lengthSize), std::logic_error);
            continue;
        }
        const Bytes data = coded.ItemData(lengthSize);
        std::size_t at = 0;
        for (const Bytes& unit : coded.pictureUnits)
        {
            ASSERT_LE(at + lengthSize, data.size());
            std::size_t length = 0;
            for (unsigned i = 0; i < lengthSize; ++i)
                length = length << 8 | data[at + i];
            at += lengthSize;
            ASSERT_EQ(length, unit.size());
            EXPECT_TRUE(std::equal(unit.begin(), unit.end(), data.begin() + static_cast<std::ptrdiff_t>(at)));
            at += length;
        }
        EXPECT_EQ(at, data.size());
    }
    EXPECT_THROW(coded.ItemData(3), std::logic_error);
    EncodedPicture big = coded;
    // 300 bytes are too many for a one-byte length and few enough for two, so the throw does not
    // depend on what the encoder made.
    big.pictureUnits.push_back(Bytes(300, 0x26));
    EXPECT_THROW(big.ItemData(1), std::logic_error);
    EXPECT_NO_THROW(big.ItemData(2));
}

TEST(HEVCEncoderTest, RejectsWrongPlaneSizes)
{
    YUV420Picture picture = MakeTestPattern(16, 16, 1);
    // Leaves 63 of the 8x8 = 64 Cb samples. The encoder reports this as a runtime_error, where
    // ItemData uses logic_error.
    picture.cb.pop_back();
    EXPECT_THROW(EncodeHEVC(picture), std::runtime_error);
}

TEST(HEVCEncoderThreadTest, EncodesOnSeveralThreadsAtOnce)
{
    const Bytes expected = EncodeHEVC(MakeTestPattern(32, 32, 8)).annexB;
    // Sized up front: each thread writes its own element, and the vector must not reallocate while
    // they run.
    std::vector<Bytes> results(4);
    std::vector<std::thread> threads;
    // i is captured by value, since the loop goes on changing it while the threads run.
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = EncodeHEVC(MakeTestPattern(32, 32, 8)).annexB; });
    for (std::thread& thread : threads)
        thread.join();
    for (const Bytes& result : results)
        EXPECT_EQ(result, expected);
}
