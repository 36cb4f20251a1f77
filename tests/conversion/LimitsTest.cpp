// Every limit on what a file may declare, at its edge: one past it fails with a clear error
// before anything is allocated for it, and at it (or the largest real photos) passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <ISOBMFF/Limits.hpp>

#include "Tessalume/Converter.hpp"
#include "Tessalume/File.hpp"
#include "Tessalume/Limits.hpp"
#include "Tessalume/Path.hpp"
#include "support/HEICWriter.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"

using namespace TessalumeTest;
using Format = HEIC::Converter::OutputFormat;

namespace
{
    std::string ErrorOf(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "";
    }

    // A decodable one-item file to build on.
    HEICWriter OneImage(std::uint32_t& imageID)
    {
        HEICWriter writer;
        imageID = writer.AddHEVCItem(EncodeTestPattern(64, 64));
        writer.primaryItemID = imageID;
        return writer;
    }

    class Limits : public ::testing::Test
    {
    protected:
        std::string Write(const HEICWriter& writer, const std::string& name = "limit.heic")
        {
            const std::string path = directory.File(name);
            writer.Write(path);
            return path;
        }

        TemporaryDirectory directory;
    };

    TEST_F(Limits, ItemCount)
    {
        for (std::size_t count : {ISOBMFF::Limits::MaxItems, ISOBMFF::Limits::MaxItems + 1})
        {
            SCOPED_TRACE(count);
            std::uint32_t image = 0;
            HEICWriter writer = OneImage(image);
            writer.versions.iinf = 1;  // 32-bit entry count
            writer.versions.infe = 3;  // 32-bit item IDs
            writer.versions.iloc = 2;
            // Straight into the list: AddItem looks for a free ID each time.
            for (std::size_t i = 1; i < count; ++i)
            {
                ItemSpec item;
                item.id = static_cast<std::uint32_t>(image + i);
                item.type = "mime";
                item.storage = Storage::NotLocated;
                writer.items.push_back(item);
            }
            const std::string path = Write(writer);
            if (count <= ISOBMFF::Limits::MaxItems)
                EXPECT_EQ(HEIC::File(HEIC::Path(path)).GetAllItemIDs().size(), count);
            else
                EXPECT_EQ(ErrorOf([&] { HEIC::File file{HEIC::Path(path)}; }), "File is not a valid HEIC file");
        }
    }

    TEST_F(Limits, ExtentsPerItem)
    {
        for (std::size_t count : {ISOBMFF::Limits::MaxExtentsPerItem, ISOBMFF::Limits::MaxExtentsPerItem + 1})
        {
            SCOPED_TRACE(count);
            std::uint32_t image = 0;
            HEICWriter writer = OneImage(image);
            const std::uint32_t exif = writer.AddItem("Exif", ExifItemData(), Storage::NotLocated);
            LocationSpec location;
            location.itemID = exif;
            for (std::size_t i = 0; i < count; ++i)
                location.extents.push_back(ExtentSpec{0, 1, 0, image, 0});
            writer.extraLocations.push_back(location);
            const std::string path = Write(writer);
            if (count <= ISOBMFF::Limits::MaxExtentsPerItem)
            {
                HEIC::File file{HEIC::Path(path)};
                std::vector<std::uint8_t> data;
                file.GetItemData(exif, data);
                EXPECT_EQ(data.size(), count);
            }
            else
                EXPECT_EQ(ErrorOf([&] { HEIC::File file{HEIC::Path(path)}; }), "File is not a valid HEIC file");
        }
    }

    // Extents that each lie inside the file but together exceed the item data limit (by
    // covering the same bytes again and again) are refused before anything is allocated.
    TEST_F(Limits, ItemDataSize)
    {
        std::uint32_t image = 0;
        HEICWriter writer = OneImage(image);
        const std::uint64_t pieceSize = HEIC::Limits::MaxItemDataSize / ISOBMFF::Limits::MaxExtentsPerItem + 1;
        const std::uint32_t filler = writer.AddItem("mime", Bytes(pieceSize, 0x5A));
        const std::uint32_t repeated = writer.AddItem("mime", {}, Storage::NotLocated);
        LocationSpec location;
        location.itemID = repeated;
        for (std::size_t i = 0; i < ISOBMFF::Limits::MaxExtentsPerItem; ++i)
            location.extents.push_back(ExtentSpec{0, pieceSize, 0, filler, 0});
        writer.extraLocations.push_back(location);
        HEIC::File file{HEIC::Path(Write(writer))};
        std::vector<std::uint8_t> data;
        EXPECT_EQ(ErrorOf([&] { file.GetItemData(repeated, data); }), "Item data is larger than the library accepts");
        EXPECT_TRUE(data.empty());
        file.GetItemData(filler, data);  // the File goes on working
        EXPECT_EQ(data.size(), pieceSize);
    }

    TEST_F(Limits, ImageArea)
    {
        struct Case
        {
            std::uint32_t width, height;
        };
        // 65535 squared: the most a grid record with 16-bit fields can say; 23171 squared: just
        // above the limit; 4294967295 squared: the most that ispe can declare.
        for (const Case& c : {Case{65535, 65535}, Case{23171, 23171}, Case{0xFFFFFFFFu, 0xFFFFFFFFu}, Case{0xFFFFFFFFu, 1}})
        {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
            std::uint32_t image = 0;
            HEICWriter writer = OneImage(image);
            const std::uint32_t grid = writer.AddItem("grid", GridRecord(1, 1, 64, 64), Storage::ItemDataBox);
            writer.Associate(grid, writer.AddProperty(ISPEBox(c.width, c.height)));
            writer.AddReference("dimg", grid, {image});
            writer.primaryItemID = grid;
            const std::string path = Write(writer);
            for (Format format : {Format::JPEG, Format::PNG})
            {
                const std::string output = directory.File(format == Format::JPEG ? "out.jpg" : "out.png");
                EXPECT_EQ(ErrorOf([&] { HEIC::Converter().Convert(HEIC::Path(path), HEIC::Path(output), format, 90, false); }),
                          "Image size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                              " exceeds the limit of " + std::to_string(HEIC::Limits::MaxImageArea) + " pixels");
                EXPECT_FALSE(FileExists(output));
            }
        }
        // The largest phone photos fit.
        EXPECT_GE(HEIC::Limits::MaxImageArea, 12240ull * 16320);
        EXPECT_GE(HEIC::Limits::MaxImageArea, 256ull * 1000 * 1000);
    }

    // An EXIF block too large for one APP1 segment (phones exist that write 190 KB) is left out;
    // the stored orientation would then be lost, so the image is turned upright instead.
    TEST_F(Limits, EXIFSize)
    {
        for (std::size_t blockSize : {HEIC::Limits::MaxEXIFSize, HEIC::Limits::MaxEXIFSize + 1, std::size_t(190000)})
        {
            SCOPED_TRACE(blockSize);
            std::uint32_t image = 0;
            HEICWriter writer;
            image = writer.AddHEVCItem(EncodeTestPattern(64, 32));
            writer.primaryItemID = image;
            writer.Associate(image, writer.AddProperty(IROTBox(1)));
            // "Exif\0\0" (6 bytes) and the TIFF header count in the block.
            const Bytes exifItem = ExifItemData(true, Bytes(blockSize - 6 - TIFFHeaderBlock(true).size(), 0));
            writer.AddReference("cdsc", writer.AddItem("Exif", exifItem), {image});
            const std::string output = directory.File("exif.jpg");
            HEIC::Converter().Convert(HEIC::Path(Write(writer)), HEIC::Path(output), Format::JPEG, 90, true);
            const Bytes jpeg = ReadFile(output);
            const std::vector<std::uint8_t> block = ExtractEXIFBlock(ListJPEGSegments(jpeg));
            const DecodedJPEG decoded = DecodeJPEG(jpeg);
            if (blockSize <= HEIC::Limits::MaxEXIFSize)
            {
                EXPECT_EQ(block.size(), blockSize);
                EXPECT_EQ(decoded.width, 64u);  // as stored: the EXIF orientation applies
            }
            else
            {
                EXPECT_TRUE(block.empty());
                EXPECT_EQ(decoded.width, 32u);  // turned upright
                EXPECT_EQ(decoded.height, 64u);
            }
        }
    }

    TEST_F(Limits, ICCProfileSize)
    {
        for (std::size_t profileSize : {HEIC::Limits::MaxICCProfileSize, HEIC::Limits::MaxICCProfileSize + 1})
        {
            SCOPED_TRACE(profileSize);
            std::uint32_t image = 0;
            HEICWriter writer = OneImage(image);
            writer.Associate(image, writer.AddProperty(ColrICCBox(MakeICCProfile(profileSize))));
            const std::string output = directory.File("icc-" + std::to_string(profileSize) + ".jpg");
            const std::string path = Write(writer);
            const std::string message =
                ErrorOf([&] { HEIC::Converter().Convert(HEIC::Path(path), HEIC::Path(output), Format::JPEG, 90, false); });
            if (profileSize <= HEIC::Limits::MaxICCProfileSize)
            {
                EXPECT_EQ(message, "");
                EXPECT_EQ(ExtractICCProfile(ListJPEGSegments(ReadFile(output))).size(), profileSize);
            }
            else
            {
                EXPECT_EQ(message, "JPEG conversion failed");
                EXPECT_FALSE(FileExists(output));
            }
            // PNG carries no profile, so its size does not matter there.
            HEIC::Converter().Convert(HEIC::Path(path), HEIC::Path(directory.File("icc.png")), Format::PNG, 90, false);
        }
    }
}
