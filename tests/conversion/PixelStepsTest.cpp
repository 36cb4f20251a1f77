// The wide stage's pixel steps as a caller sees them: --max-side scales down and never up,
// sized thumbnails come out at exactly their side from the stored thumbnail or the primary
// image, and the conversion to sRGB changes the pixels and the profile as asked, or warns and
// leaves both alone. Each with the wide mode on and off.
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "Tessalume/Converter.hpp"
#include "imaging/ColourTransform.hpp"
#include "support/ColourProfiles.hpp"
#include "support/ImageDecoding.hpp"
#include "ConversionHelpers.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using HEIC::Path;
using namespace TessalumeTest;

namespace
{
    constexpr Converter::OutputFormat JPEG = Converter::OutputFormat::JPEG;
    constexpr Converter::OutputFormat PNG = Converter::OutputFormat::PNG;

    // The sRGB curve from a code in 0..1 to linear light: a straight piece near black, a power
    // above it. Code 0.5 gives about 0.214.
    double ToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
    // The inverse, whose break is the other one seen in light: 0.04045 / 12.92 = 0.0031308.
    double ToCode(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

    // Each 2x2 block averaged in linear light.
    RGBImage HalveInLight(const RGBImage& image)
    {
        // An odd last row or column is dropped by the division; 72x100 gives 36x50. Averaging
        // light and not codes matters at edges: two black and two white samples average to 0.5 in
        // light, which is code 187.5 or so, where averaged codes would give 127.5.
        RGBImage half{image.width / 2, image.height / 2, {}};
        half.pixels.resize(std::size_t(half.width) * half.height * 3);
        for (unsigned y = 0; y < half.height; ++y)
            for (unsigned x = 0; x < half.width; ++x)
                for (unsigned c = 0; c < 3; ++c)
                {
                    double sum = 0;
                    for (unsigned dy = 0; dy < 2; ++dy)
                        for (unsigned dx = 0; dx < 2; ++dx)
                            sum += ToLinear(image.pixels[((std::size_t(2 * y + dy) * image.width) + 2 * x + dx) * 3 + c] / 255.0);
                    // Four samples make the mean, which goes back through the curve before it is
                    // scaled to a byte.
                    half.pixels[(std::size_t(y) * half.width + x) * 3 + c] = ClampToByte(ToCode(sum / 4) * 255);
                }
        return half;
    }

    // The profile of a PNG's iCCP chunk, inflated; empty without one.
    Bytes PNGProfile(const Bytes& png)
    {
        for (const PNGChunk& chunk : ListPNGChunks(png))
        {
            if (chunk.type != "iCCP")
                continue;
            // Finds the end of the profile's name. If there is no NUL, at stops at the size and
            // the step of 2 takes it beyond, which the check below reports before the pointer is
            // used.
            std::size_t at = 0;
            while (at < chunk.data.size() && chunk.data[at] != 0)
                ++at;
            at += 2;  // the name's NUL and the compression method
            // At most 1 MiB when inflated. size goes in as the room available and comes back as
            // the profile's length.
            Bytes profile(1 << 20);
            uLongf size = profile.size();
            // Throws instead of returning nothing, because callers take an empty result as a file
            // without a profile.
            if (at > chunk.data.size() || uncompress(profile.data(), &size, chunk.data.data() + at, chunk.data.size() - at) != Z_OK)
                throw std::runtime_error("iCCP does not inflate");
            profile.resize(size);
            return profile;
        }
        return {};
    }

    // Converts directly, without a task, so a failure leaves as an exception and log lines are not
    // gathered; warnings reach the caller through result if it is given. The file stays at output,
    // where the tests then read its profile, which the decoded pixels do not show.
    DecodedPNG ConvertToPNG(const Converter& converter, const std::string& input, const std::string& output, bool thumbnail = false,
                            HEIC::ConversionResult* result = nullptr)
    {
        HEIC::ConversionResult ignored;
        if (thumbnail)
            converter.ExtractThumbnail(Path(input), Path(output), PNG, 90, result ? *result : ignored);
        else
            converter.Convert(Path(input), Path(output), PNG, 90, false, result ? *result : ignored);
        return DecodePNG(ReadFileBytes(output));
    }
}

TEST(PixelSteps, AreOffByDefaultAndCarriedByCopies)
{
    Converter converter;
    EXPECT_EQ(converter.GetMaxSide(), 0u);
    EXPECT_EQ(converter.GetThumbnailSize(), 0u);
    EXPECT_FALSE(converter.GetSRGBConversion().enabled);
    EXPECT_TRUE(converter.GetSRGBConversion().writeProfile);
    // The values from here on differ from the defaults checked above, so a field that a copy
    // forgets shows up as its default.
    converter.SetMaxSide(640);
    converter.SetThumbnailSize(320);
    converter.SetSRGBConversion({true, HEIC::RenderingIntent::RelativeColorimetric, false});
    const Converter copied(converter);
    Converter assigned;
    // Constructed first and assigned afterwards, so this goes through the assignment operator and
    // not the copy constructor.
    assigned = converter;
    // The cast gives both pointers one type, which the braced list needs: copied is const and
    // assigned is not.
    for (const Converter* copy : {&copied, static_cast<const Converter*>(&assigned)})
    {
        EXPECT_EQ(copy->GetMaxSide(), 640u);
        EXPECT_EQ(copy->GetThumbnailSize(), 320u);
        EXPECT_TRUE(copy->GetSRGBConversion().enabled);
        EXPECT_EQ(copy->GetSRGBConversion().intent, HEIC::RenderingIntent::RelativeColorimetric);
        EXPECT_FALSE(copy->GetSRGBConversion().writeProfile);
    }
}

// The limit applies to the longer side of the upright image, after the turn, and the shorter side
// follows in proportion. The fixture is 100x72 in 32-pixel tiles, so it also has cut tiles at its
// right and lower edges.
TEST(PixelSteps, MaxSideScalesTheUprightImageDownAndNeverUp)
{
    ScratchDirectory scratch;
    ImageFixture fixture = GridImage(100, 72, 32, 32);
    fixture.Rotate(1);  // upright 72x100
    fixture.writer.Write(scratch / "photo.heic");
    // The expected pixels are turned here from the fixture's stored ones, independent of the
    // converter.
    const RGBImage upright = TurnAnticlockwise(fixture.stored, 1);
    struct Case
    {
        const char* what;
        unsigned int maxSide;
        unsigned int width, height;
        bool exact;  // the image's own pixels
    };
    // With 100 as the longer side, a limit of 50 gives 36x50, and 33 gives 72 * 33 / 100 = 23.76,
    // rounded to 24. Limits of 100 and 4000 leave the size alone.
    const Case cases[] = {
        {"halved", 50, 36, 50, false},
        {"a third of a side", 33, 24, 33, false},
        {"exactly the longer side", 100, 72, 100, true},
        {"larger than the image: never scaled up", 4000, 72, 100, true},
    };
    for (const bool wide : {true, false})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (wide ? ", wide mode" : ", strict mode"));
            Converter converter;
            converter.SetWideMode(wide);
            converter.SetMaxSide(c.maxSide);
            const DecodedPNG png = ConvertToPNG(converter, scratch / "photo.heic", scratch / "photo.png");
            EXPECT_EQ(png.width, c.width);
            EXPECT_EQ(png.height, c.height);
            if (c.exact)
            {
                // No scaling means no resampling at all: the pixels must be equal, not merely
                // close.
                EXPECT_EQ(png.pixels, upright.pixels);
            }
            else if (c.maxSide == 50)
            {
                // At exactly one half, each pixel comes from one 2x2 block, so the expected value
                // is easily worked out; one step is left for rounding. The case of 33 has no such
                // simple blocks and is checked by its size.
                EXPECT_LE(MaxAbsoluteDifference(png.pixels, HalveInLight(upright).pixels), 1);
            }
        }

    // A thumbnail is left to the thumbnail settings.
    AddThumbnail(fixture, 40, 28);
    // Written again because the thumbnail was added after the first file was made.
    fixture.writer.Write(scratch / "thumbnailed.heic");
    Converter converter;
    converter.SetMaxSide(10);
    // The limit of 10 would shrink a 40-pixel thumbnail if it applied to thumbnails too.
    EXPECT_EQ(ConvertToPNG(converter, scratch / "thumbnailed.heic", scratch / "thumb.png", true).width, 40u);
}

// The stored thumbnail serves as long as its longer side reaches the requested size, then the
// primary image takes over, and a size beyond that is an error instead of an enlargement. One file
// has a 64x48 thumbnail for its 160x120 image, the other has none.
TEST(PixelSteps, ThumbnailSizeIsExactFromTheStoredThumbnailOrThePrimaryImage)
{
    ScratchDirectory scratch;
    ImageFixture fixture = GridImage(160, 120, 64, 64);
    const RGBImage thumbnail = AddThumbnail(fixture, 64, 48);
    fixture.writer.Write(scratch / "photo.heic");
    ImageFixture bare = SingleImage(96, 64);
    bare.writer.Write(scratch / "bare.heic");
    struct Case
    {
        const char* what;
        const char* input;
        unsigned int size;
        unsigned int width, height;
        std::string line;   // a log line it must give; empty for none
        std::string error;  // the failure; empty for none
    };
    // Sizes 32 and 64 fit within the stored 64x48. 100 does not, so 160x120 is scaled to 100x75.
    // 160 is the last size that works and 161 the first to fail. The bare 96x64 image gives 48x32
    // for 48.
    const Case cases[] = {
        {"the stored thumbnail halved", "photo.heic", 32, 32, 24, "", ""},
        {"the stored thumbnail at its size", "photo.heic", 64, 64, 48, "", ""},
        {"the primary image, the thumbnail being too small", "photo.heic", 100, 100, 75,
         "photo.heic - thumbnail too small: making one from the primary image", ""},
        {"the primary image at its size", "photo.heic", 160, 160, 120, "photo.heic - thumbnail too small: making one from the primary image", ""},
        {"the primary image, none stored", "bare.heic", 48, 48, 32, "bare.heic - no thumbnail stored: making one from the primary image", ""},
        {"larger than the primary image", "photo.heic", 161, 0, 0, "", "Thumbnail size 161 exceeds the image's size 160x120"},
        {"larger than the primary image, none stored", "bare.heic", 200, 0, 0, "", "Thumbnail size 200 exceeds the image's size 96x64"},
    };
    for (const bool wide : {true, false})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (wide ? ", wide mode" : ", strict mode"));
            // Each case writes the same name, so a file left by the one before would make a failed
            // case look as if it had written something.
            std::remove((scratch / "thumb.png").c_str());
            const Outcome outcome = RunConversionInTask([&](const Converter& base) {
                // The converter handed in is const, so the settings of the case go onto a copy of
                // it.
                Converter converter(base);
                converter.SetWideMode(wide);
                // No case asks for 20, so the width check would notice if this setting won.
                converter.SetThumbnailFallback(20);  // the exact size takes its place
                converter.SetThumbnailSize(c.size);
                converter.ExtractThumbnail(Path(scratch / c.input), Path(scratch / "thumb.png"), PNG, 90);
            });
            // Compared for the successful cases as well, where both texts are empty.
            EXPECT_EQ(outcome.error, c.error);
            if (!c.error.empty())
            {
                EXPECT_FALSE(Exists(scratch / "thumb.png"));
                // Nothing was written, so there is no picture to decode.
                continue;
            }
            if (!c.line.empty())
            {
                // The line has to be somewhere in the log; others may stand around it.
                EXPECT_THAT(outcome.log, ::testing::Contains(c.line));
            }
            const DecodedPNG png = DecodePNG(ReadFileBytes(scratch / "thumb.png"));
            EXPECT_EQ(png.width, c.width);
            EXPECT_EQ(png.height, c.height);
            if (c.size == 64)
            {
                // At its own size the stored thumbnail must come through without resampling.
                EXPECT_EQ(png.pixels, thumbnail.pixels);
            }
        }

    // The code of the failure says what was wrong with the request.
    const Outcome failed = RunConversion([&](const Converter& base) {
        Converter converter(base);
        // 500 is more than the 96 pixels of the bare image, so the request itself is refused.
        converter.SetThumbnailSize(500);
        converter.ExtractThumbnail(Path(scratch / "bare.heic"), Path(scratch / "thumb.png"), PNG, 90);
    });
    EXPECT_EQ(failed.code, HEIC::ErrorCode::InvalidArgument);
}

// Converts each source once plainly and once to sRGB, then works out from the plain pixels what
// the second file should hold. That the settings change on one converter matters: the plain file
// must be made before the conversion is switched on.
TEST(PixelSteps, SRGBConvertsThePixelsAndReplacesTheProfile)
{
    ScratchDirectory scratch;
    struct Source
    {
        const char* name;
        Bytes colr;
    };
    // The same colour described in two ways, by an ICC profile and by code points (12 for the
    // Display P3 primaries, 13 for the sRGB curve), so one expected formula serves both.
    const Source sources[] = {{"icc.heic", ColrICCBox(DisplayP3Profile())}, {"nclx.heic", ColrNCLXBox(12, 13, 6, true)}};
    for (const Source& source : sources)
    {
        SCOPED_TRACE(source.name);
        ImageFixture fixture = SingleImage(64, 48);
        fixture.writer.Associate(fixture.primaryID, fixture.writer.AddProperty(source.colr));
        fixture.writer.Write(scratch / source.name);
        for (const bool wide : {true, false})
        {
            SCOPED_TRACE(wide ? "wide mode" : "strict mode");
            Converter converter;
            converter.SetWideMode(wide);
            converter.SetMetadataMode(HEIC::MetadataMode::Carry);
            const DecodedPNG plain = ConvertToPNG(converter, scratch / source.name, scratch / "plain.png");
            converter.SetSRGBConversion({true, HEIC::RenderingIntent::Perceptual, true});
            HEIC::ConversionResult result;
            const DecodedPNG srgb = ConvertToPNG(converter, scratch / source.name, scratch / "srgb.png", false, &result);
            EXPECT_TRUE(result.warnings.empty());
            // Must stop the test on a mismatch, as the loop below indexes both pictures with the
            // plain one's size.
            ASSERT_EQ(srgb.pixels.size(), plain.pixels.size());
            int worst = 0;
            // One RGB pixel at a time, since a change of primaries mixes the three channels. worst
            // keeps the largest error of the whole picture.
            for (std::size_t i = 0; i < plain.pixels.size(); i += 3)
            {
                const double p3[3] = {plain.pixels[i] / 255.0, plain.pixels[i + 1] / 255.0, plain.pixels[i + 2] / 255.0};
                double expected[3];
                DisplayP3ToSRGB(p3, expected);
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, static_cast<int>(std::lround(std::fabs(expected[c] * 255 - srgb.pixels[i + c]))));
            }
            // Two steps leave room for rounding: the expected value starts from pixels already
            // rounded to 8 bits, and the output is rounded again.
            EXPECT_LE(worst, 2);
            // Small colour shifts could pass the tolerance above even if nothing were converted;
            // this requires that something changed.
            EXPECT_NE(srgb.pixels, plain.pixels);
            EXPECT_EQ(PNGProfile(ReadFileBytes(scratch / "srgb.png")), HEIC::ColourTransform::SRGBProfile());

            // A JPEG carries the sRGB profile too; asked for none, neither carries one.
            converter.Convert(Path(scratch / source.name), Path(scratch / "srgb.jpg"), JPEG, 90, false);
            EXPECT_EQ(ExtractICCProfile(ListJPEGSegments(ReadFileBytes(scratch / "srgb.jpg"))), HEIC::ColourTransform::SRGBProfile());
            // The last field turns off the profile alone. The pixels are still converted, as the
            // comparison with srgb.pixels shows.
            converter.SetSRGBConversion({true, HEIC::RenderingIntent::RelativeColorimetric, false});
            const DecodedPNG untagged = ConvertToPNG(converter, scratch / source.name, scratch / "untagged.png");
            EXPECT_EQ(PNGProfile(ReadFileBytes(scratch / "untagged.png")), Bytes());
            EXPECT_LE(MaxAbsoluteDifference(untagged.pixels, srgb.pixels), 1);  // a matrix profile maps alike for both intents
            converter.Convert(Path(scratch / source.name), Path(scratch / "untagged.jpg"), JPEG, 90, false);
            EXPECT_EQ(ExtractICCProfile(ListJPEGSegments(ReadFileBytes(scratch / "untagged.jpg"))), Bytes());
        }
    }
}

// Where the colour has no usable model, the output must match the one made without the conversion,
// with a single warning that gives the reason. The two blocks at the end are the opposite: a
// tone-mapped PQ photo and an sRGB image, which reach sRGB without a warning.
TEST(PixelSteps, SRGBWarnsAndLeavesWhatItCannotModelAlone)
{
    ScratchDirectory scratch;
    struct Case
    {
        const char* what;
        Bytes colr;
        Bytes profile;  // that the output carries
        std::string warning;
    };
    // Kept in a variable because the same bytes go into the input and are expected in the output.
    const Bytes unreadable = MakeICCProfile(400);
    // The PQ case has code points and no ICC profile, so its expected profile is empty. The
    // warnings are beginnings of the text, as what follows, such as the reason from Little CMS, is
    // not fixed here.
    const Case cases[] = {
        {"a profile Little CMS cannot read", ColrICCBox(unreadable), unreadable, "Warning: pixels are not converted to sRGB: Little CMS cannot"},
        {"a grey profile", ColrICCBox(GreyProfile()), GreyProfile(), "Warning: pixels are not converted to sRGB: its ICC profile is not for RGB"},
        {"a PQ transfer", ColrNCLXBox(9, 16, 9, true), Bytes(),
         "Warning: pixels are not converted to sRGB: its colour information (primaries 9, transfer 16) has no model here"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ImageFixture fixture = SingleImage(64, 48);
        fixture.writer.Associate(fixture.primaryID, fixture.writer.AddProperty(c.colr));
        fixture.writer.Write(scratch / "photo.heic");
        Converter converter;
        converter.SetWideMode(true);
        converter.SetMetadataMode(HEIC::MetadataMode::Carry);
        const DecodedPNG plain = ConvertToPNG(converter, scratch / "photo.heic", scratch / "plain.png");
        converter.SetSRGBConversion({true, HEIC::RenderingIntent::Perceptual, true});
        HEIC::ConversionResult result;
        const DecodedPNG kept = ConvertToPNG(converter, scratch / "photo.heic", scratch / "kept.png", false, &result);
        EXPECT_EQ(kept.pixels, plain.pixels);
        // Carried as without the conversion (libpng leaves a grey profile out of RGB).
        EXPECT_EQ(PNGProfile(ReadFileBytes(scratch / "kept.png")), PNGProfile(ReadFileBytes(scratch / "plain.png")));
        // Compared as std::string, because == on two char pointers would compare addresses and not
        // the words.
        if (c.what != std::string("a grey profile"))
        {
            EXPECT_EQ(PNGProfile(ReadFileBytes(scratch / "kept.png")), c.profile);
        }
        // Exactly one, and asserted, since the next lines read the first element.
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_EQ(result.warnings[0].code, HEIC::Warning::Code::SRGBConversionSkipped);
        EXPECT_THAT(result.warnings[0].text, ::testing::StartsWith(c.warning));
    }

    // A PQ photo that is tone-mapped is tone-mapped into sRGB: no warning, and the profile
    // written or not as asked.
    {
        ImageFixture pq = SingleImage(64, 48);
        pq.writer.Associate(pq.primaryID, pq.writer.AddProperty(ColrNCLXBox(9, 16, 9, true)));
        pq.writer.Write(scratch / "pq.heic");
        Converter converter;
        converter.SetWideMode(true);
        converter.SetMetadataMode(HEIC::MetadataMode::Carry);
        converter.SetHDRMode(HEIC::HDRMode::HDR);  // a PNG would keep the signal, but sRGB is asked
        // Asked for on purpose although sRGB is wanted: the second run below uses sRGB primaries,
        // and its equal pixels show that the conversion overrides this choice.
        converter.SetSDRPrimaries(HEIC::SDRPrimaries::DisplayP3);
        converter.SetSRGBConversion({true, HEIC::RenderingIntent::Perceptual, true});
        HEIC::ConversionResult result;
        const DecodedPNG tagged = ConvertToPNG(converter, scratch / "pq.heic", scratch / "pq.png", false, &result);
        EXPECT_TRUE(result.warnings.empty());
        // Eight bits show that the picture was tone-mapped and the PQ signal not kept.
        EXPECT_EQ(tagged.bitDepth, 8);
        const Bytes profile = PNGProfile(ReadFileBytes(scratch / "pq.png"));
        EXPECT_FALSE(profile.empty());
        // The same goal asked for directly, with tone mapping to sRGB primaries. Pixels and
        // profile must equal those of the run above, so neither the HDR mode nor the P3 primaries
        // left a trace there.
        converter.SetSDRPrimaries(HEIC::SDRPrimaries::SRGB);
        converter.SetHDRMode(HEIC::HDRMode::ToneMap);
        const DecodedPNG srgbMapped = ConvertToPNG(converter, scratch / "pq.heic", scratch / "mapped.png");
        EXPECT_EQ(PNGProfile(ReadFileBytes(scratch / "mapped.png")), profile);
        EXPECT_EQ(srgbMapped.pixels, tagged.pixels);
        // Without the profile the pixels must stay as they were; only the tag goes.
        converter.SetSRGBConversion({true, HEIC::RenderingIntent::Perceptual, false});
        EXPECT_EQ(ConvertToPNG(converter, scratch / "pq.heic", scratch / "untagged.png").pixels, tagged.pixels);
        EXPECT_EQ(PNGProfile(ReadFileBytes(scratch / "untagged.png")), Bytes());
    }

    // sRGB's own colour needs no conversion: the same pixels, the sRGB profile written.
    ImageFixture srgb = SingleImage(64, 48);
    // Code points 1 and 13 are the primaries and the curve of sRGB itself.
    srgb.writer.Associate(srgb.primaryID, srgb.writer.AddProperty(ColrNCLXBox(1, 13, 6, true)));
    srgb.writer.Write(scratch / "srgb.heic");
    Converter converter;
    converter.SetWideMode(true);
    converter.SetMetadataMode(HEIC::MetadataMode::Carry);
    const DecodedPNG plain = ConvertToPNG(converter, scratch / "srgb.heic", scratch / "plain.png");
    converter.SetSRGBConversion({true, HEIC::RenderingIntent::Perceptual, true});
    HEIC::ConversionResult result;
    // Equal without tolerance, because even a transform from sRGB to sRGB could shift a value by
    // rounding.
    EXPECT_EQ(ConvertToPNG(converter, scratch / "srgb.heic", scratch / "srgb.png", false, &result).pixels, plain.pixels);
    EXPECT_TRUE(result.warnings.empty());
    // The input has code points only, so this profile was added by the conversion setting and not
    // carried over from the file.
    EXPECT_EQ(PNGProfile(ReadFileBytes(scratch / "srgb.png")), HEIC::ColourTransform::SRGBProfile());
}
