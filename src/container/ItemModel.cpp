/*
 * Builds an index of a HEIF file's items, joining what the iinf, ipco, ipma and iref boxes say
 * about each item ID. The constructor does all the work in a fixed order: one record per ID sorted
 * by ID, then properties, then references, then roles. Later look-ups are binary searches over
 * those sorted tables and change nothing. Items hold a pointer back to their model and indices
 * into its shared arrays, so a model has to stay at the address where it was built. ItemsOf sees
 * to that by building one model per file on first use and handing out references to it.
 */
#include "container/ItemModel.hpp"

#include <algorithm>

#include "container/FileState.hpp"

namespace HEIC
{
    namespace Container
    {
        namespace
        {
            using Slot = Item::Slot;
            // One past the usable slots, so it must be tested for before a slot is used as an
            // index, as ResolveProperties does.
            constexpr Slot NoSlot = Slot::Count;

            // Each property's class as the slot it fills, found once for the whole ipco rather
            // than for each item; NoSlot for the other classes.
            Slot SlotOf(const ISOBMFF::Box* box)
            {
                // A null box fails every cast here and ends as NoSlot, so the caller needs no null
                // check of its own.
                if (dynamic_cast<const ISOBMFF::HVCC*>(box))
                    return Slot::HEVCConfiguration;
                if (dynamic_cast<const ISOBMFF::AV1C*>(box))
                    return Slot::AV1Configuration;
                if (dynamic_cast<const ISOBMFF::A1OP*>(box))
                    return Slot::OperatingPoint;
                if (dynamic_cast<const ISOBMFF::LSEL*>(box))
                    return Slot::LayerSelector;
                if (dynamic_cast<const ISOBMFF::ISPE*>(box))
                    return Slot::Extents;
                if (dynamic_cast<const ISOBMFF::IROT*>(box))
                    return Slot::Rotation;
                if (dynamic_cast<const ISOBMFF::IMIR*>(box))
                    return Slot::Mirror;
                if (dynamic_cast<const ISOBMFF::CLAP*>(box))
                    return Slot::CleanAperture;
                if (dynamic_cast<const ISOBMFF::PIXI*>(box))
                    return Slot::PixelInformation;
                if (dynamic_cast<const ISOBMFF::AUXC*>(box))
                    return Slot::AuxiliaryType;
                if (dynamic_cast<const ISOBMFF::COLR*>(box))
                    return Slot::Colour;
                return NoSlot;
            }

            Derivation DerivationOf(const std::string& type)
            {
                if (type == "grid")
                    return Derivation::Grid;
                if (type == "iovl")
                    return Derivation::Overlay;
                if (type == "iden")
                    return Derivation::Identity;
                return Derivation::None;
            }

            // Works from the auxiliary type property alone. None is never returned: a missing or
            // unknown type gives Other, which lets AssignRoles read None as "no auxl reference
            // seen yet".
            AuxiliaryKind KindOf(const ISOBMFF::AUXC* auxiliaryType)
            {
                if (!auxiliaryType)
                    return AuxiliaryKind::Other;
                if (auxiliaryType->IsAlpha())
                    return AuxiliaryKind::Alpha;
                const std::string urn = auxiliaryType->GetAuxType();
                if (urn == "urn:mpeg:hevc:2015:auxid:2" || urn == "urn:mpeg:mpegB:cicp:systems:auxiliary:depth")
                    return AuxiliaryKind::Depth;
                // Apple's and Samsung's gain maps: urn:com:<maker>:photo:<year>:aux:hdrgainmap.
                static const std::string gainMap = ":aux:hdrgainmap";
                // The size test comes first because the subtraction is unsigned: for a shorter urn
                // it would wrap and compare would throw std::out_of_range. It is strict, so the
                // bare suffix with nothing before it does not match.
                if (urn.size() > gainMap.size() && urn.compare(urn.size() - gainMap.size(), gainMap.size(), gainMap) == 0)
                    return AuxiliaryKind::GainMap;
                return AuxiliaryKind::Other;
            }

            MetadataKind MetadataOf(const Item& item, const ISOBMFF::INFE* entry)
            {
                if (item.type == "Exif")
                    return MetadataKind::EXIF;
                // The entry may be null, but the constructor sets a type only from an iinf entry,
                // so an item whose type is "mime" has one. Keep the type test on the left.
                if (item.type == "mime" && entry->GetContentType() == "application/rdf+xml")
                    return MetadataKind::XMP;
                return MetadataKind::None;
            }
        }

        // The steps depend on each other: properties need the classes, Find needs the items in ID
        // order, and AssignRoles needs the properties, the items and both reference indices. A
        // null iref leaves the references empty.
        ItemModel::ItemModel(const ISOBMFF::IINF& iinf, const ISOBMFF::IPCO& ipco, const ISOBMFF::IPMA& ipma, const ISOBMFF::IREF* iref,
                             ItemID primary)
            : entries(iinf.GetEntries()), propertyBoxes(ipco.GetChildBoxes())
        {
            // Every ID that iinf or ipma names, each once, in ID order, with its first iinf
            // entry and its first ipma entry (as the boxes' own look-ups find them).
            const std::vector<std::shared_ptr<ISOBMFF::IPMA::Entry>> associated = ipma.GetEntries();
            // One mention of an ID in iinf or ipma. With 2 entries, positions 0 and 1 are iinf
            // entries and position 2 is ipma's entry 0, so a single number tells both the box and
            // the place in it.
            struct Named
            {
                ItemID id;
                std::uint32_t position;  // entries first, then ipma's
            };
            std::vector<Named> named;
            named.reserve(entries.size() + associated.size());
            entryIDs.reserve(entries.size());
            for (const auto& entry : entries)
            {
                entryIDs.push_back(entry->GetItemID());
                // The size before the push is the new element's own position, and the count runs
                // on through the ipma loop below.
                named.push_back(Named{entry->GetItemID(), static_cast<std::uint32_t>(named.size())});
            }
            for (const auto& entry : associated)
                named.push_back(Named{entry->GetItemID(), static_cast<std::uint32_t>(named.size())});
            // Files list their items in ID order in both boxes, so each half is most often
            // sorted already and a merge does.
            const auto byID = [](const Named& a, const Named& b) { return a.id != b.id ? a.id < b.id : a.position < b.position; };
            const auto middle = named.begin() + static_cast<std::ptrdiff_t>(entries.size());
            if (!std::is_sorted(named.begin(), middle, byID))
                std::sort(named.begin(), middle, byID);
            if (!std::is_sorted(middle, named.end(), byID))
                std::sort(middle, named.end(), byID);
            // Both halves must be sorted by now. For iinf IDs 1, 2 and ipma IDs 2, 3 the result is
            // (1,0), (2,1), (2,2), (3,3) as ID and position.
            std::inplace_merge(named.begin(), middle, named.end(), byID);

            const PropertyClasses classes = ClassifyProperties();
            const std::size_t entryCount = entries.size();
            items.reserve(named.size());
            associations.reserve(associated.size() * 4);
            // Each pass takes one run of equal IDs, and the inner loop moves the position on. In
            // the example above, ID 2 gets entry 1 and association 2 - 2 = 0, while ID 3 has no
            // entry and gets association 1.
            for (std::size_t at = 0; at < named.size();)
            {
                Item item;
                item.model = this;
                item.id = named[at].id;
                const ISOBMFF::IPMA::Entry* association = nullptr;
                for (; at < named.size() && named[at].id == item.id; ++at)
                {
                    const std::size_t position = named[at].position;
                    // Only the first mention from each box is kept; duplicates are stepped over,
                    // so an ID never yields two items.
                    if (position < entryCount && item.entry == Item::NoEntry)
                        item.entry = static_cast<std::uint32_t>(position);
                    else if (position >= entryCount && !association)
                        association = associated[position - entryCount].get();
                }
                // An item known only from ipma keeps its type unset, and so gets no derivation.
                if (item.entry != Item::NoEntry)
                    item.type = entries[item.entry]->GetItemType();
                item.codec = CodecOfItemType(item.type);
                item.derivation = DerivationOf(item.type);
                if (association)
                    ResolveProperties(item, *association, classes);
                items.push_back(std::move(item));
            }
            if (iref)
                ReadReferences(*iref);
            AssignRoles(primary);
        }

        // Both lists run parallel to propertyBoxes, one element per box even for unknown classes,
        // so that a property index less one finds its class directly.
        ItemModel::PropertyClasses ItemModel::ClassifyProperties() const
        {
            PropertyClasses classes;
            classes.slots.reserve(propertyBoxes.size());
            classes.nclx.reserve(propertyBoxes.size());
            for (const auto& box : propertyBoxes)
            {
                const Slot slot = SlotOf(box.get());
                classes.slots.push_back(slot);
                // The slot test guards the static_cast: only a box that SlotOf has already found
                // to be a COLR is cast and dereferenced.
                classes.nclx.push_back(slot == Slot::Colour && static_cast<const ISOBMFF::COLR&>(*box).GetColourType() == "nclx");
            }
            return classes;
        }

        // Appends the item's properties to the shared associations array as one unbroken run,
        // recorded by its start and count. Items must therefore be resolved one at a time.
        void ItemModel::ResolveProperties(Item& item, const ISOBMFF::IPMA::Entry& association, const PropertyClasses& classes)
        {
            item.firstProperty = static_cast<std::uint32_t>(associations.size());
            for (const ISOBMFF::IPMA::Entry::Association& property : association.GetAssociations())
            {
                // Indices that name no property are left out.
                const std::size_t index = property.propertyIndex;
                // Indices in ipma count from 1, and 0 means no property. With 3 boxes and the
                // indices 0, 2, 5, only 2 is kept: it is stored as 1 in associations and as 2 in
                // the item's slot.
                if (index < 1 || index > propertyBoxes.size())
                    continue;
                associations.push_back(static_cast<std::uint16_t>(index - 1));
                // Slots keep the index counted from 1, unlike associations, so that 0 can mean
                // empty. The first property of a class wins and later ones do not replace it.
                const auto fill = [&](Item::Slot slot) {
                    std::uint16_t& first = item.first[static_cast<std::size_t>(slot)];
                    if (first == 0)
                        first = static_cast<std::uint16_t>(index);
                };
                const Slot slot = classes.slots[index - 1];
                if (slot != NoSlot)
                    fill(slot);
                // An nclx colour box may fill two slots. If an item has another kind of colour box
                // first and an nclx one second, Colour holds the first and NCLXColour the second.
                if (classes.nclx[index - 1])
                    fill(Slot::NCLXColour);
            }
            // Taken from the growth of the array rather than from the ipma entry, since skipped
            // indices must not be counted.
            item.propertyCount = static_cast<std::uint32_t>(associations.size()) - item.firstProperty;
        }

        std::shared_ptr<ISOBMFF::INFE> Item::Entry() const { return entry == NoEntry ? nullptr : model->entries[entry]; }

        // Gives the boxes in ipma order, repeats included, by way of the item's run in the model's
        // associations.
        std::vector<std::shared_ptr<ISOBMFF::Box>> Item::Properties() const
        {
            std::vector<std::shared_ptr<ISOBMFF::Box>> properties;
            properties.reserve(propertyCount);
            for (std::uint32_t i = 0; i < propertyCount; ++i)
                properties.push_back(model->propertyBoxes[model->associations[firstProperty + i]]);
            return properties;
        }

        // Keeps the references in file order and sorts two lists of indices over them, one by the
        // naming item and one by the named item. The references themselves must not be reordered
        // afterwards, as both lists point at them by position.
        void ItemModel::ReadReferences(const ISOBMFF::IREF& iref)
        {
            const std::vector<std::shared_ptr<ISOBMFF::Box>> children = iref.GetChildBoxes();
            references.reserve(children.size());
            std::size_t named = 0;
            for (const auto& child : children)
            {
                const auto box = std::dynamic_pointer_cast<ISOBMFF::SingleItemTypeReferenceBox>(child);
                // Children of other classes are dropped, so a reference's index is its place among
                // those kept, not among iref's children.
                if (!box)
                    continue;
                ItemReference reference;
                reference.type = box->GetName();
                reference.from = box->GetFromItemID();
                reference.to = box->GetToItemIDs();
                reference.thumbnailBox = std::dynamic_pointer_cast<ISOBMFF::THMB>(child) != nullptr;
                named += reference.to.size();
                references.push_back(std::move(reference));
            }

            fromIndex.resize(references.size());
            for (std::uint32_t i = 0; i < fromIndex.size(); ++i)
                fromIndex[i] = i;
            // The sort must be stable: references from the same item stay in file order, which is
            // what makes FirstReferenceFrom return the file's first.
            std::stable_sort(fromIndex.begin(), fromIndex.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return references[a].from < references[b].from; });

            toIndex.reserve(named);
            for (std::uint32_t i = 0; i < references.size(); ++i)
                for (const ItemID to : references[i].to)
                    toIndex.push_back(Naming{to, i});
            // By named ID, then file order; a reference that names an item twice counts once.
            std::sort(toIndex.begin(), toIndex.end(),
                      [](const Naming& a, const Naming& b) { return a.to != b.to ? a.to < b.to : a.reference < b.reference; });
            // Sorting has put equal pairs side by side, as unique needs. If reference 0 names item
            // 5 twice, (5,0), (5,0) becomes one pair, and ReferencesTo(5) gives that reference
            // once.
            toIndex.erase(std::unique(toIndex.begin(), toIndex.end(),
                                      [](const Naming& a, const Naming& b) { return a.to == b.to && a.reference == b.reference; }),
                          toIndex.end());
        }

        // Roles are flags that can add up: an item may be primary, hidden and a tile at once. IDs
        // that match no item are passed over, since references may name IDs that neither iinf nor
        // ipma has.
        void ItemModel::AssignRoles(ItemID primary)
        {
            if (Item* item = FindMutable(primary))
                item->roles.primary = true;
            for (Item& item : items)
            {
                const ISOBMFF::INFE* entry = item.entry == Item::NoEntry ? nullptr : entries[item.entry].get();
                item.roles.metadata = MetadataOf(item, entry);
                item.roles.hidden = entry && entry->IsHidden();
            }
            for (const ItemReference& reference : references)
            {
                Item* from = FindMutable(reference.from);
                if (reference.thumbnailBox)
                {
                    if (from)
                        from->roles.thumbnail = true;
                    // The first thumbnail reference in file order that names the primary item
                    // wins, and 0 stands for none found. The ID is recorded even if no item
                    // carries it.
                    if (primaryThumbnail == 0 && std::find(reference.to.begin(), reference.to.end(), primary) != reference.to.end())
                        primaryThumbnail = reference.from;
                }
                else if (reference.type == "auxl" && from && from->roles.auxiliary == AuxiliaryKind::None)
                    from->roles.auxiliary = KindOf(from->AuxiliaryType().get());
            }
            // A grid's tiles and an overlay's layers are those of its first "dimg" reference.
            for (const Item& derived : items)
            {
                if (!derived.IsGrid() && !derived.IsOverlay())
                    continue;
                // Searching by type keeps an earlier reference of another type from being taken
                // for the list of inputs.
                if (const ItemReference* reference = FirstReferenceFrom(derived.id, "dimg"))
                    for (const ItemID to : reference->to)
                        if (Item* input = FindMutable(to))
                            (derived.IsGrid() ? input->roles.tile : input->roles.layer) = true;
            }
        }

        // Binary search, valid only because the constructor adds the items in rising ID order.
        // Gives null for an unknown ID.
        const Item* ItemModel::Find(ItemID id) const
        {
            const auto found = std::lower_bound(items.begin(), items.end(), id, [](const Item& item, ItemID key) { return item.id < key; });
            return found != items.end() && found->id == id ? &*found : nullptr;
        }

        Item* ItemModel::FindMutable(ItemID id) { return const_cast<Item*>(Find(id)); }

        // The pointers lead into the model's own references and last as long as it does. They come
        // in file order, and an unknown ID gives an empty list.
        std::vector<const ItemReference*> ItemModel::ReferencesFrom(ItemID id) const
        {
            const auto first = std::lower_bound(fromIndex.begin(), fromIndex.end(), id,
                                                [&](std::uint32_t index, ItemID key) { return references[index].from < key; });
            std::vector<const ItemReference*> from;
            for (auto at = first; at != fromIndex.end() && references[*at].from == id; ++at)
                from.push_back(&references[*at]);
            return from;
        }

        const ItemReference* ItemModel::FirstReferenceFrom(ItemID id) const
        {
            const auto first = std::lower_bound(fromIndex.begin(), fromIndex.end(), id,
                                                [&](std::uint32_t index, ItemID key) { return references[index].from < key; });
            return first != fromIndex.end() && references[*first].from == id ? &references[*first] : nullptr;
        }

        const ItemReference* ItemModel::FirstReferenceFrom(ItemID id, const std::string& type) const
        {
            // The search lands on the first reference from this ID, and the loop stops as soon as
            // the ID changes, so only this item's references are compared by type.
            auto at = std::lower_bound(fromIndex.begin(), fromIndex.end(), id,
                                       [&](std::uint32_t index, ItemID key) { return references[index].from < key; });
            for (; at != fromIndex.end() && references[*at].from == id; ++at)
                if (references[*at].type == type)
                    return &references[*at];
            return nullptr;
        }

        std::vector<const ItemReference*> ItemModel::ReferencesTo(ItemID id) const
        {
            const auto first =
                std::lower_bound(toIndex.begin(), toIndex.end(), id, [](const Naming& naming, ItemID key) { return naming.to < key; });
            std::vector<const ItemReference*> to;
            for (auto at = first; at != toIndex.end() && at->to == id; ++at)
                to.push_back(&references[at->reference]);
            return to;
        }

        // Tiles keep the reference's order and repeats. IDs with no item or with another codec are
        // left out, so the result can be shorter than the reference's list and a place in it need
        // not be the tile's place in the grid.
        std::vector<ItemID> ItemModel::CodedTilesOf(ItemID grid, Codec codec) const
        {
            std::vector<ItemID> tiles;
            if (const ItemReference* reference = FirstReferenceFrom(grid))
                for (const ItemID id : reference->to)
                {
                    const Item* tile = Find(id);
                    if (tile && tile->codec == codec)
                        tiles.push_back(id);
                }
            return tiles;
        }

        // Follows auxl references backwards, from the image to the items that name it, and returns
        // the first in file order that can be decoded and is marked as alpha. 0 means there is
        // none.
        ItemID ItemModel::AlphaOf(ItemID id) const
        {
            if (id == 0)
                return 0;
            for (const ItemReference* reference : ReferencesTo(id))
            {
                // An item that names itself is skipped, so an image is never returned as its own
                // alpha.
                if (reference->type != "auxl" || reference->from == id)
                    continue;
                const Item* candidate = Find(reference->from);
                // The alpha image must be coded directly as HEVC or AV1, or be a grid; other items
                // are passed over and the search goes on.
                if (!candidate || (candidate->codec != Codec::HEVC && candidate->codec != Codec::AV1 && !candidate->IsGrid()))
                    continue;
                const auto auxiliaryType = candidate->AuxiliaryType();
                if (auxiliaryType && auxiliaryType->IsAlpha())
                    return candidate->id;
            }
            return 0;
        }

        // The reference returned stays valid while the file's state holds the model.
        const ItemModel& ItemsOf(const File& file)
        {
            static const ItemModel none;
            const auto& state = FileInternals::Of(file);
            if (!state.items)
                return none;  // the handle frame's empty File
            ResolvedItems& items = *state.items;
            // Threads that ask at the same time wait for one build. If the constructor throws, the
            // flag stays unset and the exception reaches the caller, so the next call tries again.
            // Only iref may be absent here; the other boxes are dereferenced and must be present.
            std::call_once(items.once, [&] {
                items.model = std::make_unique<const ItemModel>(*state.iinf, *state.ipco, *state.ipma, state.iref.get(),
                                                                state.pitm->GetItemID());
            });
            return *items.model;
        }
    }
}
