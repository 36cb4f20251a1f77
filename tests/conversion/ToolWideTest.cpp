// The tool's default is the wide mode; --strict gives the library's documented rules.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"
#include "support/WideFixtures.hpp"
#include "ScratchDirectory.hpp"
#include "ToolRunner.hpp"

using namespace TessalumeTest;
using ::testing::HasSubstr;

// For two files outside the strict rules, the default run must write a PNG of the right kind and a
// JPEG, while --strict must exit with 1, give the library's reason and leave no output. The files
// are a 10-bit 4:2:2 picture with alpha and an overlay of layers.
TEST(ToolWideTest, ConvertsWhatOnlyTheWideModeReadsAndStrictRefusesIt)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    ScratchDirectory scratch;
    ImageFileOptions deep;
    deep.format = PixelFormat::YUV422P10LE;
    deep.alpha = true;
    MakeImageFile(deep).writer.Write(scratch / "deep.heic");
    MakeOverlayFile().writer.Write(scratch / "overlay.heic");

    struct Case
    {
        std::string input;
        int colourType;
        int bitDepth;
        std::string strictError;
    };
    // In PNG, colour type 6 is RGB with alpha and 2 is RGB alone. The deep picture therefore has
    // to keep its alpha and go to 16 bits a sample, since 8 would lose its two lowest bits.
    const Case cases[] = {
        {"deep.heic", 6, 16, "Invalid data size"},
        {"overlay.heic", 2, 8, "No HEVC data"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.input);
        const std::string png = scratch / (entry.input + ".png");
        const Result wide = RunTool(scratch, {"convert", scratch / entry.input, png});
        EXPECT_EQ(wide.status, 0) << wide.err;
        // The file is decoded as stored, because turning the samples into 8-bit RGB first would
        // hide the two properties checked here.
        const DecodedPNG decoded = DecodePNGAsStored(ReadFile(png));
        EXPECT_EQ(decoded.colorType, entry.colourType);
        EXPECT_EQ(decoded.bitDepth, entry.bitDepth);

        const Result jpeg = RunTool(scratch, {"convert", scratch / entry.input, scratch / (entry.input + ".jpg")});
        EXPECT_EQ(jpeg.status, 0) << jpeg.err;

        const Result strict = RunTool(scratch, {"convert", "--strict", scratch / entry.input, scratch / (entry.input + ".strict.png")});
        EXPECT_EQ(strict.status, 1);
        EXPECT_THAT(strict.err, HasSubstr(entry.strictError));
        EXPECT_FALSE(FileExists(scratch / (entry.input + ".strict.png")));
    }
}
