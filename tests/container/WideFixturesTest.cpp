// The wide-mode fixtures of the test-side writer: each file holds the boxes, items,
// properties and references its builder promises, read back through the box parser.
#include <gtest/gtest.h>

#include <ISOBMFF/ISOBMFF.hpp>

#include "support/WideFixtures.hpp"

using namespace TessalumeTest;

namespace
{
    // The boxes of one file that the tests ask about, held by shared pointers so that they outlive
    // the parser in Parse. Only iref may be null here; the methods use ipco, ipma and iinf
    // unchecked.
    struct Parsed
    {
        std::shared_ptr<ISOBMFF::File> root;
        std::shared_ptr<ISOBMFF::META> meta;
        std::shared_ptr<ISOBMFF::IINF> iinf;
        std::shared_ptr<ISOBMFF::IPCO> ipco;
        std::shared_ptr<ISOBMFF::IPMA> ipma;
        std::shared_ptr<ISOBMFF::IREF> iref;

        // Looks up the item's associations in ipma and resolves them against ipco, where the
        // property boxes themselves lie. The tests rely on the result keeping the order of the
        // associations.
        std::vector<std::shared_ptr<ISOBMFF::Box>> Properties(std::uint32_t item) const
        {
            return ipco->GetProperties(ipma->GetEntry(item));
        }
        // Keeps the order of Properties, so comparing with a list of names checks order and
        // completeness at once: one extra, missing or swapped property fails.
        std::vector<std::string> PropertyNames(std::uint32_t item) const
        {
            std::vector<std::string> names;
            for (const auto& box : Properties(item))
                names.push_back(box->GetName());
            return names;
        }
        // An item that iinf doesn't know gives an empty string, so a wrong ID shows up as a failed
        // comparison and not as a null dereference.
        std::string Type(std::uint32_t item) const
        {
            const auto info = iinf->GetItemInfo(item);
            return info ? info->GetItemType() : "";
        }
        // The to-IDs of the reference of that type from the item (empty if none).
        std::vector<std::uint32_t> References(const std::string& type, std::uint32_t from) const
        {
            // The first reference box with this type and source wins; a second one for the same
            // pair would go unnoticed. A file without iref takes the same way out as one without a
            // match.
            if (iref)
                for (const auto& box : iref->GetChildBoxes())
                    if (const auto reference = std::dynamic_pointer_cast<ISOBMFF::SingleItemTypeReferenceBox>(box))
                        if (reference->GetName() == type && reference->GetFromItemID() == from)
                            return reference->GetToItemIDs();
            return {};
        }
    };

    // Builds the writer's file in memory and reads it back, so the tests see what a reader would
    // and not what the writer meant. A box that is missing or of another class becomes null
    // through the cast; meta and iprp are dereferenced on the way, so each file must have them.
    Parsed Parse(const HEICWriter& writer)
    {
        const Bytes bytes = writer.Build();
        ISOBMFF::Parser parser;
        parser.Parse(bytes.data(), bytes.size());
        Parsed parsed;
        parsed.root = parser.GetFile();
        parsed.meta = std::dynamic_pointer_cast<ISOBMFF::META>(parsed.root->GetBox("meta"));
        parsed.iinf = std::dynamic_pointer_cast<ISOBMFF::IINF>(parsed.meta->GetBox("iinf"));
        const auto iprp = std::dynamic_pointer_cast<ISOBMFF::ContainerBox>(parsed.meta->GetBox("iprp"));
        parsed.ipco = std::dynamic_pointer_cast<ISOBMFF::IPCO>(iprp->GetBox("ipco"));
        parsed.ipma = std::dynamic_pointer_cast<ISOBMFF::IPMA>(iprp->GetBox("ipma"));
        parsed.iref = std::dynamic_pointer_cast<ISOBMFF::IREF>(parsed.meta->GetBox("iref"));
        return parsed;
    }

    // T can't be deduced from the argument, so callers name the box class. The result is null when
    // no property has that class, which is why most callers assert it before use.
    template <typename T>
    std::shared_ptr<T> First(const std::vector<std::shared_ptr<ISOBMFF::Box>>& boxes)
    {
        for (const auto& box : boxes)
            if (auto typed = std::dynamic_pointer_cast<T>(box))
                return typed;
        return nullptr;
    }
}

TEST(WideFixtures, FormatsGiveTheirDepthAndChromaInHvcCAndPixi)
{
    // Here chroma is the codec's chroma format number: 0 for monochrome, 1 for 4:2:0, 2 for 4:2:2
    // and 3 for 4:4:4. Monochrome has one channel in pixi, the others three.
    struct Case
    {
        PixelFormat format;
        unsigned chroma;
        unsigned depth;
        std::size_t channels;
    };
    for (const Case c : {Case{PixelFormat::Gray, 0, 8, 1}, Case{PixelFormat::Gray12LE, 0, 12, 1},
                         Case{PixelFormat::YUV420P10LE, 1, 10, 3}, Case{PixelFormat::YUV422P10LE, 2, 10, 3},
                         Case{PixelFormat::YUV444P, 3, 8, 3}})
    {
        SCOPED_TRACE(int(c.format));
        ImageFileOptions options;
        options.format = c.format;
        options.width = 40;
        options.height = 24;
        const ImageFile file = MakeImageFile(options);
        const Parsed parsed = Parse(file.writer);
        EXPECT_EQ(parsed.Type(file.imageID), "hvc1");
        EXPECT_EQ(parsed.PropertyNames(file.imageID), (std::vector<std::string>{"hvcC", "ispe", "pixi"}));
        const auto hvcc = First<ISOBMFF::HVCC>(parsed.Properties(file.imageID));
        ASSERT_TRUE(hvcc);
        EXPECT_EQ(hvcc->GetChromaFormat(), c.chroma);
        // The box stores the depth less 8, so a 10-bit stream reads as 2 and 2 + 8 gives 10.
        EXPECT_EQ(hvcc->GetBitDepthLumaMinus8() + 8u, c.depth);
        // 3 stands for four-byte NAL unit lengths, which the fixture uses when the options don't
        // name a size.
        EXPECT_EQ(hvcc->GetLengthSizeMinusOne(), 3);
        const auto pixi = First<ISOBMFF::PIXI>(parsed.Properties(file.imageID));
        ASSERT_TRUE(pixi);
        // Parentheses choose the count-and-value constructor: 3 channels of depth 10 expect 10,
        // 10, 10.
        EXPECT_EQ(pixi->GetBitsPerChannel(), std::vector<std::uint8_t>(c.channels, static_cast<std::uint8_t>(c.depth)));
        const auto ispe = First<ISOBMFF::ISPE>(parsed.Properties(file.imageID));
        ASSERT_TRUE(ispe);
        EXPECT_EQ(ispe->GetDisplayWidth(), 40u);
        EXPECT_EQ(ispe->GetDisplayHeight(), 24u);
    }
}

TEST(WideFixtures, AlphaWithEitherURNAndSharedTransforms)
{
    for (const char* urn : {AlphaURNHEVC, AlphaURNMPEGB})
    {
        SCOPED_TRACE(urn);
        ImageFileOptions options;
        options.alpha = true;
        options.alphaURN = urn;
        // One list serves both items: the image and its alpha must each end with these three, or
        // the two planes would no longer line up after cropping, turning and mirroring.
        options.transforms = {CLAPBox(60, 1, 44, 1), IROTBox(1), IMIRBox(0)};
        const ImageFile file = MakeImageFile(options);
        EXPECT_EQ(file.imageID, 1u);
        EXPECT_EQ(file.alphaID, 2u);
        const Parsed parsed = Parse(file.writer);
        EXPECT_EQ(parsed.Type(file.alphaID), "hvc1");
        EXPECT_TRUE(parsed.iinf->GetItemInfo(file.alphaID)->IsHidden());
        // The auxl reference runs from the alpha to the image it belongs to; asked for from the
        // image, it would come back empty.
        EXPECT_EQ(parsed.References("auxl", file.alphaID), (std::vector<std::uint32_t>{file.imageID}));
        EXPECT_EQ(parsed.PropertyNames(file.imageID),
                  (std::vector<std::string>{"hvcC", "ispe", "pixi", "clap", "irot", "imir"}));
        EXPECT_EQ(parsed.PropertyNames(file.alphaID),
                  (std::vector<std::string>{"hvcC", "ispe", "pixi", "auxC", "clap", "irot", "imir"}));
        const auto auxc = First<ISOBMFF::AUXC>(parsed.Properties(file.alphaID));
        ASSERT_TRUE(auxc);
        EXPECT_EQ(auxc->GetAuxType(), urn);
        EXPECT_TRUE(auxc->IsAlpha());
        const auto hvcc = First<ISOBMFF::HVCC>(parsed.Properties(file.alphaID));
        ASSERT_TRUE(hvcc);
        // Alpha is coded as a monochrome picture, so chroma format 0 and a single 8-bit channel
        // belong together.
        EXPECT_EQ(hvcc->GetChromaFormat(), 0);
        EXPECT_EQ(First<ISOBMFF::PIXI>(parsed.Properties(file.alphaID))->GetBitsPerChannel(), (std::vector<std::uint8_t>{8}));
        // Transforms in the order given, each read as its class.
        const auto properties = parsed.Properties(file.imageID);
        // Guards the indexes below: hvcC, ispe and pixi take 0 to 2, the transforms 3 to 5.
        ASSERT_EQ(properties.size(), 6u);
        EXPECT_TRUE(std::dynamic_pointer_cast<ISOBMFF::CLAP>(properties[3]));
        EXPECT_TRUE(std::dynamic_pointer_cast<ISOBMFF::IROT>(properties[4]));
        EXPECT_TRUE(std::dynamic_pointer_cast<ISOBMFF::IMIR>(properties[5]));
    }
}

TEST(WideFixtures, NoIrefBrandsAndNALLengthSizes)
{
    // The field in hvcC holds the size less one, so these read as 0, 1 and 3; the format doesn't
    // allow three-byte lengths. A one-byte length can't describe a NAL unit above 255 bytes, so
    // the picture has to stay small.
    for (const unsigned lengthSize : {1u, 2u, 4u})
    {
        SCOPED_TRACE(lengthSize);
        ImageFileOptions options;
        options.width = 16;
        options.height = 16;
        options.lengthSize = lengthSize;
        options.iref = false;
        options.majorBrand = "heix";
        options.compatibleBrands = {"mif1", "heix"};
        options.pixi = false;
        const ImageFile file = MakeImageFile(options);
        const Parsed parsed = Parse(file.writer);
        EXPECT_FALSE(parsed.meta->GetBox("iref"));
        const auto ftyp = std::dynamic_pointer_cast<ISOBMFF::FTYP>(parsed.root->GetBox("ftyp"));
        EXPECT_EQ(ftyp->GetMajorBrand(), "heix");
        EXPECT_EQ(ftyp->GetCompatibleBrands(), (std::vector<std::string>{"mif1", "heix"}));
        EXPECT_EQ(parsed.PropertyNames(file.imageID), (std::vector<std::string>{"hvcC", "ispe"}));
        EXPECT_EQ(First<ISOBMFF::HVCC>(parsed.Properties(file.imageID))->GetLengthSizeMinusOne(), lengthSize - 1);
        // The item data is framed with lengths of that size.
        const auto& item = file.writer.Item(file.imageID);
        // Compares the writer's own item, not bytes read back from the file, with the picture
        // framed afresh at the same length size.
        EXPECT_EQ(item.data, file.picture.ItemData(lengthSize));
    }
}

TEST(WideFixtures, OverlayRecordLayersAndLayerAlpha)
{
    for (const bool wide : {false, true})
    {
        SCOPED_TRACE(wide);
        OverlayOptions options;
        options.wideFields = wide;
        options.fillRGBA = {1, 2, 3, 4};
        // The wide values need 32-bit fields: 70000 is above 32767, the largest signed 16-bit
        // offset, and the canvas width of 100000 is above 65535. The narrow 80 and 96 fit 16 bits,
        // and the -8 checks that the sign survives at both widths.
        options.layers = {OverlayLayerSpec{32, 16, 1, {-8, 4}, false}, OverlayLayerSpec{16, 16, 2, {wide ? 70000 : 80, 0}, true}};
        options.canvasWidth = wide ? 100000 : 96;
        const ImageFile file = MakeOverlayFile(options);
        const Parsed parsed = Parse(file.writer);
        EXPECT_EQ(parsed.Type(file.imageID), "iovl");
        ASSERT_EQ(file.layerIDs.size(), 2u);
        // Order matters here: the record's offsets carry no item IDs, so offset i belongs to the
        // i-th item of the dimg reference.
        EXPECT_EQ(parsed.References("dimg", file.imageID), file.layerIDs);
        for (const std::uint32_t layer : file.layerIDs)
            EXPECT_EQ(parsed.Type(layer), "hvc1");
        EXPECT_EQ(parsed.PropertyNames(file.imageID), (std::vector<std::string>{"ispe"}));
        // The second layer's alpha refers to it.
        const std::uint32_t alpha = file.layerIDs.back() + 1;
        EXPECT_EQ(parsed.References("auxl", alpha), (std::vector<std::uint32_t>{file.layerIDs[1]}));
        // The record doesn't say how many offsets it holds, so the parser has to be told the
        // number of layers.
        const auto overlay = ISOBMFF::ImageOverlay::Parse(file.writer.Item(file.imageID).data, 2);
        // Bit 0 of the flags tells a reader that sizes and offsets take 32 bits instead of 16.
        EXPECT_EQ(overlay.GetFlags(), wide ? 1 : 0);
        EXPECT_EQ(overlay.GetFillColour(), (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
        EXPECT_EQ(overlay.GetOutputWidth(), options.canvasWidth);
        // The test sets no canvas height, so 64 is what the fixture gives by itself.
        EXPECT_EQ(overlay.GetOutputHeight(), 64u);
        EXPECT_EQ(overlay.GetOffsets()[0].horizontal, -8);
        EXPECT_EQ(overlay.GetOffsets()[0].vertical, 4);
        EXPECT_EQ(overlay.GetOffsets()[1].horizontal, wide ? 70000 : 80);
    }
    // Narrow offsets are signed, so 40000 is refused although it would fit an unsigned field; cut
    // to 16 bits it would read as -25536. The canvas size is unsigned, and 70000 would turn into
    // 4464.
    EXPECT_THROW(OverlayRecord({0, 0, 0, 0}, 10, 10, {{40000, 0}}, false), std::logic_error);
    EXPECT_THROW(OverlayRecord({0, 0, 0, 0}, 70000, 10, {}, false), std::logic_error);
}

TEST(WideFixtures, AV1ItemAndDeepGrids)
{
    const ImageFile av1 = MakeAV1File(40, 30);
    const Parsed parsed = Parse(av1.writer);
    EXPECT_EQ(parsed.Type(av1.imageID), "av01");
    EXPECT_EQ(parsed.PropertyNames(av1.imageID), (std::vector<std::string>{"av1C", "ispe", "pixi"}));
    const auto ftyp = std::dynamic_pointer_cast<ISOBMFF::FTYP>(parsed.root->GetBox("ftyp"));
    EXPECT_EQ(ftyp->GetMajorBrand(), "avif");

    // Neither side is a multiple of the tile size: 100 by 60 with 64 by 32 tiles needs 2 columns
    // and 2 rows, which cover 128 by 64.
    PhoneLayoutOptions options;
    options.width = 100;
    options.height = 60;
    options.tileWidth = 64;
    options.tileHeight = 32;
    options.format = PixelFormat::YUV420P10LE;
    options.thumbnail = false;
    const PhoneLayout phone = MakePhoneLayout(options);
    const Parsed grid = Parse(phone.writer);
    EXPECT_EQ(First<ISOBMFF::HVCC>(grid.Properties(phone.tileIDs[0]))->GetBitDepthLumaMinus8(), 2);
    // The grid item has a pixi of its own, which must agree with the 10-bit depth in its tiles'
    // hvcC.
    EXPECT_EQ(First<ISOBMFF::PIXI>(grid.Properties(phone.gridID))->GetBitsPerChannel(), (std::vector<std::uint8_t>{10, 10, 10}));
    // The same options built a file just above, so this flag alone brings on the exception.
    options.reuseOneTile = false;
    EXPECT_THROW(MakePhoneLayout(options), std::logic_error);
}
