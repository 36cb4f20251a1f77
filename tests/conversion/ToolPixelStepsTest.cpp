// The tool's pixel options on real photos: every corpus thumbnail at --size 320 has a longer
// side of 320 (or fails clearly where the photo is smaller), --max-side never scales up, and
// --srgb matches ImageMagick's conversion of the same pixels with their profile to sRGB.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tessalume/File.hpp"
#include "imaging/ColourTransform.hpp"
#include "support/ColourProfiles.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"
#include "ToolRunner.hpp"

using namespace TessalumeTest;
using ::testing::HasSubstr;

namespace
{
    // An absent corpus gives an empty list, on which the callers skip their test. The extension
    // match is case-sensitive, so a name ending in .HEIC is left out. Sorting makes the order of
    // runs repeatable, as a directory iterator promises none.
    std::vector<std::string> CorpusPhotos()
    {
        std::vector<std::string> photos;
        const std::string directory = CorpusDirectory();
        if (directory.empty())
            return photos;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
        {
            const std::string extension = entry.path().extension().string();
            if (extension == ".heic" || extension == ".heif")
                photos.push_back(entry.path().string());
        }
        std::sort(photos.begin(), photos.end());
        return photos;
    }

    // The primary image's upright size as the tool's wide mode reads it.
    HEIC::ImageSize UprightSize(const std::string& photo)
    {
        HEIC::FileOptions options;
        options.wideMode = true;
        const HEIC::File file(HEIC::Path(photo), options);
        return file.GetItemUprightSize(file.GetPrimaryItemID());
    }

    std::uint64_t Longer(std::uint64_t width, std::uint64_t height) { return std::max(width, height); }

    // Keeps a path with spaces as one word in the shell commands below. The text itself must hold
    // no single quote, which would end the quoting early.
    std::string Quoted(const std::string& text) { return "'" + text + "'"; }
}

TEST(ToolPixelSteps, EveryCorpusThumbnailAtSize320HasALongerSideOf320)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    const std::vector<std::string> photos = CorpusPhotos();
    if (photos.empty())
        GTEST_SKIP() << "no corpus";
    ScratchDirectory scratch;
    for (const std::string& photo : photos)
    {
        SCOPED_TRACE(photo);
        const HEIC::ImageSize size = UprightSize(photo);
        for (const char* extension : {"png", "jpg"})
        {
            const std::string output = scratch / (std::string("thumb.") + extension);
            // The same output name serves each photo, so a thumbnail left by the one before would
            // spoil the check that a refused photo writes nothing.
            std::filesystem::remove(output);
            const Result result = RunTool(scratch, {"thumbnail", "--size", "320", photo, output});
            // Judged by the longer side alone: a 400x200 photo must give a thumbnail, while a
            // 300x200 one must be refused with its upright size in the message.
            if (Longer(size.width, size.height) < 320)
            {
                EXPECT_EQ(result.status, 1);
                EXPECT_THAT(result.err, HasSubstr("Thumbnail size 320 exceeds the image's size " + std::to_string(size.width) + "x" +
                                                  std::to_string(size.height)));
                EXPECT_FALSE(std::filesystem::exists(output));
                continue;
            }
            ASSERT_EQ(result.status, 0) << result.err;
            const Bytes bytes = ReadFile(output);
            std::uint64_t width = 0, height = 0;
            // The std::string makes this a comparison of characters; two char pointers would
            // compare addresses.
            if (extension == std::string("png"))
            {
                const DecodedPNG png = DecodePNG(bytes);
                width = png.width, height = png.height;
            }
            else
            {
                const DecodedJPEG jpeg = DecodeJPEG(bytes);
                width = jpeg.width, height = jpeg.height;
            }
            EXPECT_EQ(Longer(width, height), 320u);
            // Upright as the photo is (a stored thumbnail may be cut to other proportions).
            EXPECT_EQ(width >= height, size.width >= size.height);
        }
    }
}

TEST(ToolPixelSteps, MaxSideScalesCorpusPhotosDownAndNeverUp)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    const std::vector<std::string> photos = CorpusPhotos();
    if (photos.empty())
        GTEST_SKIP() << "no corpus";
    ScratchDirectory scratch;
    for (const std::string& photo : photos)
    {
        SCOPED_TRACE(photo);
        const Result plain = RunTool(scratch, {"convert", photo, scratch / "plain.png"});
        if (plain.status != 0)
            continue;  // what the tool does not convert is another test's business
        const DecodedPNG full = DecodePNG(ReadFile(scratch / "plain.png"));
        // For a 1440x960 photo the three limits give longer sides of 100, 1000 and 1440: the last
        // one exceeds the photo and must leave its size alone.
        for (const unsigned side : {100u, 1000u, 65535u})
        {
            // The assertion stops the test on a failed run, so a sized.png from an earlier limit
            // is never measured in its place.
            ASSERT_EQ(RunTool(scratch, {"convert", "--max-side", std::to_string(side), photo, scratch / "sized.png"}).status, 0);
            const DecodedPNG sized = DecodePNG(ReadFile(scratch / "sized.png"));
            EXPECT_EQ(Longer(sized.width, sized.height), std::min<std::uint64_t>(side, Longer(full.width, full.height))) << side;
            // Where the limit already holds, the pixels must equal those of the plain conversion
            // exactly, which a resampling to the same size could break.
            if (Longer(full.width, full.height) <= side)
            {
                EXPECT_EQ(sized.pixels, full.pixels) << side;
            }
        }
    }
}

TEST(ToolPixelSteps, SRGBMatchesImageMagicksProfileConversion)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "the tessalume tool is not built";
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    ScratchDirectory scratch;
    // Written out so that ImageMagick converts to the library's own sRGB profile; another sRGB
    // profile could differ by some levels and use up the tolerance.
    WriteFile(scratch / "sRGB.icc", HEIC::ColourTransform::SRGBProfile());
    // A Display P3 photo of many colours made here, and the corpus's, where it is there.
    ImageFixture fixture = SingleImage(96, 64, 7);
    // The profile must be attached before Write, which puts the file on disk.
    fixture.writer.Associate(fixture.primaryID, fixture.writer.AddProperty(ColrICCBox(DisplayP3Profile())));
    fixture.writer.Write(scratch / "p3.heic");
    // The fixture comes first, so the comparison has a photo even without a corpus.
    std::vector<std::string> photos = {scratch / "p3.heic"};
    for (const char* name : {"spatial_photo.heic", "zPug_3.heic"})
        if (const std::string photo = CorpusFile(name); !photo.empty())
            photos.push_back(photo);
    for (const std::string& photo : photos)
    {
        SCOPED_TRACE(photo);
        // Our PNG carries the P3 profile; ImageMagick converts it with that profile.
        ASSERT_EQ(RunTool(scratch, {"convert", photo, scratch / "p3.png"}).status, 0);
        const std::string reference = scratch / "reference.png";
        // Both the exit status and the file are checked, so the decoding below always has a
        // reference made for this photo.
        if (std::system(("convert " + Quoted(scratch / "p3.png") + " -profile " + Quoted(scratch / "sRGB.icc") + " " + Quoted(reference) +
                         " >/dev/null 2>&1")
                            .c_str()) != 0 ||
            !std::filesystem::exists(reference))
        {
            // Records the failure without ending the test, so the remaining photos are still
            // compared.
            ADD_FAILURE() << "ImageMagick could not convert our PNG";
            continue;
        }
        // Both intents are held to the one reference, which was made without naming an intent.
        for (const char* intent : {"perceptual", "relative"})
        {
            ASSERT_EQ(RunTool(scratch, {"convert", "--srgb", "--intent", intent, photo, scratch / "srgb.png"}).status, 0);
            const DecodedPNG ours = DecodePNG(ReadFile(scratch / "srgb.png"));
            const DecodedPNG theirs = DecodePNG(ReadFile(reference));
            // Equal sizes come first, because the difference below is taken sample by sample. A
            // gap of 2 levels passes and 3 fails, which leaves room for the rounding of two
            // separate converters.
            ASSERT_EQ(ours.pixels.size(), theirs.pixels.size());
            EXPECT_LE(MaxAbsoluteDifference(ours.pixels, theirs.pixels), 2) << intent;
        }
        // Without this, the existence check for the next photo could be met by this photo's
        // reference.
        std::filesystem::remove(reference);
    }
}
