// tessalume convert of AVIF files: the corpus example and AV1 fixtures with alpha, each beside
// heif-convert's PNG (where Debian's libheif-examples is installed) within one level, the
// alpha kept; the strict rules refuse the file as one that is not HEVC-coded.
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/AV1Fixtures.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"
#include "ScratchDirectory.hpp"
#include "ToolRunner.hpp"

using namespace TessalumeTest;
using ::testing::HasSubstr;

namespace
{
    // The shell's "command -v" exits with 0 when it finds the program, and std::system then
    // returns 0. Its output is discarded to keep the test log quiet.
    bool Installed(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

    // The samples of a PNG as stored, each brought to 8 bits, and how many there are a pixel.
    std::vector<int> Samples8(const DecodedPNG& png, unsigned& channels)
    {
        // PNG colour type 6 is RGB with alpha, 2 is RGB and 4 is grey with alpha; what remains
        // counts as one sample a pixel.
        channels = png.colorType == 6 ? 4 : png.colorType == 2 ? 3 : png.colorType == 4 ? 2 : 1;
        std::vector<int> samples;
        const std::size_t step = png.bitDepth == 16 ? 2 : 1;
        // PNG stores 16-bit samples high byte first. Adding 128 before dividing by 257 rounds to
        // the nearest 8-bit level: 65535 gives 255, 257 gives 1, 128 gives 0 and 129 gives 1. The
        // loop's bound keeps the second byte of a pair within the data.
        for (std::size_t i = 0; i + step <= png.pixels.size(); i += step)
            samples.push_back(step == 2 ? (png.pixels[i] * 256 + png.pixels[i + 1] + 128) / 257 : png.pixels[i]);
        return samples;
    }
}

TEST(ToolAVIF, ConvertsAsHeifConvertDoesWithinOneLevelAndKeepsAlpha)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    ScratchDirectory scratch;
    struct Case
    {
        std::string name;
        std::string path;
        bool alpha;
    };
    std::vector<Case> cases;
    // The corpus file is optional, so its case is added only where it is found. The two generated
    // files below are tested either way.
    if (!CorpusFile("example.avif").empty())
        cases.push_back({"example.avif", CorpusFile("example.avif"), false});
    for (const PixelFormat format : {PixelFormat::YUV420P, PixelFormat::YUV444P10LE})
    {
        AV1ImageOptions options;
        options.format = format;
        options.alpha = true;
        // The alpha image gets the bit depth of the colour image: 8-bit grey beside YUV420P,
        // 10-bit grey beside YUV444P10LE.
        options.alphaFormat = format == PixelFormat::YUV420P ? PixelFormat::Gray : PixelFormat::Gray10LE;
        const std::string name = format == PixelFormat::YUV420P ? "alpha8.avif" : "alpha10.avif";
        MakeAV1ImageFile(options).writer.Write(scratch / name);
        cases.push_back({name, scratch / name, true});
    }
    const bool compare = Installed("heif-convert");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string output = scratch / (c.name + ".png");
        const Result run = RunTool(scratch, {"convert", c.path, output});
        // Fatal, because the output is decoded on the next line and the tool's own message
        // explains the failure better.
        ASSERT_EQ(run.status, 0) << run.err;
        const DecodedPNG ours = DecodePNGAsStored(ReadFileBytes(output));
        // Colour types 4 and 6 are the ones with an alpha channel, so this checks both that alpha
        // is kept where there is some and that none is added to the corpus example.
        EXPECT_EQ(ours.colorType == 6 || ours.colorType == 4, c.alpha) << "colour type " << ours.colorType;

        // Checked before the comparison is skipped, so that the strict refusal is tested on
        // machines without heif-convert as well.
        const Result strict = RunTool(scratch, {"convert", "--strict", c.path, scratch / "strict.png"});
        EXPECT_NE(strict.status, 0);
        EXPECT_THAT(strict.err, HasSubstr("File is not HEVC encoded"));

        if (!compare)
            continue;
        const std::string reference = scratch / (c.name + ".reference.png");
        ASSERT_EQ(std::system(("heif-convert --quiet '" + c.path + "' '" + reference + "' >/dev/null 2>&1").c_str()), 0);
        const DecodedPNG theirs = DecodePNGAsStored(ReadFileBytes(reference));
        ASSERT_EQ(ours.width, theirs.width);
        ASSERT_EQ(ours.height, theirs.height);
        unsigned ourChannels = 0, theirChannels = 0;
        // Both files are brought to 8 bits first, so outputs of different bit depths can still be
        // compared. The channel counts must agree, or the same index would mean different channels
        // in the two lists.
        const std::vector<int> a = Samples8(ours, ourChannels), b = Samples8(theirs, theirChannels);
        ASSERT_EQ(ourChannels, theirChannels);
        ASSERT_EQ(a.size(), b.size());
        // The largest single difference decides, not the mean: one sample that is 2 levels off
        // fails the case, however good the rest is.
        int worst = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, std::abs(a[i] - b[i]));
        EXPECT_LE(worst, 1);
    }
}
