// ipma in every version and index width, ipco's property lookup, and the properties hvcC,
// ispe, irot and colr.
#include <gtest/gtest.h>

#include <typeinfo>

#include "ByteBuilder.hpp"

using namespace BoxmoorTest;
using namespace ISOBMFF;

namespace
{
    // Puts ipma inside iprp, where the association box belongs, and fetches it back by type. A
    // missing iprp and a child that is not an IPMA both give null, so one ASSERT_TRUE covers both.
    std::shared_ptr<IPMA> ParseIPMA(const Bytes& ipma)
    {
        const auto iprp = ParseMetaChild<ContainerBox>(BoxOf("iprp", ipma), "iprp");
        return iprp ? std::dynamic_pointer_cast<IPMA>(iprp->GetBox("ipma")) : nullptr;
    }

    // The expected offsets follow from this layout: ftyp takes 24 bytes and the meta header with
    // version and flags 12, so the child starts at 36. A box inside iprp is then at 44, and one
    // inside iprp and ipco at 52.
    std::string FileError(const Bytes& metaChild)
    {
        return ErrorOf([&] { Parse(Concat({Ftyp(), Meta({metaChild})})); });
    }

    // The fixed part takes 22 bytes, the array count sits at position 22 and the arrays start at
    // 23. The count is written as given and not derived from arrayBytes, so a test can announce
    // more arrays than it supplies.
    Bytes Hvcc(std::uint8_t arrays, const Bytes& arrayBytes)
    {
        Bytes body;
        // Reserved bits are set to ones, so a getter without its mask gives a wrong number: the
        // segmentation field would read 0xFABC instead of 0x0ABC.
        body.U8(1)                    // configuration version
            .U8(0x80 | 0x20 | 0x02)   // profile space 2, tier 1, profile 2 (Main 10)
            .U32(0x60000000)          // profile compatibility
            .U32(0xB0000000).U16(0x0001)  // constraint indicator flags (48 bits)
            .U8(93)                   // level
            .U16(0xF000 | 0x0ABC)     // reserved, min spatial segmentation
            .U8(0xFC | 0x01)          // reserved, parallelism type
            .U8(0xFC | 0x01)          // reserved, chroma format 4:2:0
            .U8(0xF8 | 0x02)          // reserved, luma bit depth - 8
            .U8(0xF8 | 0x02)          // reserved, chroma bit depth - 8
            .U16(0x1234)              // average frame rate
            .U8(0x40 | 0x08 | 0x04 | 0x03)  // constant rate 1, 1 temporal layer, nested, length size 4
            .U8(arrays)
            .Append(arrayBytes);
        return BoxOf("hvcC", body);
    }
}

TEST(IPMA, EveryVersionAndIndexWidth)
{
    struct Case
    {
        std::uint8_t version;
        std::uint32_t flags;
    };
    for (const Case c : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}})
    {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " flags " << c.flags);
        const std::size_t idSize = c.version == 0 ? 2 : 4;
        const bool wide = c.flags & 1;
        // 0xFFFF is the largest ID that two bytes hold; 0x10000 has its one set bit above them, so
        // reading too few bytes in version 1 would lose it.
        const std::uint32_t bigID = c.version == 0 ? 0xFFFF : 0x10000u;
        // All index bits are set, 15 in the wide form and 7 in the narrow one, so a mask that
        // drops one of them is noticed.
        const std::uint16_t bigIndex = wide ? 0x7FFF : 0x7F;
        // The essential flag takes the top bit and the index the rest: an essential index 1 is
        // 0x8001 when wide and 0x81 when narrow.
        const auto association = [&](Bytes& b, bool essential, std::uint16_t index) {
            if (wide)
                b.U16((essential ? 0x8000 : 0) | index);
            else
                b.U8((essential ? 0x80 : 0) | index);
        };
        // Item 1 has three associations, the big ID none, and then item 1 comes again. The
        // repeated item must stay an entry of its own in file order, and the empty one must not
        // disturb the reading of the next.
        Bytes body;
        body.U32(3);
        body.Field(1, idSize).U8(3);
        association(body, true, 1);
        association(body, false, bigIndex);
        // Index 0 names no property, but the parsed entry keeps it as stored; it is GetProperties
        // that leaves it out.
        association(body, true, 0);
        body.Field(bigID, idSize).U8(0);
        body.Field(1, idSize).U8(1);
        association(body, false, 2);

        const auto ipma = ParseIPMA(FullBoxOf("ipma", c.version, c.flags, body));
        ASSERT_TRUE(ipma);
        const auto entries = ipma->GetEntries();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0]->GetItemID(), 1u);
        const auto associations = entries[0]->GetAssociations();
        ASSERT_EQ(associations.size(), 3u);
        EXPECT_TRUE(associations[0].essential);
        EXPECT_EQ(associations[0].propertyIndex, 1);
        EXPECT_FALSE(associations[1].essential);
        EXPECT_EQ(associations[1].propertyIndex, bigIndex);
        EXPECT_TRUE(associations[2].essential);
        EXPECT_EQ(associations[2].propertyIndex, 0);
        EXPECT_EQ(entries[1]->GetItemID(), bigID);
        EXPECT_TRUE(entries[1]->GetAssociations().empty());
        EXPECT_EQ(ipma->GetEntry(1), entries[0]);  // the first entry of that item
        EXPECT_EQ(ipma->GetEntry(bigID), entries[1]);
        EXPECT_FALSE(ipma->GetEntry(2));
    }
}

TEST(IPMA, MalformedBoxesAreRejected)
{
    struct Case
    {
        const char* name;
        Bytes ipma;
        const char* message;
    };
    // A count of 65536 is within the limit and fails on the bytes instead: 3 for each entry (a
    // two-byte ID and a count byte) make 196608. 4294967295 fails on the limit first. In the last
    // case flag bit 0 makes an association two bytes wide, so two need 4 while 3 are left.
    const Case cases[] = {
        {"version 2", FullBoxOf("ipma", 2, 0, Bytes().U32(0)), "Malformed 'ipma' box at offset 44: version 2 is not supported"},
        {"entry count past the box", FullBoxOf("ipma", 0, 0, Bytes().U32(0x10000).U16(1).U8(0)),
         "Malformed 'ipma' box at offset 44: 65536 association entries need at least 196608 bytes, but only 3 remain"},
        {"entry count over the limit", FullBoxOf("ipma", 0, 0, Bytes().U32(0xFFFFFFFF)),
         "Malformed 'ipma' box at offset 44: 4294967295 association entries exceed the limit of 65536"},
        {"associations past the box", FullBoxOf("ipma", 0, 1, Bytes().U32(1).U16(1).U8(2).U16(0x8001).U8(0)),
         "Malformed 'ipma' box at offset 44: 2 associations of one item need at least 4 bytes, but only 3 remain"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileError(BoxOf("iprp", c.ipma)), c.message);
    }
}

TEST(IPCO, PropertiesFollowTheEntryAndSkipIndicesThatNameNothing)
{
    const Bytes ipco = BoxOf("ipco", Concat({FullBoxOf("ispe", 0, 0, Bytes().U32(64).U32(48)), BoxOf("irot", Bytes().U8(1)),
                                             FullBoxOf("ispe", 0, 0, Bytes().U32(8).U32(8))}));
    // The association bytes name index 3 (0x83 has the essential bit set), 0, 2, 4 and 3 again.
    // Indices count from 1 and ipco has three children, so 0 and 4 drop out and children[2],
    // children[1], children[2] remain, with order and repetition kept.
    const Bytes ipma = FullBoxOf("ipma", 0, 0, Bytes().U32(1).U16(7).U8(5).U8(0x83).U8(0).U8(2).U8(4).U8(0x83));
    const auto iprp = ParseMetaChild<ContainerBox>(BoxOf("iprp", Concat({ipco, ipma})), "iprp");
    ASSERT_TRUE(iprp);
    const auto properties = std::dynamic_pointer_cast<IPCO>(iprp->GetBox("ipco"));
    const auto entry = std::dynamic_pointer_cast<IPMA>(iprp->GetBox("ipma"))->GetEntry(7);
    ASSERT_TRUE(properties && entry);
    const auto children = properties->GetChildBoxes();
    const auto found = properties->GetProperties(entry);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], children[2]);
    EXPECT_EQ(found[1], children[1]);
    EXPECT_EQ(found[2], children[2]);
    // GetEntry gives null for an item without an entry, so its result can be passed on here
    // unchecked.
    EXPECT_TRUE(properties->GetProperties(nullptr).empty());
}

TEST(HVCC, EveryFieldAndEveryArray)
{
    // The top bit of an array's first byte is its completeness, and each unit is preceded by a
    // 16-bit length. The arrays cover a plain unit, a unit of length 0 after another one, and an
    // array without units.
    const Bytes arrays = Bytes()
                             .U8(0x80 | 32).U16(1).U16(3).U8(0x40).U8(0x01).U8(0x0C)
                             .U8(33).U16(2).U16(2).U8(0x42).U8(0x01).U16(0)
                             .U8(0x80 | 34).U16(0)
                             .U8(39).U16(1).U16(1).U8(0x4E);
    const auto hvcc = std::dynamic_pointer_cast<HVCC>(ParseProperty(Hvcc(4, arrays)));
    ASSERT_TRUE(hvcc);
    EXPECT_EQ(hvcc->GetConfigurationVersion(), 1);
    EXPECT_EQ(hvcc->GetGeneralProfileSpace(), 2);
    EXPECT_TRUE(hvcc->GetGeneralTierFlag());
    EXPECT_EQ(hvcc->GetGeneralProfileIDC(), 2);
    EXPECT_EQ(hvcc->GetGeneralProfileCompatibilityFlags(), 0x60000000u);
    EXPECT_EQ(hvcc->GetGeneralConstraintIndicatorFlags(), 0xB00000000001ull);
    EXPECT_EQ(hvcc->GetGeneralLevelIDC(), 93);
    EXPECT_EQ(hvcc->GetMinSpatialSegmentationIDC(), 0x0ABC);
    EXPECT_EQ(hvcc->GetParallelismType(), 1);
    EXPECT_EQ(hvcc->GetChromaFormat(), 1);
    EXPECT_EQ(hvcc->GetBitDepthLumaMinus8(), 2);
    EXPECT_EQ(hvcc->GetBitDepthChromaMinus8(), 2);
    EXPECT_EQ(hvcc->GetAvgFrameRate(), 0x1234);
    // This value and the next three share one byte, 0x4F: bits 01 are the constant rate, 001 the
    // layers, 1 nested and 11 the length size minus one.
    EXPECT_EQ(hvcc->GetConstantFrameRate(), 1);
    EXPECT_EQ(hvcc->GetNumTemporalLayers(), 1);
    EXPECT_TRUE(hvcc->GetTemporalIdNested());
    EXPECT_EQ(hvcc->GetLengthSizeMinusOne(), 3);

    const auto parsed = hvcc->GetArrays();
    ASSERT_EQ(parsed.size(), 4u);
    EXPECT_TRUE(parsed[0]->GetArrayCompleteness());
    EXPECT_EQ(parsed[0]->GetNALUnitType(), 32);
    ASSERT_EQ(parsed[0]->GetNALUnits().size(), 1u);
    EXPECT_EQ(parsed[0]->GetNALUnits()[0]->GetData(), (std::vector<std::uint8_t>{0x40, 0x01, 0x0C}));
    EXPECT_FALSE(parsed[1]->GetArrayCompleteness());
    EXPECT_EQ(parsed[1]->GetNALUnitType(), 33);
    ASSERT_EQ(parsed[1]->GetNALUnits().size(), 2u);
    EXPECT_EQ(parsed[1]->GetNALUnits()[0]->GetData(), (std::vector<std::uint8_t>{0x42, 0x01}));
    EXPECT_TRUE(parsed[1]->GetNALUnits()[1]->GetData().empty());
    EXPECT_EQ(parsed[2]->GetNALUnitType(), 34);
    EXPECT_TRUE(parsed[2]->GetNALUnits().empty());
    EXPECT_EQ(parsed[3]->GetNALUnitType(), 39);
    EXPECT_EQ(parsed[3]->GetNALUnits()[0]->GetData(), (std::vector<std::uint8_t>{0x4E}));
}

TEST(HVCC, MalformedConfigurationsAreRejected)
{
    const auto error = [](const Bytes& hvcc) { return FileError(BoxOf("iprp", BoxOf("ipco", hvcc))); };
    struct Case
    {
        const char* name;
        Bytes hvcc;
        const char* message;
    };
    // Positions count from the start of the box body. The short record has 1 + 1 + 4 = 6 bytes, so
    // the next read fails at 6. An array needs at least 3 bytes (type and unit count) and a unit 2
    // (its length), which gives the 600 and the 2000. The last unit's data starts at 28: 22 fixed
    // bytes, the array count, 3 bytes of array header and 2 of length.
    const Case cases[] = {
        {"record cut short", BoxOf("hvcC", Bytes().U8(1).U8(1).U32(0)),
         "Malformed 'hvcC' box at offset 52: Cannot read 4 bytes at position 6: only 0 remain"},
        {"array count past the box", Hvcc(200, Bytes().U8(32).U16(0)),
         "Malformed 'hvcC' box at offset 52: 200 parameter set arrays need at least 600 bytes, but only 3 remain"},
        {"unit count past the box", Hvcc(1, Bytes().U8(32).U16(1000).U16(0)),
         "Malformed 'hvcC' box at offset 52: 1000 NAL units need at least 2000 bytes, but only 2 remain"},
        {"unit past the box", Hvcc(1, Bytes().U8(32).U16(1).U16(50).U8(0x40)),
         "Malformed 'hvcC' box at offset 52: Cannot read 50 bytes at position 28: only 1 remain"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error(c.hvcc), c.message);
    }
}

// Three arrays of 2000 units make 6000 in total, while each alone stays under 4096, so a bound
// applied per array would let them through.
TEST(HVCC, UnitsOfAllArraysAreBoundedTogether)
{
    Bytes arrays;
    const std::size_t perArray = 2000;
    for (int a = 0; a < 3; ++a)
    {
        arrays.U8(32).U16(perArray);
        // Units of length 0 still take two bytes each, so the counts agree with the bytes present
        // and the total is the one thing left to refuse.
        for (std::size_t u = 0; u < perArray; ++u)
            arrays.U16(0);
    }
    const std::string error = FileError(BoxOf("iprp", BoxOf("ipco", Hvcc(3, arrays))));
    EXPECT_NE(error.find("more than 4096 NAL units in one configuration"), std::string::npos) << error;
}

TEST(ISPE, WidthAndHeightOfVersionZero)
{
    const auto ispe = std::dynamic_pointer_cast<ISPE>(ParseProperty(FullBoxOf("ispe", 0, 0, Bytes().U32(4032).U32(0xFFFFFFFF))));
    ASSERT_TRUE(ispe);
    EXPECT_EQ(ispe->GetDisplayWidth(), 4032u);
    EXPECT_EQ(ispe->GetDisplayHeight(), 0xFFFFFFFFu);
    // A version of unknown layout is not guessed at: it stays a generic box.
    const auto other = ParseProperty(FullBoxOf("ispe", 1, 0, Bytes().U32(1).U32(1)));
    // The exact type is compared, since a cast to a base class would succeed for a derived one
    // too.
    EXPECT_EQ(ClassOf(other), typeid(Box));
    // Position 8 is 4 bytes of version and flags plus 4 of width: in a full box, positions include
    // the version field.
    EXPECT_EQ(FileError(BoxOf("iprp", BoxOf("ipco", FullBoxOf("ispe", 0, 0, Bytes().U32(1))))),
              "Malformed 'ispe' box at offset 52: Cannot read 4 bytes at position 8: only 0 remain");
}

TEST(IROT, AngleIsTheLowTwoBits)
{
    // 0xFD is 11111101 in bits, so the angle is 1; the set upper bits are ignored and are no
    // error.
    for (const std::uint8_t stored : {0x00, 0x01, 0x02, 0x03, 0xFD})
    {
        const auto irot = std::dynamic_pointer_cast<IROT>(ParseProperty(BoxOf("irot", Bytes().U8(stored))));
        ASSERT_TRUE(irot);
        EXPECT_EQ(irot->GetAngle(), stored & 3);
    }
    EXPECT_EQ(FileError(BoxOf("iprp", BoxOf("ipco", BoxOf("irot", Bytes())))),
              "Malformed 'irot' box at offset 52: Cannot read 1 bytes at position 0: only 0 remain");
}

TEST(COLR, EveryColourType)
{
    const std::vector<std::uint8_t> profile = {0, 0, 2, 0x1C, 'a', 'p', 'p', 'l'};
    struct Case
    {
        const char* type;
        Bytes rest;
        std::vector<std::uint8_t> icc;
        std::uint16_t primaries, transfer, matrix;
        bool fullRange;
    };
    // Fields that a colour type does not carry read as zero, false or empty. In the last nclx byte
    // just the top bit counts: 0x80 means full range, 0x7F does not. A prof box without data gives
    // an empty profile, and the unknown type abcd keeps its name while its four bytes appear in no
    // field.
    const Case cases[] = {
        {"nclx", Bytes().U16(1).U16(13).U16(6).U8(0x80), {}, 1, 13, 6, true},
        {"nclx", Bytes().U16(9).U16(16).U16(9).U8(0x7F), {}, 9, 16, 9, false},
        {"prof", Bytes().Append(profile), profile, 0, 0, 0, false},
        {"rICC", Bytes().Append(profile), profile, 0, 0, 0, false},
        {"prof", Bytes(), {}, 0, 0, 0, false},
        {"abcd", Bytes().U32(7), {}, 0, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        const auto colr = std::dynamic_pointer_cast<COLR>(ParseProperty(BoxOf("colr", Bytes().FourCC(c.type).Append(c.rest))));
        ASSERT_TRUE(colr);
        EXPECT_EQ(colr->GetColourType(), c.type);
        EXPECT_EQ(colr->GetICCProfile(), c.icc);
        EXPECT_EQ(colr->GetColourPrimaries(), c.primaries);
        EXPECT_EQ(colr->GetTransferCharacteristics(), c.transfer);
        EXPECT_EQ(colr->GetMatrixCoefficients(), c.matrix);
        EXPECT_EQ(colr->GetFullRangeFlag(), c.fullRange);
    }
    EXPECT_EQ(FileError(BoxOf("iprp", BoxOf("ipco", BoxOf("colr", Bytes().FourCC("nclx").U16(1))))),
              "Malformed 'colr' box at offset 52: Cannot read 2 bytes at position 6: only 0 remain");
}
