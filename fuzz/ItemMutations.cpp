// Mutations of items, their references, the records of derived items and where the data lies.
#include <algorithm>

#include "support/HEICReader.hpp"

#include "ModelMutations.hpp"

using TessalumeTest::ItemSpec;
using TessalumeTest::ReferenceSpec;
using TessalumeTest::Storage;

namespace ModelMutations
{
    namespace
    {
        // Most references name every target only once; the amplifying ones name one many times.
        constexpr std::size_t MaxReferenceTargets = 1024;

        // The table is built on the first call and handed out by const reference, so
        // MutateReferences can draw a type from it repeatedly without copying.
        const std::vector<std::string>& ReferenceTypes()
        {
            static const std::vector<std::string> types = {"dimg", "thmb", "auxl", "cdsc", "base", "prem"};
            return types;
        }

        // The pointers point into writer.references itself, so callers can change the entries in
        // place. Adding or erasing a reference may leave them dangling, so use them before the
        // vector changes size. No match gives an empty list.
        std::vector<ReferenceSpec*> ReferencesFrom(HEICWriter& writer, std::uint32_t from, const std::string& type)
        {
            std::vector<ReferenceSpec*> found;
            for (ReferenceSpec& reference : writer.references)
                if (reference.fromItemID == from && reference.type == type)
                    found.push_back(&reference);
            return found;
        }

        // Carries the new ID through the item list, the property associations, both ends of the
        // references and the primary item, so that what named the item still finds it. Nothing
        // checks whether the new ID is taken: if it is, the records of both items end up under one
        // number.
        void RenameItem(HEICWriter& writer, std::uint32_t from, std::uint32_t to)
        {
            for (ItemSpec& item : writer.items)
                if (item.id == from)
                    item.id = to;
            for (auto& entry : writer.associations)
                if (entry.itemID == from)
                    entry.itemID = to;
            for (ReferenceSpec& reference : writer.references)
            {
                if (reference.fromItemID == from)
                    reference.fromItemID = to;
                // A target list may name the same item several times, and std::replace changes
                // each occurrence.
                std::replace(reference.toItemIDs.begin(), reference.toItemIDs.end(), from, to);
            }
            if (writer.primaryItemID == from)
                writer.primaryItemID = to;
        }

        // Appends a twin of the source under a fresh ID with the same properties, and half the
        // time with the same outgoing references. References that point at the source are not
        // repeated for the copy.
        void CopyItem(HEICWriter& writer, MutationRandom& random, const ItemSpec& source)
        {
            ItemSpec copy = source;
            copy.id = NewItemID(writer);
            // The source's ID is taken before push_back, which may move the items and would leave
            // a source that lives in writer.items dangling.
            const std::uint32_t from = source.id;
            writer.items.push_back(copy);
            // The properties are gathered first and associated afterwards, because Associate may
            // change writer.associations while the loop is still walking it.
            std::vector<std::pair<std::uint16_t, bool>> properties;
            for (const auto& entry : writer.associations)
                if (entry.itemID == from)
                    properties.insert(properties.end(), entry.properties.begin(), entry.properties.end());
            for (const auto& property : properties)
                writer.Associate(copy.id, property.first, property.second);
            if (random.OneIn(2))
            {
                // The loop runs over a snapshot, since AddReference adds to writer.references and
                // would invalidate the iterators of a loop over the vector itself.
                const std::vector<ReferenceSpec> references = writer.references;
                for (const ReferenceSpec& reference : references)
                    if (reference.fromItemID == from)
                        writer.AddReference(reference.type, copy.id, reference.toItemIDs);
            }
        }

        // The index must be below writer.items.size(). Erasing moves the later items down, so
        // references, pointers and indices into writer.items that callers hold from that point on
        // are no longer valid. The primary item ID is left as it is on both paths.
        void RemoveItem(HEICWriter& writer, MutationRandom& random, std::size_t index)
        {
            const std::uint32_t id = writer.items[index].id;
            writer.items.erase(writer.items.begin() + std::ptrdiff_t(index));
            if (random.OneIn(2))
                return;  // leave what named it dangling
            auto& associations = writer.associations;
            associations.erase(std::remove_if(associations.begin(), associations.end(), [id](const auto& entry) { return entry.itemID == id; }),
                               associations.end());
            auto& references = writer.references;
            references.erase(std::remove_if(references.begin(), references.end(), [id](const ReferenceSpec& reference) { return reference.fromItemID == id; }),
                             references.end());
            // The removed ID also goes from the target lists of other items. A list may become
            // empty this way, which is why the mutations that pick a target check for that first.
            for (ReferenceSpec& reference : references)
                reference.toItemIDs.erase(std::remove(reference.toItemIDs.begin(), reference.toItemIDs.end(), id), reference.toItemIDs.end());
        }

        // Names one target many times (an overlay's layer, a grid's tile); an overlay's
        // record gets an offset for each.
        void RepeatTarget(HEICWriter& writer, MutationRandom& random, ReferenceSpec& reference)
        {
            static const std::vector<std::size_t> repeats = {1, 2, 3, 7, 8, 15, 63, 64, 255};
            // The list must not be empty; both callers check this. The target is copied by value
            // because the list may be cleared below before the target is inserted again.
            const std::uint32_t target = random.Pick(reference.toItemIDs);
            // Keeps the list within MaxReferenceTargets: with 1000 targets and a pick of 64, only
            // 24 are added. The inner min keeps the unsigned subtraction from wrapping when the
            // list is already longer than the limit; the count is then 0.
            std::size_t count = std::min(random.Pick(repeats), MaxReferenceTargets - std::min(MaxReferenceTargets, reference.toItemIDs.size()));
            if (random.OneIn(2))
            {
                // Here the repeats replace the list instead of extending it. The count is raised
                // to at least 1, so a list that was already at the limit does not end up empty.
                reference.toItemIDs.clear();
                count = std::max<std::size_t>(count, 1);
            }
            reference.toItemIDs.insert(reference.toItemIDs.end(), count, target);
            // Only overlays carry one offset per layer, so a grid's record stays as it is and its
            // rows and columns may stop matching the target count. An overlay whose record cannot
            // be read is left alone too.
            for (ItemSpec& item : writer.items)
                if (item.id == reference.fromItemID && item.type == "iovl")
                    if (auto overlay = TessalumeTest::ReadOverlayFields(item.data))
                    {
                        // Brings the offsets to one per target. Added ones repeat the last offset,
                        // or the default when there was none, and surplus ones are dropped when
                        // the list became shorter.
                        overlay->offsets.resize(reference.toItemIDs.size(), overlay->offsets.empty() ? TessalumeTest::OverlayOffset{} : overlay->offsets.back());
                        item.data = TessalumeTest::WriteOverlayFields(*overlay);
                    }
        }

        // A grid or an overlay over existing images, so that derived items also grow from
        // files that have none.
        void AddDerivedItem(HEICWriter& writer, MutationRandom& random)
        {
            std::vector<std::uint32_t> images;
            // ItemsOfType returns positions in writer.items, while references need IDs, hence the
            // translation.
            for (std::size_t index : ItemsOfType(writer, {"hvc1", "av01"}))
                images.push_back(writer.items[index].id);
            if (images.empty())
                return;
            const bool overlay = random.OneIn(2);
            std::vector<std::uint32_t> targets;
            // One to four targets, drawn with repetition, so a single image is enough to fill
            // several tiles or layers.
            const std::size_t count = 1 + random.Below(4);
            for (std::size_t i = 0; i < count; ++i)
                targets.push_back(random.Pick(images));
            const std::uint32_t width = 1 + random.Below(256), height = 1 + random.Below(256);
            Bytes record;
            if (overlay)
            {
                std::vector<TessalumeTest::OverlayOffset> offsets;
                // Each coordinate lies between -16 and 47, so layers can start left of or above
                // the canvas, and on a small canvas also beyond its far edges.
                for (std::size_t i = 0; i < count; ++i)
                    offsets.push_back({static_cast<std::int32_t>(random.Below(64)) - 16, static_cast<std::int32_t>(random.Below(64)) - 16});
                record = TessalumeTest::OverlayRecord({0, 0, 0, 0xFFFF}, width, height, offsets);
            }
            else
                record = TessalumeTest::GridRecord(1, static_cast<unsigned>(count), width, height);
            // The record, the references and the size property are joined by this ID, so the item
            // must be added first. The grid is a single row with one column per target, which
            // makes the tile count match.
            const std::uint32_t id = writer.AddItem(overlay ? "iovl" : "grid", record, random.OneIn(2) ? Storage::ItemDataBox : Storage::MediaData);
            writer.AddReference("dimg", id, targets);
            writer.Associate(id, writer.AddProperty(TessalumeTest::ISPEBox(width, height)));
            // An earlier mutation may have left this box out, and the new item would then lose its
            // link to its images.
            writer.omittedBoxes.erase("iref");
            if (random.OneIn(2))
                writer.primaryItemID = id;
        }

        // Changes one aspect of the grid's record and writes it back. The tile count comes from
        // the caller, because the record itself does not say how many images the item references.
        void MutateGrid(ItemSpec& item, MutationRandom& random, std::size_t tiles)
        {
            // A record that cannot be read is replaced by default fields, so the item still gets a
            // well-formed record with one change in it.
            TessalumeTest::GridFields grid = TessalumeTest::ReadGridFields(item.data).value_or(TessalumeTest::GridFields{});
            switch (random.Below(6))
            {
            case 0: grid.rows = 1 + random.Below(256); break;
            case 1: grid.columns = 1 + random.Below(256); break;
            case 2:
                // rows times columns one off the tile count
                grid.rows = 1;
                // With 4 tiles the sum is 4, 5 or 6 and the result 3, 4 or 5 columns, so the exact
                // count also occurs. The clamp keeps the result within 1 to 256, the range HEIF
                // can store as a count minus one in a byte; 0 tiles give 1 column.
                grid.columns = static_cast<unsigned>(std::clamp<std::size_t>(tiles + random.Below(3), 2, 257) - 1);
                break;
            case 3: grid.outputWidth = random.Interesting32(grid.outputWidth); break;
            case 4: grid.outputHeight = random.Interesting32(grid.outputHeight); break;
            default:
                // In HEIF, bit 0 of the flags chooses between 16-bit and 32-bit output sizes, so
                // flipping it alone changes the layout of the record. The other draw can flip any
                // of the eight bits.
                grid.flags ^= static_cast<std::uint8_t>(random.OneIn(4) ? random.Bits32() : 1);
                grid.version = random.OneIn(4) ? static_cast<std::uint8_t>(random.Bits32()) : grid.version;
            }
            // The new record may differ in length from the old one. Extent sizes that no longer
            // add up to it are dropped later by FitFields.
            item.data = TessalumeTest::WriteGridFields(grid);
        }

        // The counterpart of MutateGrid for overlays: read the record or start from defaults,
        // change one aspect, write it back. The item's references are not touched, so a changed
        // number of offsets no longer has to match the number of layers.
        void MutateOverlay(ItemSpec& item, MutationRandom& random)
        {
            TessalumeTest::OverlayFields overlay = TessalumeTest::ReadOverlayFields(item.data).value_or(TessalumeTest::OverlayFields{});
            switch (random.Below(7))
            {
            case 0: overlay.outputWidth = overlay.outputHeight = 0; break;
            case 1: overlay.outputWidth = random.Interesting32(overlay.outputWidth); break;
            case 2: overlay.outputHeight = random.Interesting32(overlay.outputHeight); break;
            case 3:
                if (!overlay.offsets.empty())
                {
                    auto& offset = overlay.offsets[random.Below(overlay.offsets.size())];
                    (random.OneIn(2) ? offset.x : offset.y) = random.InterestingSigned(offset.x);
                }
                break;
            case 4:
                // An empty list takes the first branch whatever is drawn, so pop_back is only
                // reached when there is an offset to remove.
                if (random.OneIn(2) || overlay.offsets.empty())
                    overlay.offsets.push_back({random.InterestingSigned(0), random.InterestingSigned(0)});
                else
                    overlay.offsets.pop_back();
                break;
            case 5: overlay.fillRGBA[random.Below(4)] = static_cast<std::uint16_t>(random.Interesting32(0)); break;
            default:
                overlay.flags ^= static_cast<std::uint8_t>(random.OneIn(4) ? random.Bits32() : 1);
                overlay.version = random.OneIn(4) ? static_cast<std::uint8_t>(random.Bits32()) : overlay.version;
            }
            item.data = TessalumeTest::WriteOverlayFields(overlay);
        }

        // Cuts an item's data into pieces of random sizes (some empty).
        void SplitExtents(ItemSpec& item, MutationRandom& random)
        {
            // Old sizes describe an earlier split and would otherwise be added to the new ones.
            item.extentSizes.clear();
            std::uint64_t left = item.data.size();
            const std::size_t pieces = 2 + random.Below(3);
            for (std::size_t i = 0; i + 1 < pieces; ++i)
            {
                // Each piece takes at most what is left, and the last one takes the rest, so the
                // sizes add up to the data size and FitFields keeps them. Ten bytes in three
                // pieces may become 4, 0 and 6. Empty data gives only empty pieces.
                const std::uint64_t size = random.OneIn(6) ? 0 : random.Below(left + 1);
                item.extentSizes.push_back(size);
                left -= size;
            }
            item.extentSizes.push_back(left);
        }
    }

    bool MutateReferences(HEICWriter& writer, MutationRandom& random)
    {
        // Changes to references could not show in the file while the box that holds them is left
        // out.
        writer.omittedBoxes.erase("iref");
        // With no references there is nothing to alter, so one is always added; this also keeps
        // the random index below within a non-empty vector.
        if (writer.references.empty() || random.OneIn(5))
        {
            // One to three targets, which AnyItemID may fill with repeated IDs, the source itself
            // or IDs that no item has.
            std::vector<std::uint32_t> targets(1 + random.Below(3));
            for (std::uint32_t& target : targets)
                target = AnyItemID(writer, random);
            writer.AddReference(random.Pick(ReferenceTypes()), AnyItemID(writer, random), targets);
            return true;
        }
        const std::size_t index = random.Below(writer.references.size());
        ReferenceSpec& reference = writer.references[index];
        switch (random.Below(7))
        {
        case 0:
            if (!reference.toItemIDs.empty())
                RepeatTarget(writer, random, reference);
            break;
        case 1:
            // A reference without targets has nothing to drop from its list, so it goes as a
            // whole. The local reference is not valid after this erase and is not used again.
            if (reference.toItemIDs.empty() || random.OneIn(3))
                writer.references.erase(writer.references.begin() + std::ptrdiff_t(index));
            else
                reference.toItemIDs.erase(reference.toItemIDs.begin() + std::ptrdiff_t(random.Below(reference.toItemIDs.size())));
            break;
        case 2: reference.type = random.Pick(ReferenceTypes()); break;
        case 3: reference.fromItemID = AnyItemID(writer, random); break;
        case 4:
            // A cycle: the target names its source back (or the source itself).
            if (!reference.toItemIDs.empty())
                writer.AddReference(reference.type, random.Pick(reference.toItemIDs), {reference.fromItemID});
            else
                reference.toItemIDs.push_back(reference.fromItemID);
            break;
        case 5: std::reverse(reference.toItemIDs.begin(), reference.toItemIDs.end()); break;
        default:
            if (!reference.toItemIDs.empty())
                reference.toItemIDs[random.Below(reference.toItemIDs.size())] = AnyItemID(writer, random);
        }
        return true;
    }

    // Changes one item, or what the file says about it. Returns false only when there is no item,
    // since an index cannot be drawn from an empty list.
    bool MutateItems(HEICWriter& writer, MutationRandom& random)
    {
        if (writer.items.empty())
            return false;
        static const std::vector<std::string> types = {"hvc1", "grid", "iovl", "iden", "Exif", "mime", "av01", "hvt1", "unci", "tmap", "jpeg"};
        const std::size_t index = random.Below(writer.items.size());
        ItemSpec& item = writer.items[index];
        switch (random.Below(9))
        {
        case 0: item.type = random.Pick(types); break;
        case 1: item.hidden = !item.hidden; break;
        case 2:
        {
            // Another ID, named consistently, or left behind by what names it, or shared with another item.
            const std::uint32_t from = item.id;
            // AnyItemID usually returns an ID that is in use, which gives two items one number;
            // Interesting32 starts from the current ID instead.
            const std::uint32_t to = random.OneIn(3) ? AnyItemID(writer, random) : random.Interesting32(from);
            if (random.OneIn(2))
                RenameItem(writer, from, to);
            else
                item.id = to;
            break;
        }
        // CopyItem gets a temporary, because it grows writer.items and the item may move while the
        // call is running.
        case 3: CopyItem(writer, random, ItemSpec(item)); break;
        // The local item is not valid after this call, so nothing may use it behind the switch.
        case 4: RemoveItem(writer, random, index); break;
        case 5: writer.primaryItemID = random.OneIn(8) ? random.Interesting32(writer.primaryItemID) : item.id; break;
        case 6: item.listedInIINF = !item.listedInIINF; break;
        case 7: item.storage = Storage::NotLocated; break;
        default:
            if (random.OneIn(2))
                item.protectionIndex = static_cast<std::uint16_t>(random.Interesting32(0));
            else
                item.name.assign(random.Below(300), 'n');
        }
        return true;
    }

    // Works on grids and overlays, either through their first dimg reference or through the record
    // in their data. A file without such items gets one from AddDerivedItem, so later mutations
    // have something to work on.
    bool MutateDerivedRecords(HEICWriter& writer, MutationRandom& random)
    {
        const std::vector<std::size_t> derived = ItemsOfType(writer, {"grid", "iovl"});
        if (derived.empty() || random.OneIn(6))
        {
            AddDerivedItem(writer, random);
            return true;
        }
        ItemSpec& item = writer.items[random.Pick(derived)];
        std::vector<ReferenceSpec*> layers = ReferencesFrom(writer, item.id, "dimg");
        // RepeatTarget needs a target to pick, so both the reference and its list are checked
        // before the call.
        if (!layers.empty() && !layers.front()->toItemIDs.empty() && random.OneIn(4))
        {
            RepeatTarget(writer, random, *layers.front());
            return true;
        }
        if (item.type == "grid")
            MutateGrid(item, random, layers.empty() ? 0 : layers.front()->toItemIDs.size());
        else
            MutateOverlay(item, random);
        return true;
    }

    // Changes where the data of one item lies or how the iloc and mdat boxes describe it. The
    // fields need not agree with each other afterwards; FitFields settles only those that could
    // not be written.
    bool MutateLocations(HEICWriter& writer, MutationRandom& random)
    {
        if (writer.items.empty())
            return false;
        ItemSpec& item = writer.items[random.Below(writer.items.size())];
        switch (random.Below(9))
        {
        case 0: SplitExtents(item, random); break;
        // An item that is not located anywhere moves to the item data box, so this also undoes the
        // NotLocated case of MutateItems.
        case 1: item.storage = item.storage == Storage::ItemDataBox ? Storage::MediaData : Storage::ItemDataBox; break;
        case 2:
            if (random.OneIn(3))
                item.constructionMethod.reset();
            else
                item.constructionMethod = static_cast<std::uint8_t>(random.OneIn(3) ? random.Below(16) : random.Below(3));
            break;
        // In iloc, index 0 stands for the file itself, and 1 for the first entry of the data
        // reference box.
        case 3: item.dataReferenceIndex = static_cast<std::uint16_t>(random.OneIn(2) ? 1 : random.Interesting32(0)); break;
        case 4: item.useBaseOffset = !item.useBaseOffset; break;
        case 5:
            // Cut short, or run on with bytes that belong to nothing.
            if (random.OneIn(2) && !item.data.empty())
                item.data.resize(random.Below(item.data.size()));
            else
                item.data.insert(item.data.end(), 1 + random.Below(64), static_cast<std::uint8_t>(random.Bits32()));
            // The sizes described the data before its length changed. Without them the changed
            // data is no longer split.
            item.extentSizes.clear();
            break;
        case 6:
        {
            // A second location for an item, over another item's data.
            const ItemSpec& source = writer.items[random.Below(writer.items.size())];
            TessalumeTest::LocationSpec location;
            location.itemID = random.OneIn(2) ? item.id : AnyItemID(writer, random);
            // An extent over another item's media data is between 1 byte and the whole of that
            // data long. When the source has none there, the extent gets bare numbers and names no
            // item. The source may also be the chosen item itself.
            if (source.storage == Storage::MediaData && !source.data.empty())
                location.extents.push_back({0, std::min<std::uint64_t>(source.data.size(), 1 + random.Below(source.data.size())), 0, source.id, 0});
            else
                location.extents.push_back({random.Interesting32(0), random.Interesting32(16), 0, 0, 0});
            writer.extraLocations.push_back(location);
            break;
        }
        case 7:
            // FitFields may raise this version again: to 1 for an item in the item data box or
            // with an explicit construction method, and to 2 for IDs above 16 bits.
            writer.versions.iloc = static_cast<std::uint8_t>(random.Below(3));
            writer.versions.ilocOffsetSize = random.Pick(std::vector<int>{-1, 4, 8});
            writer.versions.ilocLengthSize = random.Pick(std::vector<int>{-1, 4, 8});
            writer.versions.ilocBaseOffsetSize = random.Pick(std::vector<int>{-1, 4, 8});
            writer.versions.ilocIndexSize = random.Pick(std::vector<int>{0, 4, 8});
            break;
        default:
            // A zero size survives FitFields only when mdat is the last top-level box and there
            // are no extra ones.
            if (random.OneIn(2))
                writer.mdatLargeSize = !writer.mdatLargeSize;
            else
                writer.mdatSizeZero = !writer.mdatSizeZero;
        }
        return true;
    }

    // Changes the frame around the items: versions, brands, box order, missing boxes, shared
    // properties and extra boxes. Returns false only when the property case is drawn and there are
    // no properties.
    bool MutateLayout(HEICWriter& writer, MutationRandom& random)
    {
        static const std::vector<std::string> brands = {"heic", "heix", "mif1", "msf1", "miaf", "avif", "heim", "MiHE", "jpeg", "isom"};
        static const std::vector<std::string> boxes = {"ftyp", "hdlr", "dinf", "pitm", "iinf", "iref", "iprp", "ipco", "ipma", "idat", "iloc", "mdat"};
        switch (random.Below(6))
        {
        case 0:
            // FitFields raises these versions where an ID needs 32 bits, so the lower ones last
            // only while the IDs stay small.
            writer.versions.infe = static_cast<std::uint8_t>(2 + random.Below(2));
            writer.versions.iinf = static_cast<std::uint8_t>(random.Below(2));
            writer.versions.ipma = static_cast<std::uint8_t>(random.Below(2));
            writer.versions.ipmaLargeIndices = random.OneIn(2);
            writer.versions.iref = static_cast<std::uint8_t>(random.Below(2));
            writer.versions.pitm = static_cast<std::uint8_t>(random.Below(2));
            break;
        case 1:
            if (random.OneIn(2))
                writer.majorBrand = random.Pick(brands);
            else if (random.OneIn(2) && !writer.compatibleBrands.empty())
                writer.compatibleBrands.erase(writer.compatibleBrands.begin() + std::ptrdiff_t(random.Below(writer.compatibleBrands.size())));
            else
                writer.compatibleBrands.push_back(random.Pick(brands));
            break;
        case 2:
        {
            auto& order = random.OneIn(3) ? writer.topLevelOrder : writer.metaOrder;
            // Both positions are drawn independently and may be equal, which leaves the order as
            // it was.
            if (order.size() > 1)
                std::swap(order[random.Below(order.size())], order[random.Below(order.size())]);
            break;
        }
        case 3:
        {
            const std::string& box = random.Pick(boxes);
            // A toggle: erase returns 0 when the box was not left out, and then it is. Drawing the
            // same box twice restores it.
            if (!writer.omittedBoxes.erase(box))
                writer.omittedBoxes.insert(box);
            break;
        }
        case 4:
            // A property twice, and an association moved to the copy (or a property gone,
            // which shifts every later index by one).
            if (writer.properties.empty())
                return false;
            if (random.OneIn(3))
                writer.properties.erase(writer.properties.begin() + std::ptrdiff_t(random.Below(writer.properties.size())));
            else
            {
                const std::size_t from = random.Below(writer.properties.size());
                // The explicit Bytes copy matters because AddProperty grows the vector its
                // argument would otherwise refer into.
                const std::uint16_t copy = writer.AddProperty(Bytes(writer.properties[from]));
                for (auto& entry : writer.associations)
                    for (auto& property : entry.properties)
                        if (property.first == from + 1 && random.OneIn(2))
                            property.first = copy;
            }
            break;
        default:
        {
            // A box where nothing expects it, or a second of a kind.
            static const std::vector<std::string> extras = {"free", "skip", "uuid", "iinf", "iloc", "ipma", "pitm", "grpl"};
            Bytes body(random.Below(24), 0);
            const Bytes box = TessalumeTest::MakeBox(random.Pick(extras), body);
            (random.OneIn(2) ? writer.extraMetaBoxes : writer.extraTopLevelBoxes).push_back(box);
        }
        }
        return true;
    }

    // Makes the model writable after the mutations: values are cut to what their fields can hold,
    // or versions and field sizes are raised to hold them. It must run after the last change and
    // before Build. It does not repair meaning, so dangling IDs, duplicates and cycles stay.
    void FitFields(HEICWriter& writer)
    {
        bool wideIDs = writer.primaryItemID > 0xFFFF;
        for (ItemSpec& item : writer.items)
        {
            wideIDs = wideIDs || item.id > 0xFFFF;
            std::uint64_t total = 0;
            for (std::uint64_t size : item.extentSizes)
                total += size;
            // Extents that do not cover the data exactly are dropped as a whole, since it is
            // unknown which piece a change of the data belonged to.
            if (total != item.data.size())
                item.extentSizes.clear();
            if (item.type.size() != 4)
                item.type.resize(4, ' ');
            // Version 0 of iloc has no construction method field, which data in idat needs. Only 0
            // is raised, so a version 2 stays.
            if ((item.storage == Storage::ItemDataBox || item.constructionMethod) && writer.versions.iloc == 0)
                writer.versions.iloc = 1;
            // A base offset cannot be written into a field of size 0, so the size goes back to -1,
            // the setting MutateLocations also draws.
            if (item.useBaseOffset && writer.versions.ilocBaseOffsetSize == 0)
                writer.versions.ilocBaseOffsetSize = -1;
        }
        for (const auto& location : writer.extraLocations)
            wideIDs = wideIDs || location.itemID > 0xFFFF;
        bool largeIndices = false;
        for (auto& entry : writer.associations)
        {
            wideIDs = wideIDs || entry.itemID > 0xFFFF;
            // The number of associations per item is a single byte in ipma.
            if (entry.properties.size() > 255)
                entry.properties.resize(255);
            for (auto& property : entry.properties)
            {
                // An ipma index has 15 bits beside the essential flag, or 7 bits in the short
                // form. Property 127 still fits the short form, while 128 needs the large one for
                // the whole box.
                property.first = std::min<std::uint16_t>(property.first, 0x7FFF);
                largeIndices = largeIndices || property.first > 0x7F;
            }
        }
        for (ReferenceSpec& reference : writer.references)
        {
            // The target count of a reference is a 16-bit field in iref.
            if (reference.toItemIDs.size() > 0xFFFF)
                reference.toItemIDs.resize(0xFFFF);
            reference.type.resize(4, ' ');
            wideIDs = wideIDs || reference.fromItemID > 0xFFFF ||
                      std::any_of(reference.toItemIDs.begin(), reference.toItemIDs.end(), [](std::uint32_t id) { return id > 0xFFFF; });
        }
        // Only ever switched on here, so large indices chosen by MutateLayout stay even where
        // small ones would do.
        if (largeIndices)
            writer.versions.ipmaLargeIndices = true;
        // One ID such as 0x10000 anywhere is enough, because the same item is named in several
        // boxes. These are the versions that store IDs in 32 bits. This comes after the item loop
        // so that the iloc version 1 set there is raised to 2.
        if (wideIDs)
        {
            writer.versions.infe = 3;
            writer.versions.iloc = 2;
            writer.versions.ipma = 1;
            writer.versions.iref = 1;
            writer.versions.pitm = 1;
        }
        // A box of size 0 runs to the end of the file, so anything written after mdat would be
        // taken for media data.
        if (writer.mdatSizeZero && (writer.topLevelOrder.empty() || writer.topLevelOrder.back() != "mdat" || !writer.extraTopLevelBoxes.empty()))
            writer.mdatSizeZero = false;
    }

    // The positions count from 0; an association needs the position plus one.
    std::vector<std::size_t> PropertiesOfType(const HEICWriter& writer, const std::string& type)
    {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < writer.properties.size(); ++i)
            if (TessalumeTest::BoxType(writer.properties[i]) == type)
                found.push_back(i);
        return found;
    }

    // Returns positions in ascending order, not IDs. They hold only until an item is inserted
    // before them or erased.
    std::vector<std::size_t> ItemsOfType(const HEICWriter& writer, const std::vector<std::string>& types)
    {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < writer.items.size(); ++i)
            if (std::find(types.begin(), types.end(), writer.items[i].type) != types.end())
                found.push_back(i);
        return found;
    }

    std::uint32_t AnyItemID(const HEICWriter& writer, MutationRandom& random)
    {
        // Now and then the ID is 0 or one above those in use, so that references and locations can
        // name nothing. Without items this is the only path, as there is nothing to draw from.
        if (writer.items.empty() || random.OneIn(16))
            return random.OneIn(2) ? 0 : NewItemID(writer);
        return writer.items[random.Below(writer.items.size())].id;
    }

    std::uint32_t NewItemID(const HEICWriter& writer)
    {
        std::uint32_t id = 0;
        for (const ItemSpec& item : writer.items)
            id = std::max(id, item.id);
        // One above the highest ID, or 1 for an empty list. At the highest 32-bit value adding one
        // would wrap to 0, so the result is 1 there.
        return id == 0xFFFFFFFF ? 1 : id + 1;
    }

    // Reads four bytes, most significant first. Too short a buffer gives 0, which looks like a
    // stored zero, so callers who must tell them apart check the size themselves.
    std::uint32_t GetU32(const Bytes& bytes, std::size_t at)
    {
        if (at + 4 > bytes.size())
            return 0;
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    }

    // The inverse of GetU32. When the four bytes do not fit, nothing is written and the buffer is
    // not extended.
    void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value)
    {
        if (at + 4 > bytes.size())
            return;
        // The shifts are 24, 16, 8 and 0, so 0x01020304 is stored as 01 02 03 04.
        for (unsigned i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
    }
}
