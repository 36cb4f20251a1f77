// Damaged input: every truncation and many corruptions of a complete file must either parse
// or throw std::runtime_error, never read out of bounds (run under the sanitizers) nor
// allocate by counts that the bytes cannot hold.
#include <gtest/gtest.h>

#include <chrono>
#include <typeinfo>

#include "ByteBuilder.hpp"

using namespace BoxmoorTest;
using namespace ISOBMFF;

namespace
{
    // A file laid out as phones write them: grid of two tiles, a thumbnail, an Exif item,
    // grid record in idat, every kind of interpreted box.
    Bytes PhoneLikeFile()
    {
        const Bytes hdlr = FullBoxOf("hdlr", 0, 0, Bytes().U32(0).FourCC("pict").U32(0).U32(0).U32(0).String(""));
        const Bytes pitm = FullBoxOf("pitm", 0, 0, Bytes().U16(1));
        Bytes infes;
        const char* types[] = {"grid", "hvc1", "hvc1", "hvc1", "Exif"};
        // Flag 1 marks the two tiles, items 2 and 3, as hidden, since they are shown as part of
        // grid item 1 and not by themselves.
        for (std::uint16_t id = 1; id <= 5; ++id)
            infes.Append(FullBoxOf("infe", 2, id == 2 || id == 3 ? 1 : 0, Bytes().U16(id).U16(0).FourCC(types[id - 1]).String("")));
        // A mime item has a content type after its name, which the other items lack. Item 6 has no
        // iloc entry, so the file also covers an item without a location.
        infes.Append(FullBoxOf("infe", 2, 0, Bytes().U16(6).U16(0).FourCC("mime").String("XMP").String("application/rdf+xml")));
        const Bytes iinf = FullBoxOf("iinf", 0, 0, Bytes().U16(6).Append(infes));
        // The first number of each reference is the item it starts from, then come the count and
        // the targets: grid 1 is built from tiles 2 and 3, while thumbnail 4 and Exif item 5 both
        // point to item 1.
        const Bytes iref = FullBoxOf("iref", 0, 0, Concat({BoxOf("dimg", Bytes().U16(1).U16(2).U16(2).U16(3)),
                                                           BoxOf("thmb", Bytes().U16(4).U16(1).U16(1)),
                                                           BoxOf("cdsc", Bytes().U16(5).U16(1).U16(1))}));
        const Bytes hvcc = BoxOf("hvcC", Bytes().U8(1).U8(1).U32(0x60000000).U32(0).U16(0).U8(90).U16(0xF000).U8(0xFC)
                                             .U8(0xFD).U8(0xF8).U8(0xF8).U16(0).U8(0x0F).U8(3)
                                             .U8(0xA0).U16(1).U16(4).U32(0x40010C01)
                                             .U8(0xA1).U16(1).U16(3).U8(0x42).U8(0x01).U8(0x01)
                                             .U8(0xA2).U16(1).U16(2).U8(0x44).U8(0x01));
        // The order matters, because ipma refers to these by position from 1: hvcC 1, tile size 2,
        // grid size 3, irot 4, the two colr boxes 5 and 6, pixi 7.
        const Bytes ipco = BoxOf("ipco", Concat({hvcc, FullBoxOf("ispe", 0, 0, Bytes().U32(512).U32(512)),
                                                 FullBoxOf("ispe", 0, 0, Bytes().U32(1024).U32(512)), BoxOf("irot", Bytes().U8(3)),
                                                 BoxOf("colr", Bytes().FourCC("prof").U32(0x0000001C).U32(0).U32(0)),
                                                 BoxOf("colr", Bytes().FourCC("nclx").U16(1).U16(13).U16(6).U8(0x80)),
                                                 FullBoxOf("pixi", 0, 0, Bytes().U8(3).U8(8).U8(8).U8(8))}));
        // Grid item 1 gets 3, 4, 5 and 7, the properties that TheSampleFileParsesWhole expects in
        // this order. Tiles and thumbnail get the decoder configuration as essential (0x81) and
        // the size of 512 by 512.
        const Bytes ipma = FullBoxOf("ipma", 0, 0, Bytes().U32(4)
                                                       .U16(1).U8(4).U8(3).U8(4).U8(5).U8(7)
                                                       .U16(2).U8(3).U8(0x81).U8(2).U8(6)
                                                       .U16(3).U8(2).U8(0x81).U8(2)
                                                       .U16(4).U8(2).U8(0x81).U8(2));
        // Rows and columns are stored minus one, so 0 and 1 mean one row of two tiles; two tiles
        // 512 wide make the 1024 by 512 that follows.
        const Bytes idat = BoxOf("idat", Bytes().U8(0).U8(0).U8(0).U8(1).U16(1024).U16(512));
        // 0x44 makes offsets and lengths four bytes wide, and 0x00 leaves out base offset and
        // extent index. Item 1 uses construction method 1, which places its data in idat: offset
        // 0, length 8, the whole grid record. Item 5 is split into two extents.
        const Bytes iloc = FullBoxOf("iloc", 1, 0, Bytes().U8(0x44).U8(0x00).U16(5)
                                                       .U16(1).U16(1).U16(0).U16(1).U32(0).U32(8)
                                                       .U16(2).U16(0).U16(0).U16(1).U32(1000).U32(20)
                                                       .U16(3).U16(0).U16(0).U16(1).U32(1020).U32(20)
                                                       .U16(4).U16(0).U16(0).U16(1).U32(1040).U32(20)
                                                       .U16(5).U16(0).U16(0).U16(2).U32(1060).U32(10).U32(1070).U32(10));
        const Bytes meta = Meta({hdlr, pitm, iinf, iref, BoxOf("iprp", Concat({ipco, ipma})), idat, iloc});
        return Concat({Ftyp("heic", {"mif1", "heic", "miaf"}), meta, BoxOf("mdat", Bytes().Append(std::vector<std::uint8_t>(100, 0x26)))});
    }

    // Parses and reports whether it threw; anything but std::runtime_error fails the test.
    bool ParsesOrThrows(const std::uint8_t* data, std::size_t size, bool skipMediaData)
    {
        Parser parser;
        if (skipMediaData)
            parser.AddOption(Parser::Options::SkipMediaData);
        try
        {
            parser.Parse(data, size);
            EXPECT_TRUE(parser.GetFile());
            return true;
        }
        catch (const std::runtime_error& error)
        {
            // The catch also takes classes derived from std::runtime_error, so the exact type is
            // checked here. Other exceptions leave the function and fail the test.
            EXPECT_EQ(typeid(error), typeid(std::runtime_error));
            EXPECT_NE(std::string(error.what()), "");
            // A failed parse must not leave a half-built file behind.
            EXPECT_FALSE(parser.GetFile());
            return false;
        }
    }
}

// The damage tests below start from this file; if it stopped parsing, they would still see
// exceptions but reach few of the box readers.
TEST(Robustness, TheSampleFileParsesWhole)
{
    const auto root = Parse(PhoneLikeFile());
    const auto iinf = MetaChild<IINF>(root, "iinf");
    ASSERT_TRUE(iinf);
    EXPECT_EQ(iinf->GetEntries().size(), 6u);
    const auto iprp = MetaChild<ContainerBox>(root, "iprp");
    const auto ipco = std::dynamic_pointer_cast<IPCO>(iprp->GetBox("ipco"));
    const auto ipma = std::dynamic_pointer_cast<IPMA>(iprp->GetBox("ipma"));
    const auto gridProperties = ipco->GetProperties(ipma->GetEntry(1));
    ASSERT_EQ(gridProperties.size(), 4u);
    EXPECT_TRUE(std::dynamic_pointer_cast<ISPE>(gridProperties[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<IROT>(gridProperties[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<COLR>(gridProperties[2]));
    EXPECT_EQ(ClassOf(gridProperties[3]), typeid(PIXI));
    EXPECT_EQ(MetaChild<ILOC>(root, "iloc")->GetItems().size(), 5u);
    EXPECT_EQ(MetaChild<Box>(root, "idat")->GetPayload().size(), 8u);
}

TEST(Robustness, EveryTruncationParsesOrThrows)
{
    const Bytes file = PhoneLikeFile();
    // ftyp is 8 bytes of header, 4 of major brand, 4 of minor version and three brands of 4, 28 in
    // all. The mdat box at the end has 8 bytes of header and 100 of data.
    const std::size_t ftypEnd = 28, metaEnd = file.Size() - (8 + 100);
    for (std::size_t size = 0; size <= file.Size(); ++size)
    {
        SCOPED_TRACE(size);
        // A copy of exactly `size` bytes, so that the sanitizers see any read past it.
        const std::vector<std::uint8_t> prefix(file.data.begin(), file.data.begin() + static_cast<std::ptrdiff_t>(size));
        // Complete are: the empty file, fewer than 8 bytes after the last whole box (stray
        // bytes), and everything from ftyp with meta on (mdat cut short, which nothing reads).
        const bool complete = size == 0 || (size >= ftypEnd && size < ftypEnd + 8) || size >= metaEnd;
        // Both directions are checked: a prefix that ends inside ftyp or meta has to fail, and is
        // not quietly accepted with fewer boxes.
        EXPECT_EQ(ParsesOrThrows(prefix.data(), prefix.size(), true), complete);
    }
}

TEST(Robustness, EveryCorruptedByteParsesOrThrows)
{
    const Bytes file = PhoneLikeFile();
    const std::uint8_t replacements[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    for (std::size_t position = 0; position < file.Size(); ++position)
        for (const std::uint8_t replacement : replacements)
        {
            std::vector<std::uint8_t> damaged = file.data;
            damaged[position] = replacement;
            SCOPED_TRACE(testing::Message() << "byte " << position << " = " << int(replacement));
            // Either result is fine, as ParsesOrThrows makes the checks itself. Odd and even
            // positions take turns with the option, so both ways of reading are covered without
            // doubling the runs.
            ParsesOrThrows(damaged.data(), damaged.size(), position % 2 == 0);
        }
}

// The bytes left after each count are few: 4 for 4294967295 iloc items, 5 for 0x40000000 ipma
// entries, 3 for 255 hvcC arrays and 4 for 65535 references.
TEST(Robustness, HugeCountsInTinyBoxesFailFast)
{
    // Each count, if trusted, would make the parser allocate gigabytes. (The iinf count is
    // not used at all: see IINF.EveryInfeChildIsAnEntryWhateverTheCountSays.)
    const Bytes boxes[] = {
        FullBoxOf("iloc", 2, 0, Bytes().U8(0).U8(0).U32(0xFFFFFFFF).U32(1)),
        BoxOf("iprp", FullBoxOf("ipma", 1, 1, Bytes().U32(0x40000000).U32(1).U8(255))),
        BoxOf("iprp", BoxOf("ipco", BoxOf("hvcC", Bytes().Append(std::vector<std::uint8_t>(22, 0)).U8(255).U8(32).U16(0xFFFF)))),
        FullBoxOf("iref", 1, 0, BoxOf("dimg", Bytes().U32(1).U16(0xFFFF).U32(2))),
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Bytes& box : boxes)
    {
        const Bytes file = Concat({Ftyp(), Meta({box})});
        EXPECT_FALSE(ParsesOrThrows(file.data.data(), file.Size(), true));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Robustness, MetaAndTopLevelBoxCountsAreBounded)
{
    // Empty free boxes: 8 bytes each, one past the limit.
    Bytes many;
    // The comparison includes the limit itself, which makes 65537 boxes, the smallest number that
    // has to be refused.
    for (std::size_t i = 0; i <= Limits::MaxChildBoxes; ++i)
        many.Append(BoxOf("free", Bytes()));
    EXPECT_NE(ErrorOf([&] { Parse(many); }).find("More than 65536 top-level boxes"), std::string::npos);
    EXPECT_NE(ErrorOf([&] { Parse(Concat({Ftyp(), Meta({many})})); }).find("more than 65536 boxes in one container"),
              std::string::npos);
}

TEST(Robustness, AMetaBoxOverTheLimitIsRefusedBeforeItIsRead)
{
    // The header claims more than the limit; the file is short, so the size check fails first.
    const Bytes claimed = Bytes().U32(1).FourCC("meta").U64(Limits::MaxMetaBoxSize + 17).U32(0);
    // The declared size is 16 bytes of long header plus a body one byte over the limit, 67108864 +
    // 17. Just 20 bytes follow ftyp, so no large buffer is needed to reach this check.
    EXPECT_EQ(ErrorOf([&] { Parse(Concat({Ftyp(), claimed})); }),
              "Box 'meta' at offset 24 declares size 67108881 but only 20 bytes remain");
    // Here the bytes really exist, so the size check passes and the limit decides. It applies to
    // the body without the 8 header bytes, hence 67108865 in the message.
    const std::size_t over = static_cast<std::size_t>(Limits::MaxMetaBoxSize) + 1;
    const Bytes big = BoxOf("meta", Bytes().Append(std::vector<std::uint8_t>(over, 0)));
    EXPECT_EQ(ErrorOf([&] { Parse(Concat({Ftyp(), big})); }),
              "Box 'meta' at offset 24 has 67108865 bytes, more than the limit of 67108864");
}

TEST(Robustness, TotalsOverManyBoxesAreBounded)
{
    // Each box alone is within its own bounds; only together do they pass a limit of the file.
    const auto manyBoxes = [](const std::string& type, std::size_t count, const Bytes& body) {
        Bytes all;
        for (std::size_t i = 0; i < count; ++i)
            all.Append(BoxOf(type, body));
        return all;
    };
    const auto error = [](const Bytes& metaChildren) { return ErrorOf([&] { Parse(Concat({Ftyp(), Meta({metaChildren})})); }); };

    Bytes ilocs;
    // 40000 locations fit the 16-bit count and the limit for one box, but two boxes make 80000,
    // past 65536.
    const std::size_t perBox = 40000;
    for (int box = 0; box < 2; ++box)
    {
        Bytes body = Bytes().U8(0).U8(0).U16(perBox);
        for (std::size_t i = 0; i < perBox; ++i)
            body.U16(i).U16(0).U16(0);
        ilocs.Append(FullBoxOf("iloc", 0, 0, body));
    }
    EXPECT_NE(error(ilocs).find("more than 65536 item locations in the file"), std::string::npos) << error(ilocs);

    Bytes ipcos;
    // Five times 60000 boxes make 300000, over the 262144 for the file, while each ipco stays
    // below the 65536 allowed in one container.
    for (int box = 0; box < 5; ++box)
        ipcos.Append(BoxOf("ipco", manyBoxes("free", 60000, Bytes())));
    EXPECT_NE(error(BoxOf("iprp", ipcos)).find("more than 262144 boxes in the file"), std::string::npos);

    Bytes units;
    units.U8(32).U16(4000);
    for (int u = 0; u < 4000; ++u)
        units.U16(0);
    const Bytes hvccBody = Bytes().Append(std::vector<std::uint8_t>(22, 0)).U8(1).Append(units);
    // 4000 units are within the 4096 of one configuration. Sixteen such boxes would give 64000
    // units and still pass; the seventeenth brings 68000, over 65536.
    const std::string nalError = error(BoxOf("iprp", BoxOf("ipco", manyBoxes("hvcC", 17, hvccBody))));
    EXPECT_NE(nalError.find("more than 65536 NAL units in the file"), std::string::npos) << nalError;
}
