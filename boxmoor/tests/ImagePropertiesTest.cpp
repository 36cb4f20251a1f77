// The properties of the wider image model: clap, imir, pixi and auxC, and the auxiliary-image
// reference. A copy of one that cannot be read stays a generic box, and the file still parses.
#include <gtest/gtest.h>

#include <typeinfo>

#include "ByteBuilder.hpp"

using namespace BoxmoorTest;
using namespace ISOBMFF;

namespace
{
    // Four fractions of 32-bit fields, numerator first: width, height, horizontal and vertical
    // offset, 32 bytes together. Negative offsets are passed as their two's complement bits.
    Bytes ClapBody(std::uint32_t wN, std::uint32_t wD, std::uint32_t hN, std::uint32_t hD, std::uint32_t xN,
                   std::uint32_t xD, std::uint32_t yN, std::uint32_t yD)
    {
        return Bytes().U32(wN).U32(wD).U32(hN).U32(hD).U32(xN).U32(xD).U32(yN).U32(yD);
    }

    // The property is parsed as a generic box: of class Box itself, with its body kept.
    void ExpectGeneric(const Bytes& property, const std::string& type)
    {
        SCOPED_TRACE(type);
        // Declared outside the lambda so that the box is still there once ErrorOf has returned.
        std::shared_ptr<Box> box;
        // An empty text means that nothing was thrown. A failed assertion here leaves this helper
        // alone; the calling test goes on.
        ASSERT_EQ(ErrorOf([&] { box = ParseProperty(property); }), "");
        ASSERT_TRUE(box);
        // The exact class is compared, since a cast to Box would also succeed for a parsed CLAP or
        // PIXI.
        EXPECT_EQ(ClassOf(box), typeid(Box));
        EXPECT_EQ(box->GetName(), type);
        // The 8 bytes are the size and type of the box header. For a full box the version and
        // flags count as payload here: a pixi with a body of 3 bytes is 15 bytes long and keeps 7.
        EXPECT_EQ(box->GetPayload().size() + 8, property.Size());
    }
}

TEST(CLAP, FractionsWithSignedOffsets)
{
    // The height is 923/2, or 461.5, so a fraction must not be reduced to a whole number. The
    // offsets are -1/2 and the lowest 32-bit value over 1.
    const auto clap = std::dynamic_pointer_cast<CLAP>(
        ParseProperty(BoxOf("clap", ClapBody(451, 1, 923, 2, 0xFFFFFFFF, 2, 0x80000000u, 1))));
    ASSERT_TRUE(clap);
    EXPECT_EQ(clap->GetWidthN(), 451u);
    EXPECT_EQ(clap->GetWidthD(), 1u);
    EXPECT_EQ(clap->GetHeightN(), 923u);
    EXPECT_EQ(clap->GetHeightD(), 2u);
    // The offset numerators are signed: 0xFFFFFFFF reads as -1, not 4294967295. The denominators
    // are unsigned.
    EXPECT_EQ(clap->GetHorizontalOffsetN(), -1);
    EXPECT_EQ(clap->GetHorizontalOffsetD(), 2u);
    EXPECT_EQ(clap->GetVerticalOffsetN(), INT32_MIN);
    EXPECT_EQ(clap->GetVerticalOffsetD(), 1u);
    // A property that was understood keeps its body as well: eight fields of four bytes.
    EXPECT_EQ(clap->GetPayload().size(), 32u);
}

TEST(CLAP, ShortBodiesAndZeroDenominatorsStayGeneric)
{
    // Three of the eight fields, so the body ends inside the height.
    ExpectGeneric(BoxOf("clap", Bytes().U32(1).U32(1).U32(1)), "clap");
    ExpectGeneric(BoxOf("clap", Bytes()), "clap");
    // Each of the four denominators in turn.
    for (int zero = 0; zero < 4; ++zero)
    {
        SCOPED_TRACE(zero);
        // One denominator is 0 in each round and the other three are 1. For the offsets this makes
        // 0/0, which is refused although the numerator is zero too.
        ExpectGeneric(BoxOf("clap", ClapBody(10, zero == 0 ? 0 : 1, 10, zero == 1 ? 0 : 1, 0, zero == 2 ? 0 : 1, 0,
                                             zero == 3 ? 0 : 1)),
                      "clap");
    }
}

TEST(IMIR, AxisIsTheLowBit)
{
    struct Case
    {
        std::uint8_t stored;
        std::uint8_t axis;
    };
    // 0xFE and 0xFF have the seven upper bits set. Those must not reach the axis, or 0xFE would
    // give 254 in place of 0.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{0xFE, 0}, Case{0xFF, 1}})
    {
        SCOPED_TRACE(int(c.stored));
        const auto imir = std::dynamic_pointer_cast<IMIR>(ParseProperty(BoxOf("imir", Bytes().U8(c.stored))));
        ASSERT_TRUE(imir);
        EXPECT_EQ(imir->GetAxis(), c.axis);
    }
    // Without its one byte there is no axis to read, and the box must not pass as axis 0.
    ExpectGeneric(BoxOf("imir", Bytes()), "imir");
}

TEST(PIXI, BitsOfEveryChannel)
{
    struct Case
    {
        std::vector<std::uint8_t> bits;
    };
    // Case{{8}} is one channel of eight bits, not a list of eight zeros, because a vector takes
    // braces as its elements. The last case has no channels: a count of 0 is valid and gives a
    // PIXI with an empty list.
    for (const Case& c : {Case{{8}}, Case{{10, 10, 10}}, Case{{12, 8, 8}}, Case{{}}})
    {
        Bytes body;
        // One count byte, then one byte for each channel: three channels of 10 bits are 3, 10, 10,
        // 10.
        body.U8(c.bits.size()).Append(c.bits);
        const auto pixi = std::dynamic_pointer_cast<PIXI>(ParseProperty(FullBoxOf("pixi", 0, 0, body)));
        ASSERT_TRUE(pixi);
        EXPECT_EQ(pixi->GetBitsPerChannel(), c.bits);
    }
    // More channels declared than the box holds; no count at all; a later version.
    ExpectGeneric(FullBoxOf("pixi", 0, 0, Bytes().U8(3).U8(8).U8(8)), "pixi");
    ExpectGeneric(FullBoxOf("pixi", 0, 0, Bytes()), "pixi");
    // A plain box with a single body byte, too short even for the four bytes of version and flags.
    ExpectGeneric(BoxOf("pixi", Bytes().U8(0)), "pixi");
    // The body would be valid in version 0, so the version alone makes this one generic.
    ExpectGeneric(FullBoxOf("pixi", 1, 0, Bytes().U8(1).U8(8)), "pixi");
}

TEST(AUXC, TypeSubtypeAndTheAlphaURNs)
{
    struct Case
    {
        std::string type;
        std::vector<std::uint8_t> subtype;
        bool alpha;
    };
    // Alpha depends on the whole URN, compared with case: another last digit, another last word or
    // capital letters are not alpha. A subtype does not change the answer, and an empty type is
    // still read as an AUXC.
    for (const Case& c : {Case{"urn:mpeg:hevc:2015:auxid:1", {}, true},
                          Case{"urn:mpeg:mpegB:cicp:systems:auxiliary:alpha", {0x01, 0x02}, true},
                          Case{"urn:mpeg:hevc:2015:auxid:2", {}, false},
                          Case{"urn:mpeg:mpegB:cicp:systems:auxiliary:depth", {7}, false},
                          Case{"URN:MPEG:HEVC:2015:AUXID:1", {}, false}, Case{"", {}, false}})
    {
        SCOPED_TRACE(c.type);
        Bytes body;
        // FourCC writes the text without a terminator, here for a text of more than four
        // characters. The zero byte ends the type, and what follows it up to the end of the box is
        // the subtype.
        body.FourCC(c.type).U8(0).Append(c.subtype);
        const auto auxc = std::dynamic_pointer_cast<AUXC>(ParseProperty(FullBoxOf("auxC", 0, 0, body)));
        ASSERT_TRUE(auxc);
        EXPECT_EQ(auxc->GetAuxType(), c.type);
        EXPECT_EQ(auxc->GetAuxSubtype(), c.subtype);
        EXPECT_EQ(auxc->IsAlpha(), c.alpha);
    }
    // A URN without its NUL reaches to the end of the box, with no subtype.
    const auto open = std::dynamic_pointer_cast<AUXC>(
        ParseProperty(FullBoxOf("auxC", 0, 0, Bytes().FourCC("urn:mpeg:hevc:2015:auxid:1"))));
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->IsAlpha());
    EXPECT_TRUE(open->GetAuxSubtype().empty());
    // The same alpha URN in version 1: an unknown version is not read for its type.
    ExpectGeneric(FullBoxOf("auxC", 1, 0, Bytes().String("urn:mpeg:hevc:2015:auxid:1")), "auxC");
    ExpectGeneric(BoxOf("auxC", Bytes().U8(0)), "auxC");
}

TEST(AuxiliaryReference, AuxlAndPremAreGenericReferencesFromTheAuxiliaryImage)
{
    // Each reference holds the item it comes from, a count and the items it points to. In auxl
    // that is item 7 with 2 targets, 1 and 4. Version 0 of iref makes the IDs 16-bit.
    const auto iref = ParseMetaChild<IREF>(
        FullBoxOf("iref", 0, 0, Concat({BoxOf("auxl", Bytes().U16(7).U16(2).U16(1).U16(4)), BoxOf("prem", Bytes().U16(1).U16(1).U16(7))})),
        "iref");
    ASSERT_TRUE(iref);
    const auto children = iref->GetChildBoxes();
    ASSERT_EQ(children.size(), 2u);
    const auto auxl = std::dynamic_pointer_cast<SingleItemTypeReferenceBox>(children[0]);
    ASSERT_TRUE(auxl);
    // The exact class, because auxl has no class of its own and a cast would also let a derived
    // one pass.
    EXPECT_EQ(ClassOf(children[0]), typeid(SingleItemTypeReferenceBox));
    EXPECT_EQ(auxl->GetName(), "auxl");
    EXPECT_EQ(auxl->GetFromItemID(), 7u);
    EXPECT_EQ(auxl->GetToItemIDs(), (std::vector<std::uint32_t>{1, 4}));
    const auto prem = std::dynamic_pointer_cast<SingleItemTypeReferenceBox>(children[1]);
    ASSERT_TRUE(prem);
    EXPECT_EQ(prem->GetName(), "prem");
    EXPECT_EQ(prem->GetToItemIDs(), (std::vector<std::uint32_t>{7}));
}

// Associations name a property by its position in ipco, so a box that was dropped or moved would
// attach the wrong property to an item.
TEST(ImageProperties, SitAmongTheOthersInIpcoOrder)
{
    // The bodies are valid, so a generic box in any place means that the class for that type was
    // not used.
    const Bytes properties = Concat({BoxOf("clap", ClapBody(2, 1, 2, 1, 0, 1, 0, 1)), BoxOf("irot", Bytes().U8(1)),
                                     BoxOf("imir", Bytes().U8(1)), FullBoxOf("pixi", 0, 0, Bytes().U8(1).U8(10)),
                                     FullBoxOf("auxC", 0, 0, Bytes().String("urn:mpeg:hevc:2015:auxid:1"))});
    const auto file = Parse(Concat({Ftyp("mif1", {"mif1", "heix"}), Meta({BoxOf("iprp", BoxOf("ipco", properties))})}));
    const auto iprp = MetaChild<ContainerBox>(file, "iprp");
    ASSERT_TRUE(iprp);
    const auto ipco = std::dynamic_pointer_cast<IPCO>(iprp->GetBox("ipco"));
    ASSERT_TRUE(ipco);
    const auto children = ipco->GetChildBoxes();
    ASSERT_EQ(children.size(), 5u);
    // Exact classes in the order written. The irot between clap and imir shows that the types keep
    // their places when mixed with others.
    EXPECT_EQ(ClassOf(children[0]), typeid(CLAP));
    EXPECT_EQ(ClassOf(children[1]), typeid(IROT));
    EXPECT_EQ(ClassOf(children[2]), typeid(IMIR));
    EXPECT_EQ(ClassOf(children[3]), typeid(PIXI));
    EXPECT_EQ(ClassOf(children[4]), typeid(AUXC));
}
