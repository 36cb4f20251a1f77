// The tool tone-maps PQ and HLG photos by default, keeps them HDR in a PNG with --hdr, reads
// them as SDR with --strict, and names their transfer in info.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/HDRFixtures.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"
#include "ScratchDirectory.hpp"
#include "ToolRunner.hpp"

using namespace TessalumeTest;
using ::testing::HasSubstr;

namespace
{
    // Takes tightly packed RGB rows, three bytes a pixel, and the 1 added picks green. With a
    // width of 100, x 50 and y 1 give (100 + 50) * 3 + 1 = 451. Nothing checks the range, so x and
    // y must lie inside the image.
    int GreenAt(const std::vector<std::uint8_t>& rgb, std::uint64_t width, std::uint64_t x, std::uint64_t y) { return rgb[(y * width + x) * 3 + 1]; }

    // Compares the type exactly, letter case included, and finds the chunk wherever it stands in
    // the file.
    bool HasChunk(const std::vector<std::uint8_t>& png, const std::string& type)
    {
        for (const PNGChunk& chunk : ListPNGChunks(png))
            if (chunk.type == type)
                return true;
        return false;
    }
}

TEST(ToolHDRTest, ToneMapsByDefaultKeepsHDRWithTheOptionAndReadsSDRWhenStrict)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    ScratchDirectory scratch;
    HDRFileOptions options;
    options.transfer = 18;
    options.flatCode = HLGReferenceWhite10;
    MakeHDRFile(options).image.writer.Write(scratch / "hlg.heic");

    const Result mapped = RunTool(scratch, {"convert", scratch / "hlg.heic", scratch / "mapped.jpg"});
    ASSERT_EQ(mapped.status, 0) << mapped.err;
    const DecodedJPEG jpeg = DecodeJPEG(ReadFile(scratch / "mapped.jpg"));
    // The pixel in the middle of the bottom row. A lower bound is enough here, as JPEG is lossy
    // and the exact level may shift.
    EXPECT_GE(GreenAt(jpeg.pixels, jpeg.width, jpeg.width / 2, jpeg.height - 1), 215);

    const Result hdr = RunTool(scratch, {"convert", "--hdr", scratch / "hlg.heic", scratch / "hdr.png"});
    ASSERT_EQ(hdr.status, 0) << hdr.err;
    const std::vector<std::uint8_t> png = ReadFile(scratch / "hdr.png");
    // A cICP chunk names the transfer by code point, so an HDR PNG is told by that chunk and must
    // carry no ICC profile beside it. The depth is read as stored, since a decoder that reduces
    // samples to 8 bits would hide it.
    EXPECT_TRUE(HasChunk(png, "cICP"));
    EXPECT_FALSE(HasChunk(png, "iCCP"));
    EXPECT_EQ(DecodePNGAsStored(png).bitDepth, 16);

    // --strict converts as the library always did; a 10-bit photo is then refused.
    const Result strict = RunTool(scratch, {"convert", "--strict", scratch / "hlg.heic", scratch / "strict.jpg"});
    // Status 1 is a file that failed to convert; the misuses below give 2.
    EXPECT_EQ(strict.status, 1);

    struct Misuse
    {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The first two rows pin the wording of the refusal, while the thumbnail row asks only that
    // the message names the option.
    const Misuse misuses[] = {
        {{"convert", "--hdr", scratch / "hlg.heic", scratch / "out.jpg"}, "--hdr applies to PNG output only"},
        {{"convert", "--hdr", "--strict", scratch / "hlg.heic", scratch / "out.png"}, "--hdr does not go with --strict"},
        {{"thumbnail", "--hdr", scratch / "hlg.heic", scratch / "thumb.png"}, "--hdr"},
    };
    for (const Misuse& misuse : misuses)
    {
        const Result result = RunTool(scratch, misuse.arguments);
        EXPECT_EQ(result.status, 2) << misuse.message;
        EXPECT_THAT(result.err, HasSubstr(misuse.message));
    }
}

TEST(ToolHDRTest, InfoNamesTheTransferAndWhereItIsSaid)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    ScratchDirectory scratch;
    // Left at the fixture's defaults, which the table below expects to read as PQ, code 16, from
    // the nclx.
    HDRFileOptions pq;
    MakeHDRFile(pq).image.writer.Write(scratch / "pq.heic");
    HDRFileOptions hlg;
    hlg.transfer = 18;
    // Without an nclx the transfer can come only from the stream, which is what the expected
    // "from" value checks.
    hlg.nclx = false;
    MakeHDRFile(hlg).image.writer.Write(scratch / "hlg.heic");
    HDRFileOptions sdr;
    sdr.nclx = false;
    sdr.primaries = sdr.transfer = sdr.matrix = 2;
    MakeHDRFile(sdr).image.writer.Write(scratch / "sdr.heic");

    // The text lines keep their indent and line end, so a longer line with something after the
    // bracket would not match.
    const struct
    {
        const char* file;
        const char* text;
        const char* json;
    } cases[] = {
        {"pq.heic", "    transfer: PQ (16, from the nclx)\n", "\"transfer\":{\"dynamicRange\":\"PQ\",\"code\":16,\"from\":\"nclx\"}"},
        {"hlg.heic", "    transfer: HLG (18, from the stream)\n", "\"transfer\":{\"dynamicRange\":\"HLG\",\"code\":18,\"from\":\"stream\"}"},
        // The stream's VUI gives its full range but no colour description.
        {"sdr.heic", "    transfer: SDR (2, from the stream)\n", "\"transfer\":{\"dynamicRange\":\"SDR\",\"code\":2,\"from\":\"stream\"}"},
    };
    for (const auto& test : cases)
    {
        const Result text = RunTool(scratch, {"info", scratch / test.file});
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_THAT(text.out, HasSubstr(test.text));
        const Result json = RunTool(scratch, {"info", "--json", scratch / test.file});
        EXPECT_THAT(json.out, HasSubstr(test.json));
    }
}
