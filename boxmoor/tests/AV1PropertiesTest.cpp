// The AV1 image properties: av1C with its configuration OBUs, a1op, lsel and a1lx. A copy of
// one that cannot be read stays a generic box, and the file still parses.
#include <gtest/gtest.h>

#include <array>
#include <typeinfo>

#include "ByteBuilder.hpp"

using namespace BoxmoorTest;
using namespace ISOBMFF;

namespace
{
    // Wraps the property in a full file through ParseProperty, then asks for the exact class Box
    // with typeid: a dynamic_pointer_cast to Box would also accept AV1C and the other derived
    // classes. The type name still has to survive on the generic box.
    void ExpectGeneric(const Bytes& property, const std::string& type)
    {
        SCOPED_TRACE(type);
        std::shared_ptr<Box> box;
        // ErrorOf returns an empty message when nothing was thrown, so this line is what proves
        // that a bad property doesn't fail the whole parse.
        ASSERT_EQ(ErrorOf([&] { box = ParseProperty(property); }), "");
        ASSERT_TRUE(box);
        EXPECT_EQ(ClassOf(box), typeid(Box));
        EXPECT_EQ(box->GetName(), type);
    }
}

TEST(AV1C, FieldsAndSampleFormats)
{
    struct Case
    {
        const char* name;
        std::uint8_t formatByte;  // tier, high depth, twelve bit, mono, subsampling x, y, position
        unsigned bitDepth;
        unsigned chromaFormat;
    };
    // 0x4C is 0100 1100: high depth set, both subsampling bits set, hence 10 bits and chroma
    // format 1. 0x60 sets high depth and twelve bit with no subsampling, hence 12 and 3. The last
    // case sets the twelve-bit flag without high depth, which leaves the depth at 8.
    const Case cases[] = {
        {"8-bit 4:2:0", 0x0C, 8, 1},          {"10-bit 4:2:0", 0x4C, 10, 1},      {"12-bit 4:4:4", 0x60, 12, 3},
        {"8-bit monochrome", 0x1C, 8, 0},     {"10-bit 4:2:2", 0x48, 10, 2},      {"twelve-bit flag alone is 8", 0x2C, 8, 1},
    };
    const Bytes obus = Bytes().U8(0x0A).U8(0x02).U8(0x11).U8(0x22);  // a sequence header OBU of 2 bytes
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes body;
        // 0x81 is the marker bit and version 1. 0x48 splits into profile 010 (2) and level 01000
        // (8). The 0x02 fills the two low position bits that the table leaves at zero. 0x13 is the
        // delay-present bit and the value 3.
        body.U8(0x81).U8(0x48).U8(c.formatByte | 0x02).U8(0x13).Append(obus);
        const auto av1c = std::dynamic_pointer_cast<AV1C>(ParseProperty(BoxOf("av1C", body)));
        ASSERT_TRUE(av1c);
        EXPECT_EQ(av1c->GetSeqProfile(), 2u);
        EXPECT_EQ(av1c->GetSeqLevelIdx0(), 8u);
        EXPECT_EQ(av1c->GetBitDepth(), c.bitDepth);
        EXPECT_EQ(av1c->GetChromaFormat(), c.chromaFormat);
        EXPECT_EQ(av1c->GetChromaSamplePosition(), 2u);
        EXPECT_TRUE(av1c->GetInitialPresentationDelayPresent());
        EXPECT_EQ(av1c->GetInitialPresentationDelayMinusOne(), 3u);
        EXPECT_EQ(av1c->GetConfigOBUs(), obus.data);
    }
}

TEST(AV1C, NoConfigurationOBUs)
{
    // The body ends right after the four fixed bytes, which is valid and gives an empty OBU list.
    // 0x8C has its top bit set, the tier.
    const auto av1c = std::dynamic_pointer_cast<AV1C>(ParseProperty(BoxOf("av1C", Bytes().U8(0x81).U8(0).U8(0x8C).U8(0))));
    ASSERT_TRUE(av1c);
    EXPECT_TRUE(av1c->GetSeqTier0());
    EXPECT_TRUE(av1c->GetConfigOBUs().empty());
}

TEST(AV1Properties, ShortOrUnknownStayGeneric)
{
    // Each body breaks one rule. The two a1lx bodies run out in the third size: flag 0 needs three
    // 16-bit sizes and gets two, flag 1 needs three 32-bit sizes and the last has only 16 bits.
    ExpectGeneric(BoxOf("av1C", Bytes().U8(0x81).U8(0).U8(0x0C)), "av1C");          // cut short
    ExpectGeneric(BoxOf("av1C", Bytes().U8(0x01).U8(0).U8(0x0C).U8(0)), "av1C");    // no marker
    ExpectGeneric(BoxOf("av1C", Bytes().U8(0x82).U8(0).U8(0x0C).U8(0)), "av1C");    // version 2
    ExpectGeneric(BoxOf("a1op", Bytes()), "a1op");
    ExpectGeneric(BoxOf("lsel", Bytes().U8(1)), "lsel");
    ExpectGeneric(BoxOf("a1lx", Bytes().U8(0).U16(1).U16(2)), "a1lx");
    ExpectGeneric(BoxOf("a1lx", Bytes().U8(1).U32(1).U32(2).U16(3)), "a1lx");
}

TEST(AV1Properties, OperatingPointLayerAndLayerSizes)
{
    const auto a1op = std::dynamic_pointer_cast<A1OP>(ParseProperty(BoxOf("a1op", Bytes().U8(3))));
    ASSERT_TRUE(a1op);
    EXPECT_EQ(a1op->GetOperatingPoint(), 3u);

    const auto lsel = std::dynamic_pointer_cast<LSEL>(ParseProperty(BoxOf("lsel", Bytes().U16(2))));
    ASSERT_TRUE(lsel);
    EXPECT_EQ(lsel->GetLayerID(), 2u);

    struct Case
    {
        Bytes body;
        bool large;
        std::array<std::uint32_t, 3> sizes;
    };
    // The first byte picks the width of all three sizes. 70000 doesn't fit in 16 bits, so the
    // second case passes only if 32-bit fields are read.
    const Case cases[] = {
        {Bytes().U8(0).U16(100).U16(200).U16(0), false, {100, 200, 0}},
        {Bytes().U8(1).U32(70000).U32(1).U32(2), true, {70000, 1, 2}},
    };
    for (const Case& c : cases)
    {
        const auto a1lx = std::dynamic_pointer_cast<A1LX>(ParseProperty(BoxOf("a1lx", c.body)));
        ASSERT_TRUE(a1lx);
        EXPECT_EQ(a1lx->GetLargeSize(), c.large);
        EXPECT_EQ(a1lx->GetLayerSizes(), c.sizes);
    }
}
