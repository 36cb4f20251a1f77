// A size of no pixels, wherever a file declares one (an image's ispe, a grid's output or its
// tiles', an overlay's canvas or a layer's, an alpha image's), is refused with words that name
// it before any pixel is decoded, under the strict rules and the wide mode, to JPEG and PNG.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "Tessalume/File.hpp"
#include "conversion/WideComposition.hpp"
#include "support/HEICWriter.hpp"
#include "support/PlannedComposition.hpp"
#include "support/WideFixtures.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using namespace TessalumeTest;

namespace
{
    // Gives the item's ispe (shared with whatever else it is associated with) another size.
    void SetISPE(HEICWriter& writer, std::uint32_t itemID, std::uint32_t width, std::uint32_t height)
    {
        // Property numbers in an association count from 1, hence the subtraction below. The box is
        // replaced in its place in the list, so the associations that point to it stay valid.
        for (const AssociationSpec& association : writer.associations)
            if (association.itemID == itemID)
                for (const auto& property : association.properties)
                {
                    Bytes& box = writer.properties.at(property.first - 1);
                    // A box starts with a four-byte size and then its four-character type, so the
                    // type is at bytes 4 to 7; the length test comes first to keep the read inside
                    // a shorter box.
                    if (box.size() >= 8 && std::string(box.begin() + 4, box.begin() + 8) == "ispe")
                    {
                        box = ISPEBox(width, height);
                        return;
                    }
                }
        // Stops the test if a fixture no longer gives the item an ispe; the case would otherwise
        // run with a size that is not empty.
        throw std::logic_error("SetISPE: the item has no ispe");
    }

    // The message of the failure; an empty size is a damaged file's.
    std::string ConvertError(const std::string& input, const std::string& output, bool wide, Converter::OutputFormat format,
                             bool thumbnail = false)
    {
        Converter converter;
        converter.SetWideMode(wide);
        try
        {
            if (thumbnail)
                converter.ExtractThumbnail(HEIC::Path(input), HEIC::Path(output), format, 90);
            else
                converter.Convert(HEIC::Path(input), HEIC::Path(output), format, 90, false);
        }
        catch (const HEIC::Error& error)
        {
            // Just the wording about an empty size ties the error to CorruptData; other messages,
            // such as "No HEVC data", are returned without a look at their code.
            if (std::string(error.what()).find(" has an empty ") != std::string::npos)
            {
                EXPECT_EQ(error.Code(), HEIC::ErrorCode::CorruptData) << error.what();
            }
            return error.what();
        }
        // An empty string means that the conversion succeeded, and the table of cases uses it in
        // that sense.
        return "";
    }

    // Stricter than ConvertError: whatever the message, the code must be CorruptData. Exceptions
    // of other types pass through and fail the test.
    std::string ErrorOf(const std::function<void()>& function)
    {
        try
        {
            function();
        }
        catch (const HEIC::Error& error)
        {
            EXPECT_EQ(error.Code(), HEIC::ErrorCode::CorruptData) << error.what();
            return error.what();
        }
        return "";
    }

    // The picture is made as 32x16 and then declared with another size, so a refusal comes from
    // the declaration and not from the coded data.
    HEICWriter Image(std::uint32_t width, std::uint32_t height)
    {
        ImageFixture image = SingleImage(32, 16);
        SetISPE(image.writer, image.primaryID, width, height);
        return image.writer;
    }

    // The new size goes to the ispe of the alpha item; the main picture is made as 32x16.
    HEICWriter ImageWithAlpha(std::uint32_t width, std::uint32_t height)
    {
        ImageFileOptions options;
        options.width = 32;
        options.height = 16;
        options.alpha = true;
        ImageFile file = MakeImageFile(options);
        SetISPE(file.writer, file.alphaID, width, height);
        return file.writer;
    }

    // The fixture is 64x32 in tiles of 32x32, which is one row of two, and the new GridRecord(1,
    // 2, ...) keeps that layout.
    HEICWriter Grid(std::uint32_t width, std::uint32_t height, std::uint32_t tileWidth, std::uint32_t tileHeight)
    {
        ImageFixture grid = GridImage(64, 32, 32, 32);
        HEICWriter& writer = grid.writer;
        // The output size goes both into the grid's record and into its ispe, because the two
        // modes read different ones and each must find it empty.
        writer.Item(grid.primaryID).data = GridRecord(1, 2, width, height);
        SetISPE(writer, grid.primaryID, width, height);
        // The first reference has to be the one from the grid to its tiles; the first tile it
        // lists gets the new size.
        SetISPE(writer, writer.references.front().toItemIDs.front(), tileWidth, tileHeight);
        return writer;
    }

    // The layer size passed in goes to the ispe of the first layer or, with layerAlpha, to that of
    // its alpha image. The first layer is coded as 32x32 in either case.
    HEICWriter Overlay(std::uint32_t width, std::uint32_t height, std::uint32_t layerWidth = 32, std::uint32_t layerHeight = 32,
                       bool layerAlpha = false)
    {
        OverlayOptions options;
        options.canvasWidth = width;
        options.canvasHeight = height;
        options.layers = {OverlayLayerSpec{32, 32, 1, {0, 0}, layerAlpha}, OverlayLayerSpec{16, 16, 2, {8, 8}, false}};
        ImageFile file = MakeOverlayFile(options);
        // Relies on MakeOverlayFile adding the alpha image's reference last; that reference starts
        // at the alpha item.
        if (layerAlpha)
            SetISPE(file.writer, file.writer.references.back().fromItemID, layerWidth, layerHeight);
        else
            SetISPE(file.writer, file.layerIDs.front(), layerWidth, layerHeight);
        return file.writer;
    }
}

TEST(EmptySize, RefusedWhereverItIsDeclared)
{
    ScratchDirectory scratch;
    const auto JPEG = Converter::OutputFormat::JPEG;
    const auto PNG = Converter::OutputFormat::PNG;
    struct Case
    {
        const char* name;
        std::function<HEICWriter()> make;
        Converter::OutputFormat format;
        // Empty where the conversion is expected to succeed, and the stage is then not tried on
        // its own.
        std::string wide;    // the conversion's failure in the wide mode, and the wide stage's own
        std::string strict;  // under the strict rules
    };
    const std::string image0x0 = "Image item 1 has an empty size (0x0)";
    const Case cases[] = {
        {"an image of 0x0", [] { return Image(0, 0); }, JPEG, image0x0, image0x0},
        {"an image of 5x0", [] { return Image(5, 0); }, PNG, "Image item 1 has an empty size (5x0)", "Image item 1 has an empty size (5x0)"},
        {"an image of 0x5", [] { return Image(0, 5); }, PNG, "Image item 1 has an empty size (0x5)", "Image item 1 has an empty size (0x5)"},
        // Alpha is read for a PNG only; the strict rules never read it.
        {"an alpha image of 0x0", [] { return ImageWithAlpha(0, 0); }, PNG, "Alpha image 2 has an empty size (0x0)", ""},
        {"an alpha image of 5x0", [] { return ImageWithAlpha(5, 0); }, PNG, "Alpha image 2 has an empty size (5x0)", ""},
        {"an alpha image of 5x0, to JPEG", [] { return ImageWithAlpha(5, 0); }, JPEG, "", ""},
        // The strict rules read a grid's ispe, the wide mode its output size.
        {"a grid of 0x0", [] { return Grid(0, 0, 32, 32); }, JPEG, "Grid item 1 has an empty output size (0x0)", image0x0},
        {"a grid of 64x0", [] { return Grid(64, 0, 32, 32); }, PNG, "Grid item 1 has an empty output size (64x0)",
         "Image item 1 has an empty size (64x0)"},
        {"a grid of tiles of 0x0", [] { return Grid(64, 32, 0, 0); }, JPEG, "Image item 2 has an empty size (0x0)",
         "Image item 2 has an empty size (0x0)"},
        {"a grid of tiles of 32x0", [] { return Grid(64, 32, 32, 0); }, PNG, "Image item 2 has an empty size (32x0)",
         "Image item 2 has an empty size (32x0)"},
        // Refused before any of its layers is decoded.
        {"an overlay canvas of 0x0", [] { return Overlay(0, 0); }, PNG, "Overlay item 1 has an empty canvas (0x0)", image0x0},
        {"an overlay canvas of 96x0", [] { return Overlay(96, 0); }, JPEG, "Overlay item 1 has an empty canvas (96x0)",
         "Image item 1 has an empty size (96x0)"},
        {"an overlay layer of 0x0", [] { return Overlay(96, 64, 0, 0); }, PNG, "Image item 2 has an empty size (0x0)", "No HEVC data"},
        {"an overlay layer's alpha of 0x32", [] { return Overlay(96, 64, 0, 32, true); }, JPEG, "Alpha image 4 has an empty size (0x32)",
         "No HEVC data"},
        {"a clean aperture of no width", [] {
             // The ispe stays 32x16; what is empty is the aperture, 0/1 wide and 16/1 high. The
             // strict rules are expected to convert the image all the same.
             ImageFixture image = SingleImage(32, 16);
             image.writer.Associate(image.primaryID, image.writer.AddProperty(CLAPBox(0, 1, 16, 1)), true);
             return image.writer;
         }, PNG, "Clean aperture lies outside the image", ""},
    };
    HEIC::FileOptions wideOptions;
    wideOptions.wideMode = true;
    // The stage is asked for alpha in each row it runs, the JPEG ones too. The alpha image of 5x0
    // to JPEG, which converts without its alpha being read, is left out below by its empty wide
    // text.
    HEIC::WideComposition::Settings stage;
    stage.pixels = HEIC::PixelLayout::RGBA8;
    stage.withAlpha = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string input = scratch / "input.heic";
        // Overwrites the input of the previous row, so the directory holds one input at a time.
        c.make().Write(input);
        const std::string output = scratch / (c.format == PNG ? "out.png" : "out.jpg");
        EXPECT_EQ(ConvertError(input, output, true, c.format), c.wide);
        // A row that converts leaves an output, which has to go, or it could be taken for the
        // strict run's and would spoil the listing below. Where there is no output, remove merely
        // returns an error, which is ignored.
        std::remove(output.c_str());
        EXPECT_EQ(ConvertError(input, output, false, c.format), c.strict);
        std::remove(output.c_str());
        // The stage refuses by itself what the File's judgement refuses before it.
        if (!c.wide.empty())
        {
            const HEIC::File file(HEIC::Path(input), wideOptions);
            // ComposeItem is called without the converter, so finding the same words here shows
            // that the composition makes the check too.
            EXPECT_EQ(ErrorOf([&] { TessalumeTest::ComposeItem(file, 1, stage, HEIC::LogSink()); }), c.wide);
        }
        // Failed runs must leave neither an output nor a temporary file behind; the outputs of
        // successful ones were removed above.
        EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"input.heic"}));
    }

    // A thumbnail is judged by its own size.
    ImageFixture image = SingleImage(64, 32);
    AddThumbnail(image, 32, 16);
    // The reference added last is the one from the new thumbnail, so the empty height goes to that
    // item, while the main image is still meant to be 64x32.
    SetISPE(image.writer, image.writer.references.back().fromItemID, 32, 0);
    image.writer.Write(scratch / "input.heic");
    // Both modes must name item 2, the thumbnail. Nothing is removed between the runs, as each is
    // expected to fail.
    for (const bool wide : {true, false})
        EXPECT_EQ(ConvertError(scratch / "input.heic", scratch / "thumb.jpg", wide, JPEG, true), "Image item 2 has an empty size (32x0)");
}
