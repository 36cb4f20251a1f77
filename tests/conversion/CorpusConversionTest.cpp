// Every file of the shared corpus converts, or fails with the message that says why.
#include <string>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"
#include "ConversionHelpers.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using HEIC::Path;
using namespace TessalumeTest;

namespace
{
    // Check tells success from failure by the width alone, and the default empty message stands
    // for success, so an entry such as {29, 100} expects a conversion without an error.
    struct Outcome
    {
        unsigned width = 0;  // of the output; 0 when the conversion fails
        unsigned height = 0;
        const char* message = "";
    };

    struct CorpusCase
    {
        const char* file;
        Outcome primary;
        Outcome thumbnail;
    };

    const char* const noIREF = "META.IREF box is missing";
    const char* const noThumbnail = "Bad item ID";

    // One row may mix both results: {29, 100} for the primary image with {0, 0, noThumbnail} for
    // the thumbnail means that Convert succeeds and ExtractThumbnail fails. The messages are
    // compared whole, so rewording one in the library has to be followed here.
    const CorpusCase corpusCases[] = {
        // Files without iref are refused, as the container's rules want.
        {"L_8__128x128.heif", {0, 0, noIREF}, {0, 0, noIREF}},
        {"RGB_8__128x128.heif", {0, 0, noIREF}, {0, 0, noIREF}},
        {"RGB_10__128x128.heif", {0, 0, noIREF}, {0, 0, noIREF}},
        // Monochrome and other sample layouts are not 8-bit 4:2:0.
        {"L_exif_xmp_iptc.heic", {0, 0, "Invalid data size"}, {0, 0, noThumbnail}},
        {"zPug_3.heic", {0, 0, "Invalid data size"}, {0, 0, "Invalid data size"}},
        // An overlay (iovl) primary has no HEVC tiles of its own.
        {"alpha_1440x960.heic", {0, 0, "No HEVC data"}, {0, 0, noThumbnail}},
        {"overlay_1000x680.heic", {0, 0, "No HEVC data"}, {0, 0, noThumbnail}},
        {"RGB_8__29x100.heif", {29, 100}, {0, 0, noThumbnail}},
        {"autumn_1440x960.heic", {1440, 960}, {240, 160}},
        {"lights_1440x960.heic", {1440, 960}, {240, 160}},
        {"random_collection_1440x960.heic", {1440, 960}, {240, 160}},
        {"bird_burst.heic", {1280, 720}, {0, 0, noThumbnail}},
        {"example.heic", {1280, 854}, {320, 212}},
        {"grid_960x640.heic", {960, 640}, {0, 0, noThumbnail}},
        // The clean aperture is not applied: the coded 452x462.
        {"rainbow-451x461.heic", {452, 462}, {0, 0, noThumbnail}},
        {"spatial_photo.heic", {2560, 2560}, {0, 0, noThumbnail}},
        {"with-alpha-512x512.heic", {512, 512}, {0, 0, noThumbnail}},
    };

    // Runs one conversion and holds its result against the expected one: first the error and its
    // code, then either the absence of the output or the size read back from the decoded file.
    void Check(const Outcome& expected, const std::string& output, Converter::OutputFormat format, const std::function<void(const Converter&)>& conversion)
    {
        // The qualified name is needed: plain Outcome here is the struct of the table above.
        const TessalumeTest::Outcome outcome = RunConversion(conversion);
        EXPECT_EQ(outcome.error, expected.message);
        // Every failure has its code.
        EXPECT_EQ(outcome.code.has_value(), !outcome.error.empty());
        if (expected.width == 0)
        {
            // A refused conversion must leave nothing at the output path.
            EXPECT_FALSE(Exists(output));
            return;
        }
        EXPECT_EQ(outcome.reports.size(), 7u);
        const std::vector<std::uint8_t> file = ReadFileBytes(output);
        // Some callers pass a path without an extension, so the decoder is picked by the format
        // and not by the name.
        if (format == Converter::OutputFormat::PNG)
        {
            const DecodedPNG png = DecodePNG(file);
            EXPECT_EQ(png.width, expected.width);
            EXPECT_EQ(png.height, expected.height);
        }
        else
        {
            const DecodedJPEG jpeg = DecodeJPEG(file);
            EXPECT_EQ(jpeg.width, expected.width);
            EXPECT_EQ(jpeg.height, expected.height);
        }
    }
}

TEST(CorpusConversion, EveryFileConvertsOrSaysWhyNot)
{
    // Without a corpus the test counts as skipped; with one, a single missing file fails it and
    // the loop goes on to the next.
    if (CorpusDirectory().empty())
        GTEST_SKIP() << "no corpus";
    for (const CorpusCase& c : corpusCases)
    {
        SCOPED_TRACE(c.file);
        const std::string input = CorpusFile(c.file);
        if (input.empty())
        {
            ADD_FAILURE() << "missing from the corpus";
            continue;
        }
        // A new directory for each corpus file keeps the outputs of one from passing for those of
        // the next.
        ScratchDirectory scratch;
        // Both formats write to the same two paths, so on the second pass a successful JPEG has to
        // replace the PNG, or DecodeJPEG would be given the PNG's bytes.
        for (const auto format : {Converter::OutputFormat::PNG, Converter::OutputFormat::JPEG})
        {
            const std::string primary = scratch / "primary", thumbnail = scratch / "thumbnail";
            Check(c.primary, primary, format, [&](const Converter& converter) { converter.Convert(Path(input), Path(primary), format, 90, false); });
            Check(c.thumbnail, thumbnail, format, [&](const Converter& converter) { converter.ExtractThumbnail(Path(input), Path(thumbnail), format, 90); });
        }
        // With the EXIF block carried over (where there is one) the stored orientation stays.
        const std::string kept = scratch / "kept.jpg";
        // c.primary serves again: carrying EXIF over must change neither the size, nor the number
        // of reports, nor the message of a refusal.
        Check(c.primary, kept, Converter::OutputFormat::JPEG,
              [&](const Converter& converter) { converter.Convert(Path(input), Path(kept), Converter::OutputFormat::JPEG, 90, true); });
    }
}
