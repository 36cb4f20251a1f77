// The choices of PlanConversion, read straight from the plan: which pixels the canvas keeps,
// the turn, what the encoder carries and whether it overlaps decoding, for each combination of
// format, colour profile, rotation, EXIF and thread count that changes one of them; and the
// failures and lines of planning, which come before anything is decoded.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tessalume/File.hpp"
#include "Tessalume/Limits.hpp"
#include "Tessalume/Path.hpp"
#include "conversion/ConversionPlan.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"

// The cases name the leading fields of an input and leave the rest at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace TessalumeTest;
using HEIC::ColourModel;
using HEIC::ConversionPlan;
using HEIC::ConversionRequest;
using HEIC::Converter;
using HEIC::Turn;

namespace
{
    // What Plan stores in the test file as its Exif item: nothing, the default small block, or a
    // block whose tail alone is already longer than Limits::MaxEXIFSize.
    enum class Exif
    {
        None,
        Small,
        TooLarge  // more than one JPEG segment holds
    };

    // The cases fill this struct by position, so {64, 48, true, 1} sets width, height, the profile
    // and one quarter turn. A new field belongs at the end, or the values after it land in the
    // wrong fields.
    struct Input
    {
        unsigned width = 64;
        unsigned height = 48;
        bool iccProfile = false;
        // Quarter turns anticlockwise. Empty means that Rotate is not called at all, which is a
        // different file from one that stores angle 0.
        std::optional<std::uint8_t> angle;
        Exif exif = Exif::None;
        unsigned tileSide = 0;  // a grid of such square tiles; 0 for a single image
        int pngLevel = Converter::DocumentedPNG;  // else PNG through the parallel writer
    };

    struct Planned
    {
        ConversionPlan plan;
        std::vector<std::string> lines;
    };

    // Writes a real HEIC file and reads it back through HEIC::File, so the plan is made from
    // parsed boxes and not from fields set by hand. It stops at PlanConversion and never calls
    // Convert. An exception from planning passes through to the caller, and errorOf below depends
    // on that.
    Planned Plan(const Input& input, Converter::OutputFormat format, bool keepEXIF, unsigned threads, std::uint64_t fallbackSide = 0,
                 Converter::ItemIDGetter getter = [](const HEIC::File& file) { return file.GetPrimaryItemID(); })
    {
        ScratchDirectory scratch;
        ImageFixture fixture =
            input.tileSide != 0 ? GridImage(input.width, input.height, input.tileSide, input.tileSide) : SingleImage(input.width, input.height);
        // The profile is attached to the primary item, which for a grid is the grid itself and not
        // its tiles.
        if (input.iccProfile)
            fixture.writer.Associate(fixture.primaryID, fixture.writer.AddProperty(ColrICCBox(MakeICCProfile(600))));
        if (input.angle)
            fixture.Rotate(*input.angle);
        if (input.exif == Exif::Small)
            AddExif(fixture, ExifItemData(true));
        // The tail alone is 100 bytes over the limit, so the block is too large whatever header
        // bytes ExifItemData puts before it.
        if (input.exif == Exif::TooLarge)
            AddExif(fixture, ExifItemData(true, Bytes(HEIC::Limits::MaxEXIFSize + 100, 0x55)));
        fixture.writer.Write(scratch / "in.heic");

        ConversionRequest request;
        request.name = "in.heic";
        request.format = format;
        // Above the range on purpose: the first test expects the plan to hold 100, so the clamping
        // must already be done in planning.
        request.quality = 250;
        request.keepEXIF = keepEXIF;
        request.getter = getter;
        request.threads = threads;
        request.fallbackSide = fallbackSide;
        request.pngCompressionLevel = input.pngLevel;
        const auto file = std::make_shared<const HEIC::File>(HEIC::Path(scratch / "in.heic"));
        Planned planned;
        planned.plan = HEIC::PlanConversion(*file, request, HEIC::LogSink(planned.lines));
        return planned;
    }

    constexpr auto JPEG = Converter::OutputFormat::JPEG;
    constexpr auto PNG = Converter::OutputFormat::PNG;
}

// Each row goes through Plan and is compared field by field. In this table only JPEG with more
// than one thread overlaps decoding, only JPEG with a profile gets the YCbCr model, and PNG
// carries neither profile nor EXIF.
TEST(ConversionPlan, DecidesCanvasTurnMetadataAndOverlapUpFront)
{
    using When = ConversionPlan::Rotation::When;
    struct Case
    {
        const char* what;
        Input input;
        Converter::OutputFormat format;
        bool keepEXIF;
        unsigned threads;
        ColourModel model;
        bool planes;
        // Named clockwise, while the stored angle counts anticlockwise: angle 1 is expected as
        // CW270 and angle 3 as CW90.
        Turn turn;
        bool overlaps;
        bool carriesICC;
        bool carriesEXIF;
        // Used only as zero or not zero. The value 1 says that the plan must report a size above
        // Limits::MaxEXIFSize, not that it reports 1.
        std::uint64_t exifLeftOut;  // 0, or "more than the limit"
    };
    // Planes hold one chroma sample for each 2x2 block. In a row of 63 pixels a half turn sends
    // columns 0 and 1 to 62 and 61, which belong to different blocks, so planes are given up
    // there; the same size unturned keeps them. With keepEXIF a JPEG stays as stored even if the
    // file has no Exif item, but a block that is too large brings the turn back.
    const Case cases[] = {
        {"plain JPEG, one thread", {}, JPEG, false, 1, ColourModel::RGB, false, Turn::None, false, false, false, 0},
        {"plain JPEG, threads", {}, JPEG, false, 4, ColourModel::RGB, false, Turn::None, true, false, false, 0},
        {"JPEG with a profile keeps YCbCr planes", {64, 48, true}, JPEG, false, 4, ColourModel::YCbCr, true, Turn::None, true, true, false, 0},
        {"PNG with a profile is RGB without it", {64, 48, true}, PNG, false, 4, ColourModel::RGB, false, Turn::None, false, false, false, 0},
        {"quarter turn while placing", {64, 48, true, 1}, JPEG, false, 4, ColourModel::YCbCr, true, Turn::CW270, true, true, false, 0},
        {"three quarters, PNG", {64, 48, false, 3}, PNG, false, 4, ColourModel::RGB, false, Turn::CW90, false, false, false, 0},
        {"a half turn of odd sides breaks 2x2 blocks", {63, 47, true, 2, Exif::None, 32}, JPEG, false, 4, ColourModel::YCbCr, false, Turn::CW180, true, true,
         false, 0},
        {"odd sides unturned keep planes", {63, 47, true, std::nullopt, Exif::None, 32}, JPEG, false, 1, ColourModel::YCbCr, true, Turn::None, false, true, false, 0},
        {"keepEXIF keeps the stored orientation", {64, 48, true, 1, Exif::Small}, JPEG, true, 4, ColourModel::YCbCr, true, Turn::None, true,
         true, true, 0},
        {"keepEXIF without an Exif item", {64, 48, false, 1}, JPEG, true, 4, ColourModel::RGB, false, Turn::None, true, false, false, 0},
        {"keepEXIF with a block too large turns upright", {64, 48, false, 1, Exif::TooLarge}, JPEG, true, 4, ColourModel::RGB, false,
         Turn::CW270, true, false, false, 1},
        {"keepEXIF means nothing for PNG", {64, 48, false, 1, Exif::Small}, PNG, true, 4, ColourModel::RGB, false, Turn::CW270, false, false,
         false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Planned planned = Plan(c.input, c.format, c.keepEXIF, c.threads);
        const ConversionPlan& plan = planned.plan;
        // The plan's size is the stored one, before any turn: the quarter turn rows still expect
        // 64x48.
        EXPECT_EQ(plan.size.width, c.input.width);
        EXPECT_EQ(plan.size.height, c.input.height);
        EXPECT_EQ(plan.colour.model, c.model);
        EXPECT_EQ(plan.canvas.planar, c.planes);
        EXPECT_EQ(plan.canvas.model, c.model);
        EXPECT_EQ(plan.rotation.turn, c.turn);
        EXPECT_EQ(plan.rotation.when, When::WhilePlacing);
        EXPECT_FALSE(plan.rotation.failure);
        EXPECT_FALSE(plan.metadata.exifFailure);
        EXPECT_EQ(plan.encoding.overlapsDecoding, c.overlaps);
        // Must be an ASSERT, since the encoder is dereferenced below.
        ASSERT_NE(plan.encoding.encoder, nullptr);
        EXPECT_EQ(plan.encoding.request.quality, 100u);
        EXPECT_EQ(!plan.encoding.metadata.iccProfile.empty(), c.carriesICC);
        EXPECT_EQ(!plan.encoding.metadata.exifData.empty(), c.carriesEXIF);
        EXPECT_EQ(plan.metadata.exifLeftOut > HEIC::Limits::MaxEXIFSize, c.exifLeftOut != 0);
        // Ties two choices together: the canvas layout picked by the plan has to be one that the
        // picked encoder accepts.
        EXPECT_TRUE(plan.encoding.encoder->Takes(plan.canvas));
        EXPECT_EQ(plan.source.tileCount, plan.codedTiles.size());
        // The grid rows are 63x47 in tiles of 32, so two columns by two rows. A single image
        // counts as one tile.
        EXPECT_EQ(plan.source.tileCount, c.input.tileSide != 0 ? 4u : 1u);
        EXPECT_TRUE(plan.source.uniformTiles);
        EXPECT_EQ(plan.scaleToSide, 0u);
    }
}

// Covers the effect of the compression level on the canvas. With DocumentedPNG the canvas is
// interleaved RGB; with level 6 it keeps planes, yet both colour models still read RGB, even for
// the row with a profile.
TEST(ConversionPlan, PNGThroughTheParallelWriterKeepsCodedPlanesWhereJPEGWouldKeepPlanes)
{
    struct Case
    {
        const char* what;
        Input input;
        bool planes;
    };
    // Every field is written out because the level is the last one of Input.
    const Case cases[] = {
        {"libpng's file takes RGB rows", {64, 48, false, std::nullopt, Exif::None, 0, Converter::DocumentedPNG}, false},
        {"parallel writer, no turn", {64, 48, false, std::nullopt, Exif::None, 0, 6}, true},
        {"parallel writer, quarter turn", {64, 48, true, 3, Exif::None, 0, 6}, true},
        {"odd sides unturned", {63, 47, false, std::nullopt, Exif::None, 32, 6}, true},
        {"a half turn of odd sides breaks 2x2 blocks", {63, 47, false, 2, Exif::None, 32, 6}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ConversionPlan plan = Plan(c.input, PNG, false, 4).plan;
        EXPECT_EQ(plan.colour.model, ColourModel::RGB);
        EXPECT_EQ(plan.canvas.model, ColourModel::RGB);
        EXPECT_EQ(plan.canvas.planar, c.planes);
        EXPECT_TRUE(plan.encoding.encoder->Takes(plan.canvas));
        // False although four threads are given: unlike JPEG, PNG does not overlap with decoding
        // in either writer.
        EXPECT_FALSE(plan.encoding.overlapsDecoding);
    }
}

// The file stores no thumbnail, so the getter finds none and the fallback side of 16 takes effect.
// The input is otherwise the JPEG with a profile on four threads that keeps planes and overlaps in
// the first test; scaling switches both off.
TEST(ConversionPlan, AThumbnailMadeFromThePrimaryImageIsScaledAndNotOverlapped)
{
    Input input;
    input.iccProfile = true;
    const Planned planned = Plan(input, JPEG, false, 4, 16, [](const HEIC::File& file) { return file.GetPrimaryThumbnailID(); });
    EXPECT_EQ(planned.plan.scaleToSide, 16u);
    EXPECT_FALSE(planned.plan.canvas.planar);  // scaled as interleaved pixels
    EXPECT_FALSE(planned.plan.encoding.overlapsDecoding);
    ASSERT_FALSE(planned.lines.empty());
    EXPECT_EQ(planned.lines.front(), "in.heic - no thumbnail stored: making one from the primary image");
}

// The value 7 stands for a format that has no encoder. Planning does not throw on it: it leaves
// the encoder null, falls back to RGB and drops the profile that the file has.
TEST(ConversionPlan, AFormatWithoutAnEncoderEncodesNothing)
{
    const Planned planned = Plan(Input{64, 48, true}, static_cast<Converter::OutputFormat>(7), false, 4);
    EXPECT_EQ(planned.plan.encoding.encoder, nullptr);
    EXPECT_FALSE(planned.plan.encoding.overlapsDecoding);
    EXPECT_EQ(planned.plan.colour.model, ColourModel::RGB);
    EXPECT_TRUE(planned.plan.encoding.metadata.iccProfile.empty());
}

// The lines are compared as whole lists, so their order counts and an extra line fails the test
// too. The item ID is read from the plan instead of being assumed.
TEST(ConversionPlan, LogsWhatItFindsAndFailsBeforeDecoding)
{
    const Planned single = Plan(Input{}, PNG, false, 1);
    EXPECT_EQ(single.lines, (std::vector<std::string>{"in.heic - extracting item ID " + std::to_string(single.plan.item) + " of type `hvc1`",
                                                      "Image size is 64x48 pixels"}));
    Input grid;
    grid.tileSide = 32;
    const Planned tiled = Plan(grid, PNG, false, 1);
    EXPECT_EQ(tiled.lines, (std::vector<std::string>{"in.heic - extracting item ID " + std::to_string(tiled.plan.item) + " of type `grid`",
                                                     "Image size is 64x48 pixels", "Grid is composed of 4 tiles of 32x32 pixels"}));

    // Returns the message of the planning failure. Without an exception it returns a text that
    // matches no expected message, so a missing failure shows up in the comparison.
    const auto errorOf = [](Converter::ItemIDGetter getter) {
        try
        {
            Plan(Input{}, JPEG, false, 1, 0, getter);
        }
        catch (const std::runtime_error& error)
        {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(errorOf(Converter::ItemIDGetter()), "Item ID getter not provided");
    // An ID of 0 is refused with the message that ConversionTest also expects when a file without
    // a thumbnail is asked for one.
    EXPECT_EQ(errorOf([](const HEIC::File&) { return 0u; }), "Bad item ID");
}
