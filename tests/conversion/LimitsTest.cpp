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
#include "Tessalume/Options.hpp"
#include "Tessalume/Path.hpp"
#include "support/HEICWriter.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"
#include "support/WideFixtures.hpp"

using namespace TessalumeTest;
using Format = HEIC::Converter::OutputFormat;

namespace
{
    // Turns an outcome into a string that can be compared: the message of a runtime_error, or an
    // empty string when the action succeeds. Comparing with a message therefore also fails when
    // nothing was thrown. Exceptions of other types pass through and fail the test.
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
        // The item's ID goes back through the parameter so that callers can attach properties and
        // references; the writer itself is returned for further changes before it is written.
        HEICWriter writer;
        imageID = writer.AddHEVCItem(EncodeTestPattern(64, 64));
        writer.primaryItemID = imageID;
        return writer;
    }

    // GoogleTest makes a new fixture object for each test, so tests share no files.
    class Limits : public ::testing::Test
    {
    protected:
        // The default name is the same each time, so a later call in one test replaces the earlier
        // file. Tests that need several inputs at once pass their own names.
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
        // The limit itself must pass and one more must fail, which pins the comparison to the
        // exact value.
        for (std::size_t count : {ISOBMFF::Limits::MaxItems, ISOBMFF::Limits::MaxItems + 1})
        {
            SCOPED_TRACE(count);
            std::uint32_t image = 0;
            HEICWriter writer = OneImage(image);
            writer.versions.iinf = 1;  // 32-bit entry count
            writer.versions.infe = 3;  // 32-bit item IDs
            // Version 2 widens the item count and IDs of iloc to 32 bits as well. With 16-bit
            // fields a count above 65535 could not be written, and the test would no longer be
            // about the limit.
            writer.versions.iloc = 2;
            // Straight into the list: AddItem looks for a free ID each time.
            for (std::size_t i = 1; i < count; ++i)
            {
                ItemSpec item;
                item.id = static_cast<std::uint32_t>(image + i);
                item.type = "mime";
                // The extra items have no data and no location, so the number of items is what
                // grows and the file stays small.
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
            // Written without a location of its own, since the one with the many extents is added
            // by hand below.
            const std::uint32_t exif = writer.AddItem("Exif", ExifItemData(), Storage::NotLocated);
            LocationSpec location;
            location.itemID = exif;
            // Each extent is one byte of the image item's data, so the item's length equals the
            // number of extents and the size check below shows that none was dropped.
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
        // Rounding the quotient down and adding one makes the full set of extents exceed the limit
        // by a little. With a limit of 1000 and 64 extents the piece is 15 + 1 = 16, and 64 * 16 =
        // 1024.
        const std::uint64_t pieceSize = HEIC::Limits::MaxItemDataSize / ISOBMFF::Limits::MaxExtentsPerItem + 1;
        // The one piece that is really stored; the repeated item points at it again and again, so
        // the file holds pieceSize bytes while declaring more than the limit.
        const std::uint32_t filler = writer.AddItem("mime", Bytes(pieceSize, 0x5A));
        const std::uint32_t repeated = writer.AddItem("mime", {}, Storage::NotLocated);
        LocationSpec location;
        location.itemID = repeated;
        for (std::size_t i = 0; i < ISOBMFF::Limits::MaxExtentsPerItem; ++i)
            location.extents.push_back(ExtentSpec{0, pieceSize, 0, filler, 0});
        writer.extraLocations.push_back(location);
        // Opening succeeds because the number of extents is exactly at its own limit; the total
        // size is refused when the data is asked for.
        HEIC::File file{HEIC::Path(Write(writer))};
        std::vector<std::uint8_t> data;
        EXPECT_EQ(ErrorOf([&] { file.GetItemData(repeated, data); }), "Item data is larger than the library accepts");
        // The output vector must be untouched by the refused call.
        EXPECT_TRUE(data.empty());
        file.GetItemData(filler, data);  // the File goes on working
        EXPECT_EQ(data.size(), pieceSize);
    }

    // The size is declared by ispe alone while the coded tile stays 64x64, so a refusal can rest
    // on nothing but the declaration.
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
            // The limit is 536870912 pixels: 23170 squared is 536848900 and would fit, 23171
            // squared is 536895241 and does not. 4294967295 squared still fits 64 bits but would
            // wrap to 1 in 32, so the area has to be computed wide. The last case is over the
            // limit with a height of just 1.
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
            std::uint32_t image = 0;
            HEICWriter writer = OneImage(image);
            // The grid record says 64x64, unlike ispe; the message expected below carries the
            // numbers from ispe.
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
                // The refusal must come before the output file is created, or an empty file would
                // be left behind.
                EXPECT_FALSE(FileExists(output));
            }
        }
        // The largest phone photos fit.
        EXPECT_GE(HEIC::Limits::MaxImageArea, 12240ull * 16320);
        // Keeps the limit from being lowered below 256 megapixels, above the 199756800 pixels of
        // the line before.
        EXPECT_GE(HEIC::Limits::MaxImageArea, 256ull * 1000 * 1000);
    }

    // An EXIF block too large for one APP1 segment (phones exist that write 190 KB) is left out;
    // the stored orientation would then be lost, so the image is turned upright instead.
    TEST_F(Limits, EXIFSize)
    {
        // The largest block that is kept, the first that is not, and a size that real phones
        // produce.
        for (std::size_t blockSize : {HEIC::Limits::MaxEXIFSize, HEIC::Limits::MaxEXIFSize + 1, std::size_t(190000)})
        {
            SCOPED_TRACE(blockSize);
            std::uint32_t image = 0;
            HEICWriter writer;
            // Twice as wide as high, so that a quarter turn shows in the decoded width: 64 as
            // stored, 32 when turned.
            image = writer.AddHEVCItem(EncodeTestPattern(64, 32));
            writer.primaryItemID = image;
            writer.Associate(image, writer.AddProperty(IROTBox(1)));
            // "Exif\0\0" (6 bytes) and the TIFF header count in the block.
            const Bytes exifItem = ExifItemData(true, Bytes(blockSize - 6 - TIFFHeaderBlock(true).size(), 0));
            // The cdsc reference runs from the Exif item to the image it describes; it ties the
            // block to this picture.
            writer.AddReference("cdsc", writer.AddItem("Exif", exifItem), {image});
            const std::string output = directory.File("exif.jpg");
            // The last argument asks for the EXIF to be kept; without it the block would be
            // missing at any size.
            HEIC::Converter().Convert(HEIC::Path(Write(writer)), HEIC::Path(output), Format::JPEG, 90, true);
            const Bytes jpeg = ReadFile(output);
            const std::vector<std::uint8_t> block = ExtractEXIFBlock(ListJPEGSegments(jpeg));
            const DecodedJPEG decoded = DecodeJPEG(jpeg);
            if (blockSize <= HEIC::Limits::MaxEXIFSize)
            {
                EXPECT_EQ(block.size(), blockSize);
                // The pixels are left unturned because the kept block tells a viewer how to turn
                // them. Turning them too would rotate the picture twice.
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
            // The name carries the size, so the file written by the passing case cannot be
            // mistaken for output of the refused one.
            const std::string output = directory.File("icc-" + std::to_string(profileSize) + ".jpg");
            const std::string path = Write(writer);
            const std::string message =
                ErrorOf([&] { HEIC::Converter().Convert(HEIC::Path(path), HEIC::Path(output), Format::JPEG, 90, false); });
            if (profileSize <= HEIC::Limits::MaxICCProfileSize)
            {
                // An empty message is ErrorOf's sign that the conversion went through.
                EXPECT_EQ(message, "");
                EXPECT_EQ(ExtractICCProfile(ListJPEGSegments(ReadFile(output))).size(), profileSize);
            }
            else
            {
                // Too large a profile fails the whole JPEG, unlike an EXIF block, which is left
                // out while the conversion goes on.
                EXPECT_EQ(message, "JPEG conversion failed");
                EXPECT_FALSE(FileExists(output));
            }
            // PNG carries no profile, so its size does not matter there.
            HEIC::Converter().Convert(HEIC::Path(path), HEIC::Path(directory.File("icc.png")), Format::PNG, 90, false);
        }
    }

    // A grid of rows x columns cells that all name one tile item of tileSide pixels square.
    HEICWriter RepeatedTileGrid(std::uint32_t width, std::uint32_t height, unsigned rows, unsigned columns, unsigned tileSide)
    {
        // The tile is encoded and stored once and its ID is listed rows * columns times in the
        // dimg reference, so the declared picture can be huge while the file stays tiny. The
        // product is formed in size_t so that it cannot wrap in unsigned.
        HEICWriter writer;
        const std::uint32_t tile = writer.AddHEVCItem(EncodeTestPattern(tileSide, tileSide));
        const std::uint32_t grid = writer.AddItem("grid", GridRecord(rows, columns, width, height), Storage::ItemDataBox);
        writer.Associate(grid, writer.AddProperty(ISPEBox(width, height)));
        writer.AddReference("dimg", grid, std::vector<std::uint32_t>(std::size_t(rows) * columns, tile));
        writer.primaryItemID = grid;
        return writer;
    }

    // Compares field by field. A limit added to LimitSettings has to be added here by hand, or a
    // copy that loses it would still count as equal.
    bool SameLimits(const HEIC::LimitSettings& a, const HEIC::LimitSettings& b)
    {
        return a.maxImageArea == b.maxImageArea && a.maxItemDataSize == b.maxItemDataSize && a.tileStreamAllowance == b.tileStreamAllowance &&
               a.tileStreamExpansion == b.tileStreamExpansion && a.maxICCProfileSize == b.maxICCProfileSize &&
               a.maxOverlayLayers == b.maxOverlayLayers && a.maxEXIFSize == b.maxEXIFSize && a.maxConversionMemory == b.maxConversionMemory &&
               a.overlayLayerAreaAllowance == b.overlayLayerAreaAllowance && a.overlayLayerAreaFactor == b.overlayLayerAreaFactor;
    }

    // The settable limits start at the fixed ones, and every Converter and File starts there.
    TEST_F(Limits, DefaultSettingsAreTheFixedLimits)
    {
        // Each field is compared with its constant first; the comparisons with a new Converter and
        // a new File can then use SameLimits alone.
        const HEIC::LimitSettings defaults;
        EXPECT_EQ(defaults.maxImageArea, HEIC::Limits::MaxImageArea);
        EXPECT_EQ(defaults.maxItemDataSize, HEIC::Limits::MaxItemDataSize);
        EXPECT_EQ(defaults.tileStreamAllowance, HEIC::Limits::TileStreamAllowance);
        EXPECT_EQ(defaults.tileStreamExpansion, HEIC::Limits::TileStreamExpansion);
        EXPECT_EQ(defaults.maxICCProfileSize, HEIC::Limits::MaxICCProfileSize);
        EXPECT_EQ(defaults.maxOverlayLayers, HEIC::Limits::MaxOverlayLayers);
        EXPECT_EQ(defaults.maxEXIFSize, HEIC::Limits::MaxEXIFSize);
        EXPECT_EQ(defaults.maxConversionMemory, HEIC::Limits::MaxConversionMemory);
        EXPECT_EQ(defaults.overlayLayerAreaAllowance, HEIC::Limits::OverlayLayerAreaAllowance);
        EXPECT_EQ(defaults.overlayLayerAreaFactor, HEIC::Limits::OverlayLayerAreaFactor);
        EXPECT_TRUE(SameLimits(HEIC::Converter().GetLimits(), defaults));
        std::uint32_t image = 0;
        EXPECT_TRUE(SameLimits(HEIC::File(HEIC::Path(Write(OneImage(image)))).GetOptions().limits, defaults));
    }

    // Covers copy construction and copy assignment apart, as either could lose the settings on its
    // own.
    TEST_F(Limits, ConverterCopiesCarryTheirLimits)
    {
        HEIC::LimitSettings lowered;
        lowered.maxImageArea = 1000;
        lowered.maxConversionMemory = 1 << 20;
        HEIC::Converter converter;
        converter.SetLimits(lowered);
        const HEIC::Converter copy(converter);
        HEIC::Converter assigned;
        assigned = converter;
        // The casts give the three pointers one type. The address of copy is already a pointer to
        // const, the other two are not, and a braced list of mixed types cannot be deduced in a
        // range-based for.
        for (const HEIC::Converter* each : {static_cast<const HEIC::Converter*>(&converter), &copy, static_cast<const HEIC::Converter*>(&assigned)})
            EXPECT_TRUE(SameLimits(each->GetLimits(), lowered));
        // The copy converts under them.
        std::uint32_t image = 0;
        const std::string path = Write(OneImage(image));
        // 64 * 64 is 4096 pixels, above the lowered 1000, so the message shows that the copied
        // limit is applied and not just stored.
        EXPECT_EQ(ErrorOf([&] { copy.Convert(HEIC::Path(path), HEIC::Path(directory.File("copy.jpg")), Format::JPEG, 90, false); }),
                  "Image size 64x64 exceeds the limit of 1000 pixels");
    }

    // Each settable limit, lowered just below what a small fixture needs, refuses it with its
    // message and writes nothing; at the defaults the same fixture converts.
    TEST_F(Limits, EachLimitLoweredRefusesWithItsMessage)
    {
        std::uint32_t image = 0;
        const std::string plain = Write(OneImage(image), "plain.heic");
        // Two 64x64 tiles for a 64x100 image: more tile pixels than image pixels.
        const std::string grid = Write(RepeatedTileGrid(64, 100, 2, 1, 64), "grid.heic");
        HEICWriter withICC = OneImage(image);
        withICC.Associate(image, withICC.AddProperty(ColrICCBox(MakeICCProfile(1000))));
        const std::string icc = Write(withICC, "icc.heic");
        const std::string overlay = Write(MakeOverlayFile().writer, "overlay.heic");
        // Size and estimate are taken at run time, so the cases below follow changes in the
        // encoder or the estimator. The estimate is made for PNG with a default Converter, which
        // matches the settings of the memory case; other settings would give another number than
        // its message expects.
        const std::uint64_t plainSize = ReadFile(plain).size();
        const std::uint64_t plainMemory = HEIC::Converter().EstimateMemory(HEIC::Path(plain), Format::PNG);

        struct Case
        {
            const char* name;
            std::string input;
            Format format;
            bool wide;
            // Changes a fresh set of defaults, so that a case differs from them in its own limit
            // and nothing else.
            std::function<void(HEIC::LimitSettings&)> lower;
            std::string message;
        };
        // The tile area case sets the limit to the 6400 pixels of the image, which therefore
        // passes the image check; the two tiles cover 2 * 4096 = 8192 and are what gets refused.
        // The image area and ICC cases sit one below what their input needs: 4095 for 4096 pixels,
        // 999 for 1000 bytes.
        const std::vector<Case> cases = {
            {"image area", plain, Format::JPEG, false, [](HEIC::LimitSettings& l) { l.maxImageArea = 64 * 64 - 1; },
             "Image size 64x64 exceeds the limit of 4095 pixels"},
            {"image area, wide", plain, Format::PNG, true, [](HEIC::LimitSettings& l) { l.maxImageArea = 64 * 64 - 1; },
             "Image size 64x64 exceeds the limit of 4095 pixels"},
            {"tile area", grid, Format::PNG, false, [](HEIC::LimitSettings& l) { l.maxImageArea = 64 * 100; },
             "Image tiles exceed the limit of 6400 pixels"},
            {"tile streams", plain, Format::JPEG, false,
             [](HEIC::LimitSettings& l) {
                 // With both at zero there is no room for tile data at all, so even this small
                 // picture is refused.
                 l.tileStreamAllowance = 0;
                 l.tileStreamExpansion = 0;
             },
             "HEVC tiles are larger than the library accepts"},
            {"tile streams by the file", plain, Format::PNG, false,
             [&](HEIC::LimitSettings& l) {
                 // With the expansion at zero, half the file's size is what remains for the tiles.
                 // This relies on the coded picture taking up more than half of the file.
                 l.tileStreamAllowance = plainSize / 2;
                 l.tileStreamExpansion = 0;
             },
             "HEVC tiles are larger than the library accepts"},
            {"item data bounds the tile streams", plain, Format::JPEG, true, [&](HEIC::LimitSettings& l) { l.maxItemDataSize = plainSize / 2; },
             "HEVC tiles are larger than the library accepts"},
            {"ICC profile", icc, Format::JPEG, false, [](HEIC::LimitSettings& l) { l.maxICCProfileSize = 999; }, "JPEG conversion failed"},
            {"overlay layers", overlay, Format::PNG, true, [](HEIC::LimitSettings& l) { l.maxOverlayLayers = 1; },
             "Overlay of 2 layers exceeds the limit of 1"},
            // Layers of 32x32 and 48x32 on a canvas of 96x64.
            {"overlay layers' area", overlay, Format::JPEG, true,
             [](HEIC::LimitSettings& l) {
                 // A factor of 0 leaves the allowance as the whole bound, as the message shows.
                 // The layers add up to 32 * 32 + 48 * 32 = 1024 + 1536 = 2560, one pixel more
                 // than allowed.
                 l.overlayLayerAreaAllowance = 2559;
                 l.overlayLayerAreaFactor = 0;
             },
             "Overlay layers of 2560 pixels exceed the limit of 2559 pixels"},
            {"memory", plain, Format::PNG, false, [&](HEIC::LimitSettings& l) { l.maxConversionMemory = plainMemory - 1; },
             "Estimated memory of " + std::to_string(plainMemory) + " bytes exceeds the limit of " + std::to_string(plainMemory - 1) +
                 " bytes"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::string output = directory.File(c.format == Format::JPEG ? "out.jpg" : "out.png");
            HEIC::Converter converter;
            converter.SetWideMode(c.wide);
            // Converting at the defaults first proves the input good, so the failure below can be
            // put down to the lowered limit.
            converter.Convert(HEIC::Path(c.input), HEIC::Path(output), c.format, 90, false);
            EXPECT_TRUE(FileExists(output));
            // Must go before the second run, or the check that nothing was written would find this
            // file.
            std::remove(output.c_str());

            HEIC::LimitSettings lowered;
            c.lower(lowered);
            // The same Converter is used again, so the new limits must also take effect after a
            // conversion has already been made.
            converter.SetLimits(lowered);
            EXPECT_EQ(ErrorOf([&] { converter.Convert(HEIC::Path(c.input), HEIC::Path(output), c.format, 90, false); }), c.message);
            EXPECT_FALSE(FileExists(output));
        }
    }

    // The item data limit of the File a conversion opens, on any item's data.
    TEST_F(Limits, LoweredItemDataSizeOfAFile)
    {
        std::uint32_t image = 0;
        HEICWriter writer = OneImage(image);
        const std::uint32_t exif = writer.AddItem("Exif", ExifItemData(true, Bytes(1000, 0)));
        writer.AddReference("cdsc", exif, {image});
        const std::string path = Write(writer);
        HEIC::FileOptions options;
        std::vector<std::uint8_t> data;
        // A first read at the default limit measures the item; that size then serves as the limit
        // that just passes, and one byte less as the one that fails.
        HEIC::File(HEIC::Path(path), options).GetItemData(exif, data);
        const std::size_t size = data.size();
        options.limits.maxItemDataSize = size;
        HEIC::File(HEIC::Path(path), options).GetItemData(exif, data);
        EXPECT_EQ(data.size(), size);
        options.limits.maxItemDataSize = size - 1;
        // The options are given when a File is opened, so the lowered limit needs a new File.
        const HEIC::File lowered(HEIC::Path(path), options);
        EXPECT_EQ(ErrorOf([&] { lowered.GetItemData(exif, data); }), "Item data is larger than the library accepts");
    }

    // A lowered EXIF bound leaves keepEXIF's block out of the JPEG, as one too large for a
    // segment is, and the picture is turned upright instead.
    TEST_F(Limits, LoweredEXIFSizeLeavesTheBlockOut)
    {
        HEICWriter writer;
        // As in EXIFSize, the picture is not square, so the decoded width tells whether it was
        // turned.
        const std::uint32_t image = writer.AddHEVCItem(EncodeTestPattern(64, 32));
        writer.primaryItemID = image;
        writer.Associate(image, writer.AddProperty(IROTBox(1)));
        const Bytes exifItem = ExifItemData(true, Bytes(1000, 0));
        writer.AddReference("cdsc", writer.AddItem("Exif", exifItem), {image});
        const std::string path = Write(writer);
        const std::size_t blockSize = exifItem.size() - 4;  // without the TIFF header offset field
        // The block passes at exactly its own size and is left out one byte below it.
        for (std::uint64_t limit : {std::uint64_t(blockSize), std::uint64_t(blockSize - 1)})
        {
            SCOPED_TRACE(limit);
            HEIC::LimitSettings limits;
            limits.maxEXIFSize = limit;
            HEIC::Converter converter;
            converter.SetLimits(limits);
            const std::string output = directory.File("exif.jpg");
            converter.Convert(HEIC::Path(path), HEIC::Path(output), Format::JPEG, 90, true);
            const Bytes jpeg = ReadFile(output);
            const std::vector<std::uint8_t> block = ExtractEXIFBlock(ListJPEGSegments(jpeg));
            // Block and width have to change together: a block kept with turned pixels, or dropped
            // with unturned ones, would show the picture the wrong way round.
            EXPECT_EQ(block.size(), limit == blockSize ? blockSize : 0u);
            EXPECT_EQ(DecodeJPEG(jpeg).width, limit == blockSize ? 64u : 32u);
        }
    }

    // A few kilobytes that declare 16384x32768 pixels (exactly the default area limit) from one
    // tile repeated 2048 times: the defaults let it through at a cost of gigabytes, a memory
    // bound refuses it at once from the declared sizes, writing nothing.
    TEST_F(Limits, MemoryBoundRefusesAHugeDeclaredGridOfOneTile)
    {
        // 32 columns of 512 make the width of 16384, 64 rows of 512 the height of 32768, so the
        // tiles cover the picture exactly.
        const std::string path = Write(RepeatedTileGrid(16384, 32768, 64, 32, 512), "huge.heic");
        EXPECT_LT(ReadFile(path).size(), 64u * 1024);
        // At exactly the area limit the size check lets the picture through, which leaves the
        // memory bound to refuse it. If the default area limit changes, the grid has to change
        // with it.
        ASSERT_EQ(16384ull * 32768, HEIC::Limits::MaxImageArea);
        for (Format format : {Format::JPEG, Format::PNG})
            for (bool wide : {false, true})
            {
                SCOPED_TRACE(std::string(format == Format::JPEG ? "JPEG" : "PNG") + (wide ? ", wide" : ""));
                HEIC::Converter converter;
                converter.SetWideMode(wide);
                converter.SetDecodingThreads(4);
                // Asked of the same Converter, after mode and threads are set, because both enter
                // the plan; the refusal must then quote this very number.
                const std::uint64_t estimate = converter.EstimateMemory(HEIC::Path(path), format);
                // At least the 8-bit RGB canvas.
                EXPECT_GE(estimate, 16384ull * 32768 * 3);
                // The canvas alone takes 16384 * 32768 * 3 = 1610612736 bytes, above the bound of
                // 1073741824, so the refusal holds for both formats and modes whatever else the
                // estimate adds.
                HEIC::LimitSettings limits;
                limits.maxConversionMemory = 1ull << 30;
                converter.SetLimits(limits);
                const std::string output = directory.File(format == Format::JPEG ? "huge.jpg" : "huge.png");
                EXPECT_EQ(ErrorOf([&] { converter.Convert(HEIC::Path(path), HEIC::Path(output), format, 90, false); }),
                          "Estimated memory of " + std::to_string(estimate) + " bytes exceeds the limit of 1073741824 bytes");
                // No output file may be left in any of the four combinations; none of them gets as
                // far as writing one.
                EXPECT_FALSE(FileExists(output));
            }
    }

    // The estimate grows with what the conversion holds: PNG above JPEG, threads, the wide
    // mode's deep and alpha pixels; a thumbnail's is its own image's.
    TEST_F(Limits, MemoryEstimateFollowsThePlan)
    {
        std::uint32_t image = 0;
        const std::string plain = Write(OneImage(image), "plain.heic");
        // Ten bits and an alpha plane are what a PNG can keep and a JPEG cannot, which sets the
        // two estimates for this file apart.
        ImageFileOptions deepOptions;
        deepOptions.format = PixelFormat::YUV420P10LE;
        deepOptions.alpha = true;
        const std::string deep = Write(MakeImageFile(deepOptions).writer, "deep.heic");
        HEIC::Converter converter;
        const std::uint64_t jpeg = converter.EstimateMemory(HEIC::Path(plain), Format::JPEG);
        const std::uint64_t png = converter.EstimateMemory(HEIC::Path(plain), Format::PNG);
        EXPECT_LT(jpeg, png);
        converter.SetDecodingThreads(4);
        EXPECT_LT(png, converter.EstimateMemory(HEIC::Path(plain), Format::PNG));
        // Back to one thread before the next comparison: png was estimated with the default count,
        // and four threads would raise the new value above it.
        converter.SetDecodingThreads(1);
        converter.SetWideMode(true);
        EXPECT_EQ(converter.EstimateMemory(HEIC::Path(plain), Format::PNG), png);  // the strict pipeline's, in either mode
        EXPECT_GT(converter.EstimateMemory(HEIC::Path(deep), Format::PNG), converter.EstimateMemory(HEIC::Path(deep), Format::JPEG));
        // The estimate has to open the file, so a missing one gives the same message as an invalid
        // one.
        EXPECT_EQ(ErrorOf([&] { converter.EstimateMemory(HEIC::Path(directory.File("missing.heic")), Format::JPEG); }),
                  "File is not a valid HEIC file");
        // The last argument asks for the thumbnail's estimate; this file has no thumbnail, and no
        // fallback is set yet.
        EXPECT_EQ(ErrorOf([&] { converter.EstimateMemory(HEIC::Path(plain), Format::JPEG, true); }), "Bad item ID");
        converter.SetThumbnailFallback(16);
        // With the fallback the thumbnail is made from the main picture, which has to be decoded
        // in full, so the two estimates are equal.
        EXPECT_EQ(converter.EstimateMemory(HEIC::Path(plain), Format::JPEG, true), converter.EstimateMemory(HEIC::Path(plain), Format::JPEG));
    }
}
