// Every picture of a file: the top-level images and the auxiliary images of each, as File
// lists them, and their conversions by item ID (Converter::ConvertImage): grey maps of their
// own depth, upright as their image, with the depth representation in a PNG text chunk; and
// the hostile references that must fail one picture with a clear error.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "Tessalume/File.hpp"
#include "support/AuxiliaryFixtures.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"
#include "support/WideFixtures.hpp"
#include "ScratchDirectory.hpp"

using HEIC::AuxiliaryKind;
using HEIC::Converter;
using HEIC::Path;
using namespace TessalumeTest;

namespace
{
    // Joins the list into one string so that IDs, kinds and order are compared at once: two alpha
    // images 8 and 9 give "8:alpha 9:alpha", and an empty list gives an empty string.
    std::string Kinds(const std::vector<HEIC::AuxiliaryImage>& auxiliaries)
    {
        std::string text;
        for (const HEIC::AuxiliaryImage& auxiliary : auxiliaries)
            text += (text.empty() ? "" : " ") + std::to_string(auxiliary.itemID) + ":" + HEIC::AuxiliaryKindName(auxiliary.kind);
        return text;
    }

    std::string Written(const ScratchDirectory& scratch, const PictureFile& file, const std::string& name = "photo.heic")
    {
        const std::string path = scratch / name;
        file.writer.Write(path);
        return path;
    }

    // Converts one item from memory with a converter in its default mode, so what passes through
    // here needs no wide mode. Errors are thrown on to the caller.
    std::vector<std::uint8_t> ConvertImage(const std::string& input, unsigned int item, Converter::OutputFormat format = Converter::OutputFormat::PNG)
    {
        std::vector<std::uint8_t> bytes = ReadFile(input), out;
        Converter().ConvertImage(bytes, item, out, format, 90, false);
        return out;
    }

    PictureSpec Picture(unsigned width, unsigned height, std::uint32_t seed)
    {
        PictureSpec spec;
        spec.width = width;
        spec.height = height;
        spec.seed = seed;
        return spec;
    }

    // The text of the PNG's first tEXt chunk under `keyword`; empty without one.
    std::string PNGText(const std::vector<std::uint8_t>& png, const std::string& keyword)
    {
        for (const PNGChunk& chunk : ListPNGChunks(png))
        {
            const std::string data(chunk.data.begin(), chunk.data.end());
            // A tEXt chunk holds the keyword, a zero byte and the text. The zero byte is part of
            // the comparison, so asking for "Depth" does not match "Depth representation"; the
            // text starts one past it.
            if (chunk.type == "tEXt" && data.compare(0, keyword.size() + 1, keyword + '\0') == 0)
                return data.substr(keyword.size() + 1);
        }
        return {};
    }
}

TEST(AuxiliaryImages, CorpusFilesListTheImagesAndAuxiliaryImagesThatOtherReadersShow)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned int> images;
        unsigned int image;        // whose auxiliary images are listed
        std::string auxiliaries;   // ID:kind ...
    };
    const Case cases[] = {
        {"random_collection_1440x960.heic", {1002, 1008, 1014, 1020}, 1002, ""},
        {"zPug_3.heic", {1, 6, 9}, 6, ""},
        // The overlay's layers are images of their own; the second one's alpha is auxiliary.
        {"alpha_1440x960.heic", {1002, 1005, 1009}, 1005, "1008:alpha"},
        {"with-alpha-512x512.heic", {1}, 1, "2:alpha"},
        {"spatial_photo.heic", {26, 52}, 26, ""},
        {"example.heic", {20004, 20006}, 20004, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An absent corpus file gives an empty path and its case is passed over in silence; the
        // skip is reported further down, when the last file is absent as well.
        const std::string path = CorpusFile(c.name);
        if (path.empty())
            continue;
        HEIC::FileOptions options;
        options.wideMode = true;
        const HEIC::File file(Path(path), options);
        EXPECT_EQ(file.GetTopLevelImageIDs(), c.images);
        EXPECT_EQ(Kinds(file.GetAuxiliaryImages(c.image)), c.auxiliaries);
    }
    const std::string samsung = CorpusFile("samsung_gainmap_aux_YCbCr.heic");
    if (samsung.empty())
        GTEST_SKIP() << "no corpus";
    // Opened with the default options, unlike the files above, so the gain map is listed without
    // the wide mode.
    const HEIC::File file{Path(samsung)};
    const std::vector<HEIC::AuxiliaryImage> auxiliaries = file.GetAuxiliaryImages(file.GetPrimaryItemID());
    ASSERT_EQ(auxiliaries.size(), 1u);
    EXPECT_EQ(auxiliaries[0].kind, AuxiliaryKind::GainMap);
    EXPECT_EQ(auxiliaries[0].type, "urn:com:samsung:photo:2024:aux:hdrgainmap");
    EXPECT_FALSE(auxiliaries[0].depth);
    // The lookup in the other direction: from the auxiliary image back to the image that lists it.
    EXPECT_EQ(file.GetAuxiliaryImageOwner(auxiliaries[0].itemID), file.GetPrimaryItemID());
}

TEST(AuxiliaryImages, FixturesListImagesInFileOrderWithoutHiddenOnesAndAuxiliariesByKind)
{
    PictureSpec photo;
    AuxiliarySpec depth = DepthMap(32, 24);
    // The fields are, in order, the type, nearest, farthest, minimum and maximum values and the
    // disparity reference view, as the checks below read them back. An empty optional must come
    // back as absent, not as zero.
    depth.sei = DepthSEISpec{2, 0.5, 4.25, std::nullopt, std::nullopt, 0};
    AuxiliarySpec disparity = DepthMap(32, 24);
    // Carries the same URN as the depth map before it; type 1 in the message is what makes it a
    // disparity map.
    disparity.sei = DepthSEISpec{1, std::nullopt, std::nullopt, -2.0, 96.0, 1};
    AuxiliarySpec gainMap = DepthMap(32, 24);
    // For these two the URN decides the kind: the gain map's own gives GainMap, and one that is
    // not known gives Other. The last entry, a plain depth map without a message, still counts as
    // Depth.
    gainMap.urn = GainMapURN;
    AuxiliarySpec other = DepthMap(16, 16);
    other.urn = "urn:com:example:photo:aux:matte";
    photo.auxiliaries = {depth, disparity, gainMap, other, DepthMap(64, 48)};
    PictureSpec hidden;
    hidden.hidden = true;
    // The hidden picture stands in the middle, so leaving it out must not disturb the order of the
    // others. It keeps its place in imageIDs, which is why the third picture is index 2 below.
    const PictureFile built = MakePictureFile({photo, hidden, PictureSpec{}});
    ScratchDirectory scratch;
    const HEIC::File file(Path(Written(scratch, built)));

    EXPECT_EQ(file.GetTopLevelImageIDs(), (std::vector<unsigned int>{built.imageIDs[0], built.imageIDs[2]}));
    const std::vector<HEIC::AuxiliaryImage> auxiliaries = file.GetAuxiliaryImages(built.imageIDs[0]);
    ASSERT_EQ(auxiliaries.size(), 5u);
    const AuxiliaryKind kinds[] = {AuxiliaryKind::Depth, AuxiliaryKind::Disparity, AuxiliaryKind::GainMap, AuxiliaryKind::Other,
                                   AuxiliaryKind::Depth};
    for (std::size_t i = 0; i < auxiliaries.size(); ++i)
    {
        EXPECT_EQ(auxiliaries[i].itemID, built.auxiliaryIDs[0][i]);
        EXPECT_EQ(auxiliaries[i].kind, kinds[i]) << i;
    }
    // Asserted because the next lines dereference the optional.
    ASSERT_TRUE(auxiliaries[0].depth);
    EXPECT_EQ(auxiliaries[0].depth->type, 2u);
    // Exact comparison works, as 0.5 and 4.25 are sums of powers of two and lose nothing as binary
    // floating point.
    EXPECT_EQ(auxiliaries[0].depth->nearest, 0.5);
    EXPECT_EQ(auxiliaries[0].depth->farthest, 4.25);
    EXPECT_FALSE(auxiliaries[0].depth->minimum);
    EXPECT_EQ(auxiliaries[0].depth->Describe(), "uniform depth; near 0.5; far 4.25");
    ASSERT_TRUE(auxiliaries[1].depth);
    EXPECT_EQ(auxiliaries[1].depth->minimum, -2.0);
    EXPECT_EQ(auxiliaries[1].depth->maximum, 96.0);
    EXPECT_EQ(auxiliaries[1].depth->disparityReferenceView, 1u);
    EXPECT_EQ(auxiliaries[3].type, "urn:com:example:photo:aux:matte");
    EXPECT_FALSE(auxiliaries[4].depth);  // a map without the message
    EXPECT_TRUE(file.GetAuxiliaryImages(built.imageIDs[2]).empty());
    // An ID that no item has gives an empty list here, whereas converting such an ID throws.
    EXPECT_TRUE(file.GetAuxiliaryImages(4242).empty());
}

TEST(AuxiliaryImages, DepthMapsConvertToGreyOfTheirDepthWithTheirRepresentation)
{
    struct Case
    {
        PixelFormat format;
        Converter::OutputFormat output;
        int bitDepth;  // of the PNG; 0 for a JPEG, which is 8-bit grey
    };
    // PNG has no 10-bit or 12-bit samples, so both depths expect 16. A JPEG comes out as 8-bit
    // grey even from a 10-bit map.
    const Case cases[] = {
        {PixelFormat::Gray, Converter::OutputFormat::PNG, 8},
        {PixelFormat::Gray10LE, Converter::OutputFormat::PNG, 16},
        {PixelFormat::Gray12LE, Converter::OutputFormat::PNG, 16},
        {PixelFormat::Gray10LE, Converter::OutputFormat::JPEG, 0},
        {PixelFormat::Gray, Converter::OutputFormat::JPEG, 0},
    };
    ScratchDirectory scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.format));
        PictureSpec photo;
        AuxiliarySpec depth = DepthMap(40, 30, c.format);
        depth.sei = DepthSEISpec{2, 0.25, 8.0, std::nullopt, std::nullopt, 0};
        photo.auxiliaries = {depth};
        const PictureFile built = MakePictureFile({photo});
        const std::string input = Written(scratch, built);
        const std::vector<std::uint8_t> out = ConvertImage(input, built.auxiliaryIDs[0][0], c.output);
        // The JPEG cases end here: one component and the map's size are checked, but not the depth
        // representation, which is looked for in the PNG's text.
        if (c.bitDepth == 0)
        {
            const DecodedJPEG jpeg = DecodeJPEG(out);
            EXPECT_EQ(jpeg.components, 1);
            EXPECT_EQ(jpeg.width, 40u);
            EXPECT_EQ(jpeg.height, 30u);
            continue;
        }
        const DecodedPNG png = DecodePNGAsStored(out);
        EXPECT_EQ(png.colorType, 0);  // grey
        EXPECT_EQ(png.bitDepth, c.bitDepth);
        EXPECT_EQ(png.width, 40u);
        EXPECT_EQ(png.height, 30u);
        // Trailing zeros are dropped from the numbers, so 8.0 reads "far 8".
        EXPECT_EQ(PNGText(out, "Depth representation"), "uniform depth; near 0.25; far 8");
    }
}

TEST(AuxiliaryImages, AnAlphaImageConvertsToTheAlphaThatTheImageCarries)
{
    // The grey map is the alpha channel of the RGBA conversion, sample for sample.
    ImageFileOptions options;
    options.alpha = true;
    ImageFile built = MakeImageFile(options);
    ScratchDirectory scratch;
    const std::string input = scratch / "alpha.heic";
    built.writer.Write(input);
    Converter converter;
    converter.SetWideMode(true);
    std::vector<std::uint8_t> rgba;
    converter.Convert(ReadFile(input), rgba, Converter::OutputFormat::PNG, 90, false);
    const DecodedPNG colour = DecodePNGAsStored(rgba);
    const DecodedPNG grey = DecodePNGAsStored(ConvertImage(input, built.alphaID));
    // The loop below depends on these types: RGBA has four values per pixel with alpha last, and
    // grey has one. The alpha of pixel 2 is therefore colour.pixels[4 * 2 + 3], element 11, and
    // must equal grey.pixels[2].
    ASSERT_EQ(colour.colorType, 6);
    ASSERT_EQ(grey.colorType, 0);
    ASSERT_EQ(grey.width * grey.height, colour.width * colour.height);
    for (std::size_t i = 0; i < grey.pixels.size(); ++i)
        ASSERT_EQ(grey.pixels[i], colour.pixels[4 * i + 3]) << i;
}

TEST(AuxiliaryImages, AMapShowsUprightAsItsImageAtItsOwnSize)
{
    struct Case
    {
        std::optional<std::uint8_t> rotation;
        unsigned width, height;  // of the converted map of 32x24
    };
    // The rotation counts quarter turns and is given to the photo, not to the map. One or three of
    // them swap the sides, so 32x24 becomes 24x32; none or two keep them.
    const Case cases[] = {{std::nullopt, 32, 24}, {std::uint8_t(1), 24, 32}, {std::uint8_t(2), 32, 24}, {std::uint8_t(3), 24, 32}};
    ScratchDirectory scratch;
    for (const Case& c : cases)
    {
        PictureSpec photo;
        photo.rotation = c.rotation;
        photo.auxiliaries = {DepthMap(32, 24)};
        const PictureFile built = MakePictureFile({photo});
        const DecodedPNG png = DecodePNGAsStored(ConvertImage(Written(scratch, built), built.auxiliaryIDs[0][0]));
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
    }
    // A half turn of the image turns its map too: its first row is the upright map's last, reversed.
    PictureSpec plain, turned;
    plain.auxiliaries = turned.auxiliaries = {DepthMap(32, 24)};
    turned.rotation = 2;
    const PictureFile a = MakePictureFile({plain}), b = MakePictureFile({turned});
    const DecodedPNG upright = DecodePNGAsStored(ConvertImage(Written(scratch, a, "a.heic"), a.auxiliaryIDs[0][0]));
    const DecodedPNG half = DecodePNGAsStored(ConvertImage(Written(scratch, b, "b.heic"), b.auxiliaryIDs[0][0]));
    // With one value per pixel, a half turn is the whole array read backwards. A 32x24 map has 768
    // pixels, so pixel 0 of the turned map must be pixel 767 of the upright one.
    for (std::size_t i = 0; i < upright.pixels.size(); ++i)
        ASSERT_EQ(half.pixels[i], upright.pixels[upright.pixels.size() - 1 - i]) << i;
}

TEST(AuxiliaryImages, EachImageByIDConvertsAsItWouldAsThePrimaryImage)
{
    const PictureFile built = MakePictureFile({Picture(64, 48, 1), Picture(48, 32, 2)});
    // Holds the second picture of the other file, with the same size and seed, as its sole and so
    // primary image. Converting it the ordinary way gives the bytes expected when that picture is
    // picked by ID.
    PictureFile second = MakePictureFile({Picture(48, 32, 2)});
    ScratchDirectory scratch;
    const std::string both = Written(scratch, built, "both.heic"), alone = Written(scratch, second, "alone.heic");
    std::vector<std::uint8_t> primary;
    Converter().Convert(ReadFile(both), primary, Converter::OutputFormat::JPEG, 90, false);
    // The first picture is the primary one, so picking it by ID must match the plain conversion
    // byte for byte.
    EXPECT_EQ(ConvertImage(both, built.imageIDs[0], Converter::OutputFormat::JPEG), primary);
    std::vector<std::uint8_t> expected;
    Converter().Convert(ReadFile(alone), expected, Converter::OutputFormat::JPEG, 90, false);
    EXPECT_EQ(ConvertImage(both, built.imageIDs[1], Converter::OutputFormat::JPEG), expected);
    // Prepared from one opened file, to a file.
    const Converter converter;
    // The file is opened once; PrepareImage then selects another picture from that prepared
    // conversion, and the result must equal the one made from memory.
    const HEIC::PreparedConversion opened = converter.Prepare(Path(both), Converter::OutputFormat::JPEG);
    EXPECT_EQ(opened.GetFile().GetTopLevelImageIDs(), built.imageIDs);
    converter.Convert(converter.PrepareImage(opened, built.imageIDs[1]), Path(scratch / "second.jpg"), 90, false);
    EXPECT_EQ(ReadFile(scratch / "second.jpg"), expected);
}

TEST(AuxiliaryImages, HostileReferencesFailThatPictureWithAClearError)
{
    struct Case
    {
        const char* what;
        std::function<void(PictureFile&)> damage;
        HEIC::ErrorCode code;
        std::string message;
    };
    // Each case pairs this photo and its 32x24 map with a second picture of 16x16. The messages
    // name the map as image 2, so they depend on the order in which MakePictureFile gives out IDs.
    PictureSpec photo;
    photo.auxiliaries = {DepthMap(32, 24)};
    const std::vector<Case> cases = {
        {"an auxl to itself",
         [](PictureFile& file) {
             // Clearing drops the fixture's own link from the map to its photo; otherwise a valid
             // owner would remain beside the damaged one.
             file.writer.references.clear();
             file.writer.AddReference("auxl", file.auxiliaryIDs[0][0], {file.auxiliaryIDs[0][0]});
         },
         HEIC::ErrorCode::CorruptData, "Auxiliary image 2 belongs to no image of the file"},
        {"an auxl to a missing item",
         [](PictureFile& file) {
             file.writer.references.clear();
             file.writer.AddReference("auxl", file.auxiliaryIDs[0][0], {77});
         },
         HEIC::ErrorCode::CorruptData, "Auxiliary image 2 belongs to no image of the file"},
        {"a cycle of two auxiliary images",
         [](PictureFile& file) {
             // The map names the second picture as its image and that picture names the map in
             // return. Following owners without a limit would never end, so an owner that is
             // itself auxiliary must be refused.
             file.writer.references.clear();
             file.writer.AddReference("auxl", file.auxiliaryIDs[0][0], {file.imageIDs[1]});
             file.writer.AddReference("auxl", file.imageIDs[1], {file.auxiliaryIDs[0][0]});
         },
         HEIC::ErrorCode::CorruptData, "Auxiliary image 2 belongs to another auxiliary image"},
        {"a map larger than its image",
         [](PictureFile& file) {
             // Here the link is well formed and just the sizes clash: 32x24 does not fit within
             // the 16x16 picture that now owns the map.
             file.writer.references.clear();
             file.writer.AddReference("auxl", file.auxiliaryIDs[0][0], {file.imageIDs[1]});
         },
         HEIC::ErrorCode::CorruptData, "Auxiliary image 2 of 32x24 pixels is larger than its image of 16x16"},
        {"no such item", [](PictureFile&) {}, HEIC::ErrorCode::NoSuchItem, "Bad item ID"},
    };
    ScratchDirectory scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PictureFile built = MakePictureFile({photo, Picture(16, 16, 3)});
        c.damage(built);
        const std::string input = Written(scratch, built);
        // The last case damages nothing and asks for an ID outside the file, while the others ask
        // for the map whose reference was changed.
        const unsigned int item = c.code == HEIC::ErrorCode::NoSuchItem ? 4242 : built.auxiliaryIDs[0][0];
        try
        {
            ConvertImage(input, item);
            ADD_FAILURE() << "converted";
        }
        catch (const HEIC::Error& error)
        {
            EXPECT_EQ(error.Code(), c.code);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // The images themselves still convert.
        const HEIC::File file{Path(input)};
        // Checked first, because with an empty list the loop below would pass without converting
        // anything. The list can be shorter in the cycle case, where the second picture has become
        // an auxiliary image.
        EXPECT_FALSE(file.GetTopLevelImageIDs().empty());
        for (const unsigned int image : file.GetTopLevelImageIDs())
            EXPECT_FALSE(ConvertImage(input, image).empty());
    }
}
