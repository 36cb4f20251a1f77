// The table of output formats: every format it lists is complete (names, an extension, an
// encoder that says which layouts it takes), and the lookups of the tool and the binding find
// exactly the table's formats.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "encoding/Encoders.hpp"
#include "encoding/Formats.hpp"

using HEIC::Converter;
using HEIC::FormatDescription;

TEST(OutputFormats, EveryFormatOfTheTableIsComplete)
{
    std::set<int> ids;
    for (const FormatDescription* format : HEIC::OutputFormats::Descriptions())
    {
        SCOPED_TRACE(format->name);
        EXPECT_TRUE(ids.insert(static_cast<int>(format->id)).second) << "one id, one format";
        EXPECT_NE(std::string(format->name), "");
        EXPECT_NE(std::string(format->title), "");
        ASSERT_NE(format->extensions[0], nullptr);
        EXPECT_EQ(&HEIC::DescribeFormat(format->id), format);
        EXPECT_TRUE(HEIC::IsKnownFormat(static_cast<int>(format->id)));
        EXPECT_EQ(HEIC::FindFormat(format->name), format);
        for (const char* extension : format->extensions)
            if (extension != nullptr)
            {
                EXPECT_EQ(HEIC::FormatOfExtension(extension), format) << extension;
                EXPECT_EQ(HEIC::FindFormat(extension), format) << extension;
            }
        EXPECT_GT(format->encodedBytesPerCanvasByte[1], 0u);
        // Both writers of a format (with and without a compression level) exist and take
        // 8-bit RGB, which every conversion can give them.
        for (int level : {Converter::DocumentedPNG, 6})
        {
            HEIC::EncodingRequest request;
            request.compressionLevel = level;
            const auto encoder = HEIC::MakeEncoder(format->id, request);
            ASSERT_NE(encoder, nullptr);
            EXPECT_TRUE(encoder->Takes(HEIC::ImageLayout::Interleaved(HEIC::ColourModel::RGB)));
            EXPECT_EQ(std::string(encoder->ProgressText()), std::string(" - Converting bitmap image to ") + format->title);
        }
        // Only a level that is read can be left unused for a documented writer; a bound on
        // the size refuses what passes it and nothing within.
        if (format->documentedWriter != nullptr)
        {
            EXPECT_TRUE(format->readsCompressionLevel);
        }
        if (format->maxSide != 0)
        {
            EXPECT_NO_THROW(HEIC::CheckFormatHolds(*format, HEIC::ImageSize{format->maxSide, format->maxSide}));
            EXPECT_THROW(HEIC::CheckFormatHolds(*format, HEIC::ImageSize{format->maxSide + 1, 1}), HEIC::Error);
        }
        // A format that keeps the stored EXIF block has a place for one.
        if (format->metadata.storedEXIF)
        {
            EXPECT_GT(format->metadata.maxEXIFBlock, 0u);
        }
    }
}

TEST(OutputFormats, LookupsFindTheTablesFormatsInAnyCase)
{
    struct Case
    {
        const char* text;
        const char* byName;       // FindFormat: a name or an extension
        const char* byExtension;  // FormatOfExtension
    };
    const Case cases[] = {
        {"jpeg", "jpeg", "jpeg"}, {"JPG", "jpeg", "jpeg"}, {"Jpeg", "jpeg", "jpeg"}, {"png", "png", "png"}, {"PNG", "png", "png"},
        {"tif", "tiff", "tiff"},  {"TIFF", "tiff", "tiff"}, {"Tif", "tiff", "tiff"},    {"webp", "webp", "webp"}, {"WEBP", "webp", "webp"},
        {"tiffx", nullptr, nullptr}, {"wep", nullptr, nullptr},
        {"", nullptr, nullptr},   {"jp", nullptr, nullptr}, {"jpgx", nullptr, nullptr}, {".png", nullptr, nullptr}, {"gif", nullptr, nullptr},
    };
    const auto name = [](const FormatDescription* format) { return format == nullptr ? std::string("none") : std::string(format->name); };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(name(HEIC::FindFormat(c.text)), c.byName == nullptr ? "none" : c.byName);
        EXPECT_EQ(name(HEIC::FormatOfExtension(c.text)), c.byExtension == nullptr ? "none" : c.byExtension);
    }
}

TEST(OutputFormats, AValueOfNoFormatHasNoNameNoEncoderAndNoMetadata)
{
    for (int id : {-1, 4, 7, 1 << 30})
    {
        SCOPED_TRACE(id);
        const auto format = static_cast<Converter::OutputFormat>(id);
        EXPECT_FALSE(HEIC::IsKnownFormat(id));
        EXPECT_EQ(HEIC::ExtensionOf(format), "");
        EXPECT_EQ(HEIC::MakeEncoder(format, HEIC::EncodingRequest()), nullptr);
        EXPECT_FALSE(HEIC::FormatTakes(format, HEIC::EncodingRequest(), HEIC::ImageLayout::Interleaved(HEIC::ColourModel::RGB)));
        const FormatDescription& description = HEIC::DescribeFormat(format);
        EXPECT_EQ(std::string(description.name), "");
        EXPECT_FALSE(description.metadata.documentedICCProfile);
        EXPECT_FALSE(description.metadata.storedEXIF);
        EXPECT_EQ(description.encodedBytesPerCanvasByte[0], 0u);
    }
}

TEST(OutputFormats, PhrasesNameTheFormatsThatHaveAProperty)
{
    const auto every = [](const FormatDescription&) { return true; };
    const auto none = [](const FormatDescription&) { return false; };
    const auto quality = [](const FormatDescription& format) { return format.readsQuality; };
    const auto name = [](const FormatDescription& format) { return std::string(format.name); };
    const auto title = [](const FormatDescription& format) { return std::string(format.title); };
    EXPECT_EQ(HEIC::ListFormats(every, name), "jpeg, png, tiff or webp");
    EXPECT_EQ(HEIC::ListFormats(quality, title), "JPEG or WebP");
    EXPECT_EQ(HEIC::ListFormats(none, title), "");
}

TEST(OutputFormats, EachFormatCarriesWhatItsFilesHavePlacesFor)
{
    const HEIC::MetadataCapacity& jpeg = HEIC::DescribeFormat(Converter::OutputFormat::JPEG).metadata;
    const HEIC::MetadataCapacity& png = HEIC::DescribeFormat(Converter::OutputFormat::PNG).metadata;
    // JPEG: APP1 segments of 64 KB, which the limits may lower; PNG: chunks, which they do not.
    EXPECT_EQ(jpeg.EXIFBound(HEIC::Limits::MaxEXIFSize), 65533u);
    EXPECT_EQ(jpeg.EXIFBound(1000), 1000u);
    EXPECT_EQ(jpeg.EXIFBound(1u << 30), 65533u);
    EXPECT_EQ(png.EXIFBound(1000), png.maxEXIFBlock);
    EXPECT_GT(png.maxXMPPacket, jpeg.maxXMPPacket);
    EXPECT_TRUE(jpeg.documentedICCProfile && jpeg.storedEXIF && !jpeg.exifNeedsTIFF);
    EXPECT_TRUE(!png.documentedICCProfile && !png.storedEXIF && png.exifNeedsTIFF);
}
