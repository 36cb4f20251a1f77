// Mutations of item properties and of their associations with items.
#include <algorithm>

#include "support/HEICReader.hpp"

#include "ModelMutations.hpp"

using TessalumeTest::AssociationSpec;

namespace ModelMutations
{
    namespace
    {
        // Items that show pixels (a transform or a size means something to them).
        std::vector<std::uint32_t> ImageItemIDs(const HEICWriter& writer)
        {
            // ItemsOfType gives positions in writer.items, which are turned into ids here because
            // associations refer to items by id. The result is empty when the file has no such
            // item, and callers must test for that before picking from it.
            std::vector<std::uint32_t> ids;
            for (std::size_t index : ItemsOfType(writer, {"hvc1", "grid", "iovl", "iden", "av01", "hvt1"}))
                ids.push_back(writer.items[index].id);
            return ids;
        }

        // The property is the number an association stores, counted from 1, not a position in
        // writer.properties.
        void AssociateAnywhere(HEICWriter& writer, MutationRandom& random, std::uint16_t property, bool essential)
        {
            std::vector<std::uint32_t> images = ImageItemIDs(writer);
            // The test for an empty list comes first and guards the Pick, which would index into
            // nothing. One time in eight any item is taken, so transforms and sizes also land on
            // items that show no pixels.
            const std::uint32_t item = images.empty() || random.OneIn(8) ? AnyItemID(writer, random) : random.Pick(images);
            if (random.OneIn(4))
                writer.associations.push_back(AssociationSpec{item, {{property, essential}}});  // a second ipma entry
            else
                writer.Associate(item, property, essential);
        }

        // The three kinds are equally likely. Rotation gets one of its four quarter turns and
        // mirroring one of its two axes, so those boxes start out well-formed and the odd values
        // come from later mutations.
        Bytes NewTransform(MutationRandom& random)
        {
            switch (random.Below(3))
            {
            case 0: return TessalumeTest::IROTBox(static_cast<std::uint8_t>(random.Below(4)));
            case 1: return TessalumeTest::IMIRBox(static_cast<std::uint8_t>(random.Below(2)));
            default:
            {
                // Starting from 64 and 48 keeps many results near a small image: a width of 65,
                // 63, 128 or 32 is as likely as the wilder values. A denominator for the size is 0
                // one time in eight, and one for an offset is 2 one time in four, which gives
                // half-pixel offsets.
                const std::uint32_t width = random.Interesting32(64), height = random.Interesting32(48);
                return TessalumeTest::CLAPBox(width, random.OneIn(8) ? 0 : 1, height, random.OneIn(8) ? 0 : 1,
                                              random.InterestingSigned(0), random.OneIn(4) ? 2 : 1,
                                              random.InterestingSigned(0), random.OneIn(4) ? 2 : 1);
            }
            }
        }

        // A position past the end is ignored, so callers may aim at a field that a shortened box
        // no longer has.
        void PokeByte(Bytes& box, std::size_t at, std::uint8_t value)
        {
            if (at < box.size())
                box[at] = value;
        }
    }

    // Returns false when there is no ispe to change or the one picked is too short, so the caller
    // can tell that nothing was done.
    bool MutateImageSizes(HEICWriter& writer, MutationRandom& random)
    {
        const std::vector<std::size_t> ispes = PropertiesOfType(writer, "ispe");
        if (ispes.empty())
            return false;
        Bytes& box = writer.properties[random.Pick(ispes)];
        // 8 bytes of box header, 4 of version and flags, then width at 12 and height at 16: 20
        // bytes in all.
        if (box.size() < 20)
            return false;
        std::uint32_t width = GetU32(box, 12), height = GetU32(box, 16);
        switch (random.Below(6))
        {
        case 0: width = random.Interesting32(width); break;
        case 1: height = random.Interesting32(height); break;
        case 2: std::swap(width, height); break;
        case 3: (random.OneIn(2) ? width : height) = 0; break;  // 0x0, 5x0, 0x5 ...
        case 4:
        {
            // May pick the same box again, in which case only the small step in width below has an
            // effect.
            const Bytes& other = writer.properties[random.Pick(ispes)];
            if (other.size() >= 20)
            {
                width = GetU32(other, 12);
                height = GetU32(other, 16);
            }
            // Subtracting 1u wraps, so the three draws add -1, 0 or 1: a copied width of 64
            // becomes 63, 64 or 65, a near miss of the other item's size.
            width += static_cast<std::uint32_t>(random.Below(3)) - 1u;
            break;
        }
        default:
            width = random.Interesting32(width);
            height = random.Interesting32(height);
        }
        // Both fields are written back whichever case ran; the one it left alone gets its old
        // value.
        PutU32(box, 12, width);
        PutU32(box, 16, height);
        return true;
    }

    // Either adds a transform and ties it to an item, or edits one in place. Editing reaches every
    // item associated with that box.
    bool MutateTransforms(HEICWriter& writer, MutationRandom& random)
    {
        std::vector<std::size_t> transforms = PropertiesOfType(writer, "irot");
        for (const char* type : {"imir", "clap"})
            for (std::size_t index : PropertiesOfType(writer, type))
                transforms.push_back(index);
        // With no transform to edit, adding is the only choice; the test also keeps the Pick below
        // from an empty list.
        if (transforms.empty() || random.OneIn(3))
        {
            // The property has to be added first, because the association needs the number it is
            // given. It is marked essential three times in four.
            const std::uint16_t property = writer.AddProperty(NewTransform(random));
            AssociateAnywhere(writer, random, property, !random.OneIn(4));
            return true;
        }
        Bytes& box = writer.properties[random.Pick(transforms)];
        const std::string type = TessalumeTest::BoxType(box);
        // Byte 8 is the first after the header and holds the angle or axis in its low bits. Values
        // 0 to 3 are all real angles, while for a mirror 2 and 3 set a bit above the axis; one
        // time in four the whole byte is random.
        if (type == "irot" || type == "imir")
            PokeByte(box, 8, random.OneIn(4) ? static_cast<std::uint8_t>(random.Bits32()) : static_cast<std::uint8_t>(random.Below(4)));
        else if (box.size() >= 40)
        {
            // Eight fields: width, height and the two offsets, each numerator and denominator.
            const std::size_t field = 8 + 4 * random.Below(8);
            // The numerators of the offsets, at 24 and 32, are the signed fields: 32 - 24 is 8, a
            // multiple of 8, while 28 leaves 4 and is a denominator. The comparison with 24 must
            // come first, since 8 - 24 would wrap to a huge multiple of 8 and pass the second
            // test.
            const bool offset = field >= 24 && (field - 24) % 8 == 0;
            PutU32(box, field, offset ? static_cast<std::uint32_t>(random.InterestingSigned(static_cast<std::int32_t>(GetU32(box, field))))
                                      : random.Interesting32(GetU32(box, field)));
        }
        return true;
    }

    // Aims at the fields of the types it knows and otherwise changes a random byte after the
    // header. Nearly every branch checks the length before it indexes, and a known type that is
    // too short falls through to the random byte; auxC needs no check because it is rebuilt.
    bool MutatePropertyFields(HEICWriter& writer, MutationRandom& random)
    {
        if (writer.properties.empty())
            return false;
        Bytes& box = writer.properties[random.Below(writer.properties.size())];
        const std::string type = TessalumeTest::BoxType(box);
        static const std::vector<std::uint8_t> depths = {0, 1, 7, 8, 9, 10, 12, 14, 16, 17, 255};
        if (type == "pixi" && box.size() >= 13)
        {
            // The channel count is at 12 and the depths follow from 13. Changing the count leaves
            // the depth bytes as they are, so the two can disagree. In a 16-byte box the other
            // branch aims at 13 to 16, and PokeByte ignores the 16.
            if (random.OneIn(3))
                box[12] = static_cast<std::uint8_t>(random.Below(5));
            else
                PokeByte(box, 13 + random.Below(box.size() - 12), random.Pick(depths));
        }
        else if (type == "hvcC" && box.size() >= 31)
        {
            // chroma_format_idc, the two bit depths, the NAL length size, the array count
            static const std::size_t fields[] = {24, 25, 26, 29, 30};
            const std::size_t at = fields[random.Below(5)];
            const std::uint8_t value = static_cast<std::uint8_t>(random.Bits32());
            // The array count takes the whole random byte. For the chroma format and the length
            // size only the two low bits change, so their neighbours in the byte survive: 0xFD
            // with a random 0x02 becomes 0xFE.
            box[at] = at == 30 ? value : static_cast<std::uint8_t>((box[at] & ~3u) | (value & (at == 25 || at == 26 ? 7u : 3u)));
        }
        else if (type == "av1C" && box.size() >= 12)
        {
            // the format byte (depths, monochrome, subsampling), or a byte of the configuration
            // OBUs (their header, size and sequence header fields)
            if (random.OneIn(3))
                box[10] = static_cast<std::uint8_t>(random.Bits32());
            else if (box.size() > 12)
                box[12 + random.Below(box.size() - 12)] = static_cast<std::uint8_t>(random.Bits32());
        }
        else if (type == "a1op" && box.size() >= 9)
            box[8] = static_cast<std::uint8_t>(random.Pick(depths));
        else if (type == "auxC")
        {
            static const std::vector<std::string> urns = {TessalumeTest::AlphaURNHEVC, TessalumeTest::AlphaURNMPEGB,
                                                          "urn:mpeg:hevc:2015:auxid:2", "urn:com:apple:photo:2020:aux:hdrgainmap", ""};
            // Empty two times in three, otherwise up to 8 bytes that all have the same value.
            Bytes subtype;
            if (random.OneIn(3))
                subtype.assign(random.Below(9), static_cast<std::uint8_t>(random.Bits32()));
            // Built anew rather than patched, because another type string changes the length of
            // the box and so its size field.
            box = TessalumeTest::AUXCBox(random.Pick(urns), subtype);
        }
        else if (type == "colr" && box.size() >= 19 && std::string(box.begin() + 8, box.begin() + 12) == "nclx")
        {
            static const std::vector<std::uint32_t> codes = {0, 1, 2, 4, 5, 6, 9, 10, 12, 13, 14, 16, 18, 255, 65535};
            // Fields 0 to 2 are the 16-bit codes at 12, 14 and 16; 3 stands for the full-range
            // flag, the top bit of byte 18, which is flipped.
            const std::size_t field = random.Below(4);
            if (field == 3)
                box[18] ^= 0x80;
            else
            {
                const std::uint32_t code = random.Pick(codes);
                // High byte first: code 9 in field 1 puts 0 at 14 and 9 at 15.
                box[12 + 2 * field] = static_cast<std::uint8_t>(code >> 8);
                box[13 + 2 * field] = static_cast<std::uint8_t>(code);
            }
        }
        else if (box.size() > 8)
            box[8 + random.Below(box.size() - 8)] = static_cast<std::uint8_t>(random.Bits32());
        else
            return false;
        return true;
    }

    // Changes who uses which property without touching the properties themselves.
    bool MutateAssociations(HEICWriter& writer, MutationRandom& random)
    {
        // Capped at 0x7FFF because an association's property number has at most 15 bits in the
        // file, next to the essential bit.
        const std::uint16_t count = static_cast<std::uint16_t>(std::min<std::size_t>(writer.properties.size(), 0x7FFF));
        // With 5 properties this gives 1 to 5, and one time in sixteen 0 or 6, which name none.
        // With no properties Below(0) is 0, so the usual result is 1, again naming nothing.
        const auto anyProperty = [&] {
            return random.OneIn(16) ? static_cast<std::uint16_t>(random.OneIn(2) ? 0 : count + 1)
                                    : static_cast<std::uint16_t>(1 + random.Below(count));
        };
        if (writer.associations.empty() || random.OneIn(5))
        {
            AssociateAnywhere(writer, random, anyProperty(), random.OneIn(2));
            return true;
        }
        AssociationSpec& entry = writer.associations[random.Below(writer.associations.size())];
        auto& list = entry.properties;
        // For an empty list this is 0, which is not a usable position, so each case that indexes
        // with it tests the list first.
        const std::size_t at = random.Below(list.size());
        switch (random.Below(7))
        {
        case 0:
            // The entry's position is worked out from its address. After the erase, entry and list
            // no longer refer to the chosen entry, so nothing may use them before the break.
            if (list.empty() || random.OneIn(4))
                writer.associations.erase(writer.associations.begin() + std::ptrdiff_t(&entry - writer.associations.data()));
            else
                list.erase(list.begin() + std::ptrdiff_t(at));
            break;
        case 1: if (!list.empty()) list[at].second = !list[at].second; break;
        case 2: if (!list.empty()) list[at].first = anyProperty(); break;
        case 3: if (!list.empty()) list.push_back(list[at]); break;  // the same property twice
        case 4: if (list.size() > 1) std::swap(list[at], list[random.Below(list.size())]); break;  // order matters for transforms
        case 5:
        {
            // Another item's properties, so that two items share (or swap) a size or a transform.
            const AssociationSpec& other = writer.associations[random.Below(writer.associations.size())];
            // The other entry can be this very one. Assigning a vector to itself changes nothing,
            // and push_back may take an element of its own vector.
            if (random.OneIn(2))
                list = other.properties;
            else if (!other.properties.empty())
                list.push_back(other.properties[random.Below(other.properties.size())]);
            break;
        }
        // The item given may already have an entry, so two entries can end up naming the same
        // item.
        default: entry.itemID = AnyItemID(writer, random);
        }
        return true;
    }
}
