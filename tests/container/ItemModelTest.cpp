// The item model that a File resolves on opening: codecs by item type, roles, references
// from and to each item, and properties with their associations resolved.
#include <gtest/gtest.h>

#include "ContainerFixtures.hpp"
#include "container/ItemModel.hpp"

using namespace ContainerTest;
using HEIC::Codec;
using HEIC::Container::AuxiliaryKind;
using HEIC::Container::ItemReference;
using HEIC::Container::MetadataKind;
using TessalumeTest::HEICWriter;

namespace
{
    // Flattens each reference to "type from -> to to ...", so the tables below can hold plain
    // strings and a failed comparison prints readably. Order and repeats survive: a dimg from 1 to
    // 2, 3 and 2 becomes "dimg 1 -> 2 3 2". The pointers are followed unchecked, so the list must
    // hold no null.
    std::vector<std::string> Describe(const std::vector<const ItemReference*>& references)
    {
        std::vector<std::string> described;
        for (const ItemReference* reference : references)
        {
            std::string text = reference->type + " " + std::to_string(reference->from) + " ->";
            for (const unsigned int to : reference->to)
                text += " " + std::to_string(to);
            described.push_back(text);
        }
        return described;
    }
}

TEST(ItemModelTest, CodecsByItemType)
{
    struct Case
    {
        const char* type;
        Codec codec;
    };
    // The match is exact and respects case: "HVC1" and the related "hev1" give None just as an
    // unknown type does. Derived images (grid, iovl, iden) have no codec of their own either, as
    // their pixels come from other items.
    const Case cases[] = {
        {"hvc1", Codec::HEVC}, {"av01", Codec::AV1},          {"avc1", Codec::AVC},  {"vvc1", Codec::VVC},
        {"jpeg", Codec::JPEG}, {"j2k1", Codec::JPEG2000},     {"unci", Codec::Uncompressed},
        {"grid", Codec::None}, {"iovl", Codec::None},          {"iden", Codec::None}, {"Exif", Codec::None},
        {"hev1", Codec::None}, {"HVC1", Codec::None},          {"", Codec::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HEIC::Container::CodecOfItemType(c.type), c.codec) << c.type;

    // The model gives each item its type's codec.
    HEICWriter writer;
    // The item type is a four-character code in the file, so the row with the empty string is
    // tested above and not written here.
    for (const Case& c : cases)
        if (std::string(c.type).size() == 4)
            writer.AddItem(c.type);
    writer.primaryItemID = 1;
    writer.AddReference("cdsc", 2, {1});  // the strict rules open a file with an iref only
    Files files;
    const HEIC::File file = files.Open(writer);
    const auto& model = HEIC::Container::ItemsOf(file);
    // Relies on AddItem numbering the items from 1 in call order. The filter below must stay the
    // same as the one in the writing loop, or the IDs and the rows drift apart.
    std::uint32_t id = 1;
    for (const Case& c : cases)
        if (std::string(c.type).size() == 4)
        {
            ASSERT_NE(model.Find(id), nullptr) << c.type;
            EXPECT_EQ(model.Find(id)->type, c.type);
            EXPECT_EQ(model.Find(id)->codec, c.codec) << c.type;
            // Advances for written rows alone; a skipped row used up no ID.
            ++id;
        }
}

TEST(ItemModelTest, RolesOfAPhotoWithEveryKindOfCompanion)
{
    HEICWriter writer;
    const std::uint32_t grid = writer.AddItem("grid");
    const std::uint32_t tileA = writer.AddItem("hvc1"), tileB = writer.AddItem("hvc1");
    const std::uint32_t thumbnail = writer.AddItem("hvc1");
    const std::uint32_t alpha = writer.AddItem("hvc1"), depth = writer.AddItem("hvc1");
    const std::uint32_t appleGainMap = writer.AddItem("hvc1"), samsungGainMap = writer.AddItem("hvc1");
    const std::uint32_t otherAuxiliary = writer.AddItem("hvc1"), bareAuxiliary = writer.AddItem("hvc1");
    const std::uint32_t exif = writer.AddItem("Exif"), xmp = writer.AddItem("mime"), text = writer.AddItem("mime");
    const std::uint32_t overlay = writer.AddItem("iovl"), hidden = writer.AddItem("hvc1");
    // Both items are of type mime, so the content type has to decide: this one counts as XMP,
    // while the text/plain one gets no metadata kind.
    writer.Item(xmp).contentType = "application/rdf+xml";
    writer.Item(text).contentType = "text/plain";
    writer.Item(hidden).hidden = true;
    writer.primaryItemID = grid;
    writer.AddReference("dimg", grid, {tileA, tileB});
    writer.AddReference("dimg", grid, {thumbnail});  // a second dimg: not the grid's tiles
    writer.AddReference("thmb", thumbnail, {grid});
    // The auxC string decides the kind. Two differently spelled gain map URNs must both give
    // GainMap, and a URN that is not recognised gives Other rather than None.
    const std::pair<std::uint32_t, const char*> auxiliaries[] = {
        {alpha, "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha"},
        {depth, "urn:mpeg:hevc:2015:auxid:2"},
        {appleGainMap, "urn:com:apple:photo:2020:aux:hdrgainmap"},
        {samsungGainMap, "urn:com:samsung:photo:2024:aux:hdrgainmap"},
        {otherAuxiliary, "urn:example:aux:something"},
    };
    for (const auto& auxiliary : auxiliaries)
    {
        writer.Associate(auxiliary.first, writer.AddProperty(TessalumeTest::AUXCBox(auxiliary.second)));
        // An auxl reference runs from the auxiliary item to its master, so the grid is on the
        // receiving side.
        writer.AddReference("auxl", auxiliary.first, {grid});
    }
    writer.AddReference("auxl", bareAuxiliary, {grid});  // without an auxC
    writer.AddReference("cdsc", exif, {grid});
    writer.AddReference("cdsc", xmp, {grid});
    // A dimg from an iovl makes its targets layers, not tiles. Since tileB is in the grid's dimg
    // as well, it must carry both roles at once.
    writer.AddReference("dimg", overlay, {tileB, hidden});

    // One row per item with its complete set of roles, false and None included, so a role given to
    // an item by mistake fails as surely as a missing one.
    struct Expected
    {
        const char* name;
        std::uint32_t id;
        bool primary, thumbnail, tile, layer;
        AuxiliaryKind auxiliary;
        MetadataKind metadata;
        bool hidden;
    };
    const Expected expected[] = {
        {"grid", grid, true, false, false, false, AuxiliaryKind::None, MetadataKind::None, false},
        {"first tile", tileA, false, false, true, false, AuxiliaryKind::None, MetadataKind::None, false},
        {"tile and layer", tileB, false, false, true, true, AuxiliaryKind::None, MetadataKind::None, false},
        {"thumbnail", thumbnail, false, true, false, false, AuxiliaryKind::None, MetadataKind::None, false},
        {"alpha", alpha, false, false, false, false, AuxiliaryKind::Alpha, MetadataKind::None, false},
        {"depth", depth, false, false, false, false, AuxiliaryKind::Depth, MetadataKind::None, false},
        {"Apple's gain map", appleGainMap, false, false, false, false, AuxiliaryKind::GainMap, MetadataKind::None, false},
        {"Samsung's gain map", samsungGainMap, false, false, false, false, AuxiliaryKind::GainMap, MetadataKind::None, false},
        {"other auxiliary", otherAuxiliary, false, false, false, false, AuxiliaryKind::Other, MetadataKind::None, false},
        {"auxiliary without auxC", bareAuxiliary, false, false, false, false, AuxiliaryKind::Other, MetadataKind::None, false},
        {"Exif", exif, false, false, false, false, AuxiliaryKind::None, MetadataKind::EXIF, false},
        {"XMP", xmp, false, false, false, false, AuxiliaryKind::None, MetadataKind::XMP, false},
        {"other mime", text, false, false, false, false, AuxiliaryKind::None, MetadataKind::None, false},
        {"overlay", overlay, false, false, false, false, AuxiliaryKind::None, MetadataKind::None, false},
        {"hidden layer", hidden, false, false, false, true, AuxiliaryKind::None, MetadataKind::None, true},
    };
    Files files;
    const HEIC::File file = files.Open(writer);
    const auto& model = HEIC::Container::ItemsOf(file);
    for (const Expected& e : expected)
    {
        const HEIC::Container::Item* item = model.Find(e.id);
        // Find answers null for an ID it does not know, so stop here before following the pointer.
        ASSERT_NE(item, nullptr) << e.name;
        const HEIC::Container::ItemRoles& roles = item->roles;
        EXPECT_EQ(roles.primary, e.primary) << e.name;
        EXPECT_EQ(roles.thumbnail, e.thumbnail) << e.name;
        EXPECT_EQ(roles.tile, e.tile) << e.name;
        EXPECT_EQ(roles.layer, e.layer) << e.name;
        EXPECT_EQ(roles.auxiliary, e.auxiliary) << e.name;
        EXPECT_EQ(roles.metadata, e.metadata) << e.name;
        EXPECT_EQ(roles.hidden, e.hidden) << e.name;
    }
    EXPECT_EQ(model.PrimaryThumbnail(), thumbnail);
    // Six items point at the grid through auxl; the lookup must pick the one whose auxiliary kind
    // is Alpha.
    EXPECT_EQ(model.AlphaOf(grid), alpha);
}

TEST(ItemModelTest, ReferencesFromAndToEachItemInFileOrder)
{
    HEICWriter writer;
    // Gives items 1 to 4. ID 9 in the references below is never added as an item.
    for (int i = 0; i < 4; ++i)
        writer.AddItem("hvc1");
    writer.primaryItemID = 1;
    // Item 1 has two dimg boxes with boxes of other items between them, so the test sees whether
    // both are found and in file order. IDs 2 and 9 cover a repeated target and a target that
    // names no item.
    writer.references = {
        {"dimg", 1, {2, 3, 2}}, {"cdsc", 4, {1}}, {"auxl", 2, {1}}, {"dimg", 1, {4}}, {"thmb", 3, {1, 9}}, {"cdsc", 9, {2}},
    };
    Files files;
    const HEIC::File file = files.Open(writer);
    const auto& model = HEIC::Container::ItemsOf(file);

    struct Case
    {
        std::uint32_t id;
        // References in the form that Describe gives, in file order.
        std::vector<std::string> from, to;
    };
    const Case cases[] = {
        {1, {"dimg 1 -> 2 3 2", "dimg 1 -> 4"}, {"cdsc 4 -> 1", "auxl 2 -> 1", "thmb 3 -> 1 9"}},
        // A reference that names an item twice names it once here.
        {2, {"auxl 2 -> 1"}, {"dimg 1 -> 2 3 2", "cdsc 9 -> 2"}},
        {3, {"thmb 3 -> 1 9"}, {"dimg 1 -> 2 3 2"}},
        {4, {"cdsc 4 -> 1"}, {"dimg 1 -> 4"}},
        // Named only by references: no item, but its references still answer.
        {9, {"cdsc 9 -> 2"}, {"thmb 3 -> 1 9"}},
        {7, {}, {}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Describe(model.ReferencesFrom(c.id)), c.from) << c.id;
        EXPECT_EQ(Describe(model.ReferencesTo(c.id)), c.to) << c.id;
    }
    // References alone do not create an item: ID 9 answers the reference queries above but has no
    // entry in the model.
    EXPECT_EQ(model.Find(9), nullptr);
    ASSERT_NE(model.FirstReferenceFrom(1), nullptr);
    // The size shows which dimg came back: the first names three IDs, counting the repeated 2, and
    // the second names one.
    EXPECT_EQ(model.FirstReferenceFrom(1)->to.size(), 3u);
    ASSERT_NE(model.FirstReferenceFrom(3, "thmb"), nullptr);
    EXPECT_TRUE(model.FirstReferenceFrom(3, "thmb")->thumbnailBox);
    // A cdsc box does point at item 1, but from item 4. Looking from item 1 must not turn the
    // direction round.
    EXPECT_EQ(model.FirstReferenceFrom(1, "cdsc"), nullptr);
    // The thmb of item 3 names 1 and 9; it is enough that the primary is among its targets.
    EXPECT_EQ(model.PrimaryThumbnail(), 3u);
    // The repeated tile stays, as a grid may show one item in several cells, and the 4 of the
    // second dimg is left out. The same tiles asked for as AV1 give an empty list, because they
    // are hvc1 items.
    EXPECT_EQ(model.CodedTilesOf(1, Codec::HEVC), (std::vector<HEIC::ItemID>{2, 3, 2}));
    EXPECT_TRUE(model.CodedTilesOf(1, Codec::AV1).empty());
}

TEST(ItemModelTest, PropertiesResolvedInAssociationOrderWithTheFirstOfEachClass)
{
    HEICWriter writer;
    const std::uint32_t image = writer.AddItem("hvc1");
    const std::uint32_t unlisted = writer.AddItem("hvc1");
    writer.Item(unlisted).listedInIINF = false;  // ipma alone names it
    writer.primaryItemID = image;
    const std::uint16_t icc = writer.AddProperty(TessalumeTest::ColrICCBox(TessalumeTest::MakeICCProfile()));
    const std::uint16_t nclx = writer.AddProperty(TessalumeTest::ColrNCLXBox());
    const std::uint16_t small = writer.AddProperty(TessalumeTest::ISPEBox(16, 16));
    const std::uint16_t large = writer.AddProperty(TessalumeTest::ISPEBox(64, 32));
    const std::uint16_t turn = writer.AddProperty(TessalumeTest::IROTBox(1));
    const std::uint16_t mirror = writer.AddProperty(TessalumeTest::IMIRBox(1));
    // The association order differs from the order of the boxes on purpose: large stands before
    // small here though small was added first, and mirror before turn. The casts on 0 and 99 give
    // the braced list a single element type.
    for (const std::uint16_t index : {icc, std::uint16_t(0), large, nclx, small, std::uint16_t(99), mirror, turn})
        writer.Associate(image, index);
    writer.Associate(unlisted, small);
    // Gives the file the iref that the strict rules ask for; the properties do not depend on it.
    writer.AddReference("cdsc", unlisted, {image});

    Files files;
    const HEIC::File file = files.Open(writer);
    const auto& model = HEIC::Container::ItemsOf(file);
    const HEIC::Container::Item* item = model.Find(image);
    ASSERT_NE(item, nullptr);
    std::vector<std::string> names;
    for (const auto& property : item->Properties())
        names.push_back(property->GetName());
    // Index 0 and one past the last property name nothing and are left out.
    EXPECT_EQ(names, (std::vector<std::string>{"colr", "ispe", "colr", "ispe", "imir", "irot"}));
    // Checked together first, since the lines below follow these pointers.
    ASSERT_TRUE(item->Extents() && item->Colour() && item->NCLXColour() && item->Rotation() && item->Mirror());
    // 64 is the width of large, the first ispe associated, and not the 16 of small, the first ispe
    // among the boxes.
    EXPECT_EQ(item->Extents()->GetDisplayWidth(), 64u);
    // Colour is the first colr of whatever type, here the ICC profile, while NCLXColour passes
    // over it to the first colr that holds code points.
    EXPECT_EQ(item->Colour()->GetColourType(), "prof");
    EXPECT_EQ(item->NCLXColour()->GetColourType(), "nclx");
    EXPECT_EQ(item->Rotation()->GetAngle(), 1u);
    // No box of these classes was associated with the image, so each lookup must be null.
    EXPECT_FALSE(item->HEVCConfiguration() || item->CleanAperture() || item->PixelInformation() || item->AuxiliaryType());
    // The elements are pointers, so this holds only if the File hands out the very boxes of the
    // model and not equal copies.
    EXPECT_EQ(file.GetItemProperties(image), item->Properties());

    // An ipma entry is enough to make an item, unlike a reference. It has no iinf entry and an
    // empty type, but its properties still resolve.
    const HEIC::Container::Item* bare = model.Find(unlisted);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->Entry(), nullptr);
    EXPECT_EQ(bare->type, "");
    ASSERT_NE(bare->Extents(), nullptr);
    EXPECT_EQ(bare->Extents()->GetDisplayWidth(), 16u);
    // Lists iinf entries, so the item known from ipma alone is missing.
    EXPECT_EQ(model.EntryIDs(), (std::vector<HEIC::ItemID>{image}));
}

TEST(ItemModelTest, DuplicateEntriesCountInItemOrderButTheFirstDecides)
{
    HEICWriter writer;
    writer.AddItem("hvc1", {}, TessalumeTest::Storage::MediaData, 1);
    writer.AddItem("Exif", {}, TessalumeTest::Storage::MediaData, 2);
    // Repeats ID 2 with another type, so that the two entries can be told apart.
    writer.AddItem("mime", {}, TessalumeTest::Storage::MediaData, 2);
    writer.primaryItemID = 1;
    writer.AddReference("cdsc", 2, {1});
    Files files;
    const HEIC::File file = files.Open(writer);
    const auto& model = HEIC::Container::ItemsOf(file);
    // One ID per iinf entry: item 2 stands twice, although Find knows one item of that ID.
    EXPECT_EQ(model.EntryIDs(), (std::vector<HEIC::ItemID>{1, 2, 2}));
    ASSERT_NE(model.Find(2), nullptr);
    EXPECT_EQ(model.Find(2)->type, "Exif");
    // The role follows the first entry too: a mime entry without a content type would not give
    // EXIF.
    EXPECT_EQ(model.Find(2)->roles.metadata, MetadataKind::EXIF);
    // A copy of the File shares what was resolved.
    const HEIC::File copy = file;
    // Compares addresses: both File objects must answer from one model instead of resolving the
    // items again.
    EXPECT_EQ(&HEIC::Container::ItemsOf(copy), &model);
}
