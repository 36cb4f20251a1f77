// The opt-in thumbnail made from the primary image when a file stores none: off by default,
// upright, scaled down to the longest side asked for, never up, carried by copies.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "support/ImageDecoding.hpp"
#include "ConversionHelpers.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using HEIC::Path;
using namespace TessalumeTest;

namespace
{
    // Shorthand for this file's calls. The PNG cases can compare pixels exactly because PNG is
    // lossless, while the JPEG case below has to allow a margin.
    constexpr Converter::OutputFormat JPEG = Converter::OutputFormat::JPEG;
    constexpr Converter::OutputFormat PNG = Converter::OutputFormat::PNG;

    // Each 2x2 block averaged: what an area filter makes of a halving.
    RGBImage Halve(const RGBImage& image)
    {
        // Integer division would drop an odd last row or column. The images passed here halve
        // evenly: 72x100 gives 36x50, and 100x72 gives 50x36.
        RGBImage half{image.width / 2, image.height / 2, {}};
        half.pixels.resize(std::size_t(half.width) * half.height * 3);
        for (unsigned y = 0; y < half.height; ++y)
            for (unsigned x = 0; x < half.width; ++x)
                for (unsigned c = 0; c < 3; ++c)
                {
                    unsigned sum = 0;
                    // The source index starts at the block's top left, (2x, 2y). For x = 1 and y =
                    // 0 the four samples come from columns 2 and 3 of rows 0 and 1, each of the
                    // same channel c.
                    for (unsigned dy = 0; dy < 2; ++dy)
                        for (unsigned dx = 0; dx < 2; ++dx)
                            sum += image.pixels[((std::size_t(2 * y + dy) * image.width) + 2 * x + dx) * 3 + c];
                    // Adding 2 before the division rounds to nearest: a sum of 7 gives 2, not 1.
                    // The largest sum, 4 * 255 = 1020, gives 255, so the cast to a byte loses
                    // nothing.
                    half.pixels[(std::size_t(y) * half.width + x) * 3 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
                }
        return half;
    }
}

TEST(ThumbnailFallback, IsOffByDefaultAndCarriedByCopies)
{
    ScratchDirectory scratch;
    ImageFixture fixture = GridImage(64, 48, 32, 32);
    fixture.writer.Write(scratch / "photo.heic");

    Converter converter;
    EXPECT_EQ(converter.GetThumbnailFallback(), 0u);
    // The fixture stores no thumbnail, so with the fallback at 0 the call has to fail. The absent
    // t.jpg is checked too, since a failed extraction must not leave an output behind.
    const Outcome plain = RunConversion([&](const Converter& c) { c.ExtractThumbnail(Path(scratch / "photo.heic"), Path(scratch / "t.jpg"), JPEG, 90); });
    EXPECT_EQ(plain.error, "Bad item ID");
    EXPECT_FALSE(Exists(scratch / "t.jpg"));

    converter.SetThumbnailFallback(320);
    // Both the copy constructor and the assignment below are exercised while the source holds 320,
    // a value that a default-constructed converter does not have. A setting left out of either
    // would read 0.
    const Converter copy(converter);
    EXPECT_EQ(copy.GetThumbnailFallback(), 320u);
    Converter assigned;
    assigned = converter;
    EXPECT_EQ(assigned.GetThumbnailFallback(), 320u);
    converter.SetThumbnailFallback(0);
    EXPECT_EQ(converter.GetThumbnailFallback(), 0u);
}

TEST(ThumbnailFallback, ScalesTheUprightPrimaryImageDownToTheLongestSide)
{
    ScratchDirectory scratch;
    ImageFixture fixture = GridImage(100, 72, 32, 32);
    // The turn moves the longest side from the width to the height. With a limit of 50, scaling
    // the upright 72x100 gives 36x50, whereas working on the stored 100x72 would give 50x36 and
    // fail the size checks.
    fixture.Rotate(1);  // upright 72x100
    fixture.writer.Write(scratch / "photo.heic");
    const RGBImage upright = TurnAnticlockwise(fixture.stored, 1);

    struct Case
    {
        const char* what;
        unsigned int longestSide;
        unsigned int width, height;
        bool exact;  // the primary image's own pixels, not scaled
    };
    // The scale is the limit over the longest side: 50 / 100 takes 72 to 36. A limit of 320 would
    // enlarge the image, so it is kept, and a limit of 100 covers the boundary where the side
    // equals the limit.
    const Case cases[] = {
        {"halved", 50, 36, 50, false},
        {"a side that already fits is kept", 320, 72, 100, true},
        {"exactly the longest side", 100, 72, 100, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Outcome outcome = RunConversionInTask([&](const Converter& converter) {
            // The converter handed to the lambda is const, so the fallback is set on a copy. The
            // log line expected below therefore also has to reach the outcome through that copy.
            Converter fallback(converter);
            fallback.SetThumbnailFallback(c.longestSide);
            fallback.ExtractThumbnail(Path(scratch / "photo.heic"), Path(scratch / "thumb.png"), PNG, 90);
        });
        ASSERT_EQ(outcome.error, "");
        EXPECT_THAT(outcome.log, ::testing::Contains("photo.heic - no thumbnail stored: making one from the primary image"));
        const DecodedPNG png = DecodePNG(ReadFileBytes(scratch / "thumb.png"));
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
        // An unscaled image must match pixel for pixel. A scaled one is compared with the plain
        // average and may differ by a mean below 2 levels, which leaves room for the scaler's own
        // rounding.
        if (c.exact)
            EXPECT_EQ(png.pixels, upright.pixels);
        else
            EXPECT_LT(MeanAbsoluteDifference(png.pixels, Halve(upright).pixels), 2.0);
    }

    // A JPEG with an ICC profile, which takes the YCbCr path, comes out in the right colours.
    ImageFixture profiled = GridImage(100, 72, 32, 32);
    // The profile has to be associated with the primary item before Write, which puts the
    // properties into the file.
    profiled.writer.Associate(profiled.primaryID, profiled.writer.AddProperty(ColrICCBox(MakeICCProfile(300))));
    profiled.writer.Write(scratch / "profiled.heic");
    Converter converter;
    converter.SetThumbnailFallback(50);
    converter.ExtractThumbnail(Path(scratch / "profiled.heic"), Path(scratch / "profiled.jpg"), JPEG, 95);
    const Bytes jpeg = ReadFileBytes(scratch / "profiled.jpg");
    const DecodedJPEG decoded = DecodeJPEG(jpeg);
    EXPECT_EQ(decoded.width, 50u);
    EXPECT_EQ(decoded.height, 36u);
    // The margin is wider than for PNG, 6 levels instead of 2, because JPEG's lossy coding adds
    // its error to that of the scaling.
    EXPECT_LT(MeanAbsoluteDifference(decoded.pixels, Halve(profiled.stored).pixels), 6.0);
    EXPECT_EQ(ExtractICCProfile(ListJPEGSegments(jpeg)), MakeICCProfile(300));
}

TEST(ThumbnailFallback, LeavesStoredThumbnailsAndPrimaryConversionsAlone)
{
    ScratchDirectory scratch;
    ImageFixture fixture = GridImage(100, 72, 32, 32);
    const RGBImage thumbnail = AddThumbnail(fixture, 40, 28);
    fixture.writer.Write(scratch / "photo.heic");

    Converter converter;
    // The limit is deliberately smaller than the stored 40x28 thumbnail. If the fallback were
    // applied to stored thumbnails, the width would come out as 10 instead of 40.
    converter.SetThumbnailFallback(10);
    converter.ExtractThumbnail(Path(scratch / "photo.heic"), Path(scratch / "thumb.png"), PNG, 90);
    const DecodedPNG stored = DecodePNG(ReadFileBytes(scratch / "thumb.png"));
    EXPECT_EQ(stored.width, 40u);
    EXPECT_EQ(stored.pixels, thumbnail.pixels);

    // The same converter, with its limit of 10 still set, converts the primary image: the limit
    // must not shrink it.
    converter.Convert(Path(scratch / "photo.heic"), Path(scratch / "photo.png"), PNG, 90, false);
    EXPECT_EQ(DecodePNG(ReadFileBytes(scratch / "photo.png")).pixels, fixture.stored.pixels);

    // The batches ask for it too.
    ImageFixture bare = SingleImage(40, 20);
    bare.writer.Write(scratch / "bare.heic");
    // The 40x20 image has no thumbnail, so the limit of 20 halves it to 20x10. The batch overload
    // takes a directory and names the output after the input, bare.png.
    converter.SetThumbnailFallback(20);
    std::filesystem::create_directory(scratch / "thumbs");
    converter.ExtractThumbnail(std::vector<Path>{Path(scratch / "bare.heic")}, Path(scratch / "thumbs"), PNG, 90);
    const DecodedPNG batch = DecodePNG(ReadFileBytes(scratch / "thumbs/bare.png"));
    EXPECT_EQ(batch.width, 20u);
    EXPECT_EQ(batch.height, 10u);
}
