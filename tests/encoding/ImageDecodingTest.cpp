// The test-side readers must refuse damaged files, or encoder tests could pass on garbage.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/JPEGEncoder.hpp"
#include "Tessalume/PNGEncoder.hpp"
#include "imaging/ImagingTestHelpers.hpp"
#include "support/ImageDecoding.hpp"

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // At 16x16 with no metadata the header has a fixed layout: SOI at offset 0, APP0 at 2 with its
    // length field at 4 and 5. The damage cases below patch or cut at offsets that count on this.
    Bytes SmallJPEG()
    {
        Bytes out;
        HEIC::JPEGEncoder().EncodeRGB(ImagingTest::SmoothPixels({16, 16}), {16, 16}, out);
        return out;
    }

    Bytes SmallPNG()
    {
        Bytes out;
        HEIC::PNGEncoder().Encode(ImagingTest::SmoothPixels({16, 16}), {16, 16}, out);
        return out;
    }

    // The damage function takes its file by value, so it can edit the copy and hand it back.
    struct DamageCase
    {
        const char* name;
        std::function<Bytes(Bytes)> damage;
    };
}

TEST(ImageDecoding, JPEGReadersRefuseDamagedFiles)
{
    // Setting byte 4 to 0xFF turns the APP0 length 0x0010 into 0xFF10, or 65296, far more than
    // this small file holds.
    const DamageCase cases[] = {
        {"empty", [](Bytes) { return Bytes{}; }},
        {"no SOI", [](Bytes b) { b[1] = 0xD9; return b; }},
        {"cut inside the header", [](Bytes b) { b.resize(40); return b; }},
        {"segment length past the end", [](Bytes b) { b[4] = 0xFF; return b; }},
        {"cut inside the scan", [](Bytes b) { b.resize(b.size() - 200); return b; }},
    };
    // The undamaged file must decode first, or the refusals below could come from the reader
    // refusing everything.
    ASSERT_NO_THROW(TessalumeTest::DecodeJPEG(SmallJPEG()));
    for (const DamageCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes damaged = c.damage(SmallJPEG());
        // libjpeg's default error handling prints to stderr, so the capture proves that damage is
        // reported by the exception alone.
        testing::internal::CaptureStderr();
        EXPECT_THROW(TessalumeTest::DecodeJPEG(damaged), std::runtime_error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // The markers SOI and EOI are well formed here, but there is no image between them.
    EXPECT_THROW(TessalumeTest::ListJPEGSegments(Bytes{0xFF, 0xD8, 0xFF, 0xD9}), std::runtime_error);
}

TEST(ImageDecoding, PNGReadersRefuseDamagedFiles)
{
    // An IEND chunk is 12 bytes (length, type and CRC, no data), so cutting 12 bytes removes
    // exactly that chunk.
    const DamageCase cases[] = {
        {"empty", [](Bytes) { return Bytes{}; }},
        {"bad signature", [](Bytes b) { b[1] = 'Q'; return b; }},
        {"cut before IEND", [](Bytes b) { b.resize(b.size() - 12); return b; }},
        {"bytes after IEND", [](Bytes b) { b.push_back(0); return b; }},
    };
    for (const DamageCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(TessalumeTest::ListPNGChunks(c.damage(SmallPNG())), std::runtime_error);
    }

    // The signature takes 8 bytes, IHDR's length and type 8 and its data 13, so the CRC field
    // covers offsets 29 to 32. Listing the chunks only reports the mismatch, while decoding
    // refuses the file.
    Bytes badCRC = SmallPNG();
    badCRC[29] ^= 1;  // last byte of IHDR's CRC
    EXPECT_FALSE(TessalumeTest::ListPNGChunks(badCRC).front().crcValid);
    EXPECT_THROW(TessalumeTest::DecodePNG(badCRC), std::runtime_error);

    Bytes cutData = SmallPNG();
    cutData.resize(cutData.size() / 2);
    EXPECT_THROW(TessalumeTest::DecodePNG(cutData), std::runtime_error);
}

TEST(ImageDecoding, ICCReassemblyChecksNumbering)
{
    // The explicit length 12 keeps the NUL that ends the identifier; without it the string would
    // stop at 11 characters and shift the two numbering bytes.
    auto segment = [](int sequence, int count, std::uint8_t byte) {
        TessalumeTest::JPEGSegment s;
        s.marker = TessalumeTest::JPEGMarker::APP2;
        const std::string header("ICC_PROFILE\0", 12);
        s.payload.assign(header.begin(), header.end());
        s.payload.push_back(static_cast<std::uint8_t>(sequence));
        s.payload.push_back(static_cast<std::uint8_t>(count));
        s.payload.push_back(byte);
        return s;
    };
    // Pieces are joined by sequence number, not file order. A missing piece, a repeated number and
    // disagreeing counts are each refused, whereas no pieces at all means an empty profile, not an
    // error.
    EXPECT_EQ(TessalumeTest::ExtractICCProfile({segment(2, 2, 'b'), segment(1, 2, 'a')}), (Bytes{'a', 'b'}));
    EXPECT_THROW(TessalumeTest::ExtractICCProfile({segment(1, 2, 'a')}), std::runtime_error);
    EXPECT_THROW(TessalumeTest::ExtractICCProfile({segment(1, 2, 'a'), segment(1, 2, 'a')}), std::runtime_error);
    EXPECT_THROW(TessalumeTest::ExtractICCProfile({segment(1, 2, 'a'), segment(2, 3, 'b')}), std::runtime_error);
    EXPECT_TRUE(TessalumeTest::ExtractICCProfile({}).empty());
}
