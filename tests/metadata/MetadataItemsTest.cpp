/*
 * Checks how an image's Exif and XMP items are picked out of a HEIC file by item type, content
 * type and cdsc references. A test puts two pictures and some metadata items into a HEICWriter,
 * has Open write them to a temporary directory and read them back as a HEIC::File, then compares
 * the ID found with the one AddItem returned. An ID of 0 stands for no match. The Exif lookup can
 * fall back on an item that does not refer to the image; the XMP lookup needs the reference.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/File.hpp"
#include "metadata/MetadataItems.hpp"
#include "support/EXIFWriter.hpp"
#include "support/HEICWriter.hpp"
#include "support/TestFiles.hpp"

using TessalumeTest::HEICWriter;

namespace
{
    // Encoded on the first call and shared from then on. As both images come from this one
    // picture, only their item IDs and references set them apart.
    const TessalumeTest::EncodedPicture& Picture()
    {
        static const TessalumeTest::EncodedPicture picture = TessalumeTest::EncodeTestPattern(64, 64);
        return picture;
    }

    struct Items
    {
        HEICWriter writer;
        std::uint32_t first = 0;   // the primary image
        std::uint32_t second = 0;  // another image
    };

    Items TwoImages()
    {
        Items items;
        items.first = items.writer.AddHEVCItem(Picture());
        items.second = items.writer.AddHEVCItem(Picture());
        items.writer.primaryItemID = items.first;
        return items;
    }

    // The file name is the same in each call, so the tests keep the File in a loop body or block
    // that ends before the next call. They declare the directory first, so it is destroyed after
    // the File.
    HEIC::File Open(const HEICWriter& writer, TessalumeTest::TemporaryDirectory& directory)
    {
        const std::string path = directory.File("items.heic");
        writer.Write(path);
        return HEIC::File(HEIC::Path(path));
    }

    // The payload is a stub without any RDF, so the tests rest on the content type and the
    // references alone.
    std::uint32_t AddXMP(HEICWriter& writer, const std::string& contentType)
    {
        const std::uint32_t id = writer.AddItem("mime", TessalumeTest::Bytes{'<', 'x', '/', '>'});
        writer.Item(id).contentType = contentType;
        return id;
    }
}

TEST(MetadataItems, TheExifItemThatDescribesTheImageWins)
{
    TessalumeTest::TemporaryDirectory directory;
    struct Case
    {
        const char* what;
        // Exif items in item order, each with the image it describes (0: none, 1: first, 2: second).
        std::vector<int> describes;
        int chosen;  // index into describes, -1 for none
    };
    const Case cases[] = {
        {"one per image, the primary's first", {1, 2}, 0},
        {"one per image, the primary's last", {2, 1}, 1},
        {"none refers to the image: the last", {0, 0}, 1},
        {"only others refer: the last", {2, 2}, 1},
        {"two describe it: the later of them", {1, 0, 1}, 2},
        {"one describes it, a later one nothing", {1, 0}, 0},
        {"no Exif item", {}, -1},
    };
    for (const Case& c : cases)
    {
        Items items = TwoImages();
        std::vector<std::uint32_t> ids;
        for (const int describes : c.describes)
        {
            ids.push_back(items.writer.AddItem("Exif", TessalumeTest::EXIFItemData()));
            if (describes != 0)
                items.writer.AddReference("cdsc", ids.back(), {describes == 1 ? items.first : items.second});
        }
        const HEIC::File file = Open(items.writer, directory);
        // Turns the index into an item ID: {2, 1} with chosen 1 expects ids[1], and -1 expects 0
        // without indexing ids.
        EXPECT_EQ(HEIC::Metadata::FindEXIFItem(file, items.first), c.chosen < 0 ? 0u : ids[c.chosen]) << c.what;
    }
}

TEST(MetadataItems, ACdscReferenceToSeveralImagesCountsForEach)
{
    TessalumeTest::TemporaryDirectory directory;
    Items items = TwoImages();
    const std::uint32_t shared = items.writer.AddItem("Exif", TessalumeTest::EXIFItemData());
    items.writer.AddItem("Exif", TessalumeTest::EXIFItemData());
    // The later Exif item has no reference, so a lookup that went by position alone would return
    // that one instead of shared.
    items.writer.AddReference("cdsc", shared, {items.second, items.first});
    const HEIC::File file = Open(items.writer, directory);
    EXPECT_EQ(HEIC::Metadata::FindEXIFItem(file, items.first), shared);
    EXPECT_EQ(HEIC::Metadata::FindEXIFItem(file, items.second), shared);
    EXPECT_EQ(HEIC::Metadata::ReferringItems(file, items.first, "cdsc"), std::vector<unsigned int>{shared});
    EXPECT_TRUE(HEIC::Metadata::ReferringItems(file, items.first, "thmb").empty());
}

TEST(MetadataItems, XMPIsTheRDFMimeItemThatDescribesTheImage)
{
    TessalumeTest::TemporaryDirectory directory;
    {
        Items items = TwoImages();
        const std::uint32_t other = AddXMP(items.writer, "application/rdf+xml");
        const std::uint32_t own = AddXMP(items.writer, "application/rdf+xml");
        items.writer.AddReference("cdsc", other, {items.second});
        items.writer.AddReference("cdsc", own, {items.first});
        const HEIC::File file = Open(items.writer, directory);
        // The items lie in the order other, own, so simply taking the first or the last would fail
        // one of these two checks.
        EXPECT_EQ(HEIC::Metadata::FindXMPItem(file, items.first), own);
        EXPECT_EQ(HEIC::Metadata::FindXMPItem(file, items.second), other);
    }
    {
        // Without a reference, or of another content type, a mime item is not the image's XMP.
        Items items = TwoImages();
        // An Exif item in this position would be taken as a fallback; XMP without a reference is
        // not.
        AddXMP(items.writer, "application/rdf+xml");
        const std::uint32_t text = AddXMP(items.writer, "text/plain");
        items.writer.AddReference("cdsc", text, {items.first});
        const std::uint32_t exif = items.writer.AddItem("Exif", TessalumeTest::EXIFItemData());
        items.writer.AddReference("cdsc", exif, {items.first});
        const HEIC::File file = Open(items.writer, directory);
        EXPECT_EQ(HEIC::Metadata::FindXMPItem(file, items.first), 0u);
    }
}
