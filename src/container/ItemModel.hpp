// Every item of a file, resolved once for the File: its entry and type, its codec, its
// properties with their associations resolved, the references from and to it, and its roles.
// The File's queries are answered from it; nothing re-walks iinf, ipma or iref afterwards.
// Sizes are those of the parsed boxes, which the parser's limits bound (items, associations,
// references): the model holds one record per item and one copy of each reference.
#ifndef TESSALUME_CONTAINER_ITEMMODEL_HPP
#define TESSALUME_CONTAINER_ITEMMODEL_HPP

#include <cstdint>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tessalume/File.hpp"
#include "container/BoxParser.hpp"
#include "container/Codec.hpp"

namespace HEIC
{
    namespace Container
    {
        // What an auxiliary image holds, by its auxC's URN.
        enum class AuxiliaryKind
        {
            None,  // not an auxiliary image
            Alpha,
            Depth,
            GainMap,
            Other
        };

        enum class MetadataKind
        {
            None,
            EXIF,  // an "Exif" item
            XMP    // a "mime" item of content type application/rdf+xml
        };

        // What an item is in its file; an item may be several of these at once.
        struct ItemRoles
        {
            bool primary = false;
            bool thumbnail = false;  // the source of a "thmb" reference
            bool tile = false;       // named by a grid's "dimg" reference
            bool layer = false;      // named by an overlay's "dimg" reference
            // The source of an "auxl" reference (None when it has none), by its auxC.
            AuxiliaryKind auxiliary = AuxiliaryKind::None;
            MetadataKind metadata = MetadataKind::None;
            bool hidden = false;     // its entry's hidden flag
        };

        // One reference of iref, in file order.
        struct ItemReference
        {
            std::string type;  // "dimg", "thmb", "auxl", "cdsc", ...
            ItemID from = 0;
            std::vector<ItemID> to;  // in stored order; one item may be named more than once
            bool thumbnailBox = false;  // read as a thumbnail reference ("thmb")
        };

        // How an item that is not coded itself is made of others.
        enum class Derivation : std::uint8_t
        {
            None,
            Grid,     // "grid": tiles in rows and columns
            Overlay,  // "iovl": layers on a canvas
            Identity  // "iden"
        };

        class ItemModel;

        // An item that iinf or ipma names. Its properties are held by the model that it
        // belongs to, which outlives it; the getters give the item's first property of each
        // class, null when it has none.
        struct Item
        {
            ItemID id = 0;
            std::string type;  // its entry's item type; empty without one
            Codec codec = Codec::None;
            Derivation derivation = Derivation::None;
            ItemRoles roles;

            // Its first iinf entry; null if ipma alone names it.
            std::shared_ptr<ISOBMFF::INFE> Entry() const;
            // Its properties, in association order (indices that name none are left out).
            std::vector<std::shared_ptr<ISOBMFF::Box>> Properties() const;

            std::shared_ptr<ISOBMFF::HVCC> HEVCConfiguration() const { return First<ISOBMFF::HVCC>(Slot::HEVCConfiguration); }
            std::shared_ptr<ISOBMFF::AV1C> AV1Configuration() const { return First<ISOBMFF::AV1C>(Slot::AV1Configuration); }
            std::shared_ptr<ISOBMFF::A1OP> OperatingPoint() const { return First<ISOBMFF::A1OP>(Slot::OperatingPoint); }
            std::shared_ptr<ISOBMFF::LSEL> LayerSelector() const { return First<ISOBMFF::LSEL>(Slot::LayerSelector); }
            std::shared_ptr<ISOBMFF::ISPE> Extents() const { return First<ISOBMFF::ISPE>(Slot::Extents); }
            std::shared_ptr<ISOBMFF::IROT> Rotation() const { return First<ISOBMFF::IROT>(Slot::Rotation); }
            std::shared_ptr<ISOBMFF::IMIR> Mirror() const { return First<ISOBMFF::IMIR>(Slot::Mirror); }
            std::shared_ptr<ISOBMFF::CLAP> CleanAperture() const { return First<ISOBMFF::CLAP>(Slot::CleanAperture); }
            std::shared_ptr<ISOBMFF::PIXI> PixelInformation() const { return First<ISOBMFF::PIXI>(Slot::PixelInformation); }
            std::shared_ptr<ISOBMFF::AUXC> AuxiliaryType() const { return First<ISOBMFF::AUXC>(Slot::AuxiliaryType); }
            // The first colour property of any type, and the first of type "nclx".
            std::shared_ptr<ISOBMFF::COLR> Colour() const { return First<ISOBMFF::COLR>(Slot::Colour); }
            std::shared_ptr<ISOBMFF::COLR> NCLXColour() const { return First<ISOBMFF::COLR>(Slot::NCLXColour); }

            bool IsGrid() const { return derivation == Derivation::Grid; }
            bool IsOverlay() const { return derivation == Derivation::Overlay; }

            // The property classes that the getters find.
            enum class Slot : std::uint8_t
            {
                HEVCConfiguration,
                AV1Configuration,
                OperatingPoint,
                LayerSelector,
                Extents,
                Rotation,
                Mirror,
                CleanAperture,
                PixelInformation,
                AuxiliaryType,
                Colour,
                NCLXColour,
                Count
            };

        private:
            friend class ItemModel;

            template <typename T>
            std::shared_ptr<T> First(Slot slot) const;

            const ItemModel* model = nullptr;
            static constexpr std::uint32_t NoEntry = UINT32_MAX;
            std::uint32_t entry = NoEntry;  // in the model's entries
            // The associations: `propertyCount` ipco positions from `firstProperty` on in the
            // model's list of them.
            std::uint32_t firstProperty = 0;
            std::uint32_t propertyCount = 0;
            // The first property of each slot's class, as its ipco index (from 1; 0: none).
            std::uint16_t first[static_cast<std::size_t>(Slot::Count)] = {};
        };

        class ItemModel
        {
        public:
            ItemModel() = default;  // a file without items
            // Resolves every item of the parsed boxes. `iref` may be null.
            ItemModel(const ISOBMFF::IINF& iinf, const ISOBMFF::IPCO& ipco, const ISOBMFF::IPMA& ipma, const ISOBMFF::IREF* iref,
                      ItemID primary);
            // Its items point back to it.
            ItemModel(const ItemModel&) = delete;
            ItemModel& operator=(const ItemModel&) = delete;

            // The item with that ID, or null when neither iinf nor ipma names it.
            const Item* Find(ItemID id) const;
            // The IDs of iinf's entries in file order, as many times as each has an entry.
            const std::vector<ItemID>& EntryIDs() const { return entryIDs; }
            const std::vector<ItemReference>& References() const { return references; }

            // The references from the item, in file order.
            std::vector<const ItemReference*> ReferencesFrom(ItemID id) const;
            // Its first reference (of that type), or null.
            const ItemReference* FirstReferenceFrom(ItemID id) const;
            const ItemReference* FirstReferenceFrom(ItemID id, const std::string& type) const;
            // The references that name the item, each once, in file order.
            std::vector<const ItemReference*> ReferencesTo(ItemID id) const;

            // The source of the first thumbnail reference that names the primary item; 0 if none.
            ItemID PrimaryThumbnail() const { return primaryThumbnail; }
            // A grid's tiles as the strict rules take them: the items of its first reference
            // of any type that are coded with `codec` (a grid's derived alpha is no tile), in
            // reference order.
            std::vector<ItemID> CodedTilesOf(ItemID grid, Codec codec) const;
            // The item's alpha plane: the source of the first "auxl" reference naming it whose
            // source is another item, an HEVC or AV1 image or a grid, with an auxC that names alpha.
            ItemID AlphaOf(ItemID id) const;

        private:
            friend struct Item;

            // The class of each ipco child, as the slot it fills (Slot::Count: none).
            struct PropertyClasses
            {
                std::vector<Item::Slot> slots;
                std::vector<bool> nclx;  // colour properties of type "nclx"
            };
            PropertyClasses ClassifyProperties() const;
            void ResolveProperties(Item& item, const ISOBMFF::IPMA::Entry& association, const PropertyClasses& classes);
            void ReadReferences(const ISOBMFF::IREF& iref);
            void AssignRoles(ItemID primary);
            Item* FindMutable(ItemID id);

            std::vector<Item> items;  // by ID
            std::vector<ItemID> entryIDs;
            std::vector<std::shared_ptr<ISOBMFF::INFE>> entries;  // iinf's, in file order
            std::vector<std::shared_ptr<ISOBMFF::Box>> propertyBoxes;  // ipco's children
            std::vector<std::uint16_t> associations;  // every item's, as ipco positions (from 0)
            std::vector<ItemReference> references;
            std::vector<std::uint32_t> fromIndex;  // positions in `references`, by source ID then file order
            struct Naming
            {
                ItemID to;
                std::uint32_t reference;
            };
            std::vector<Naming> toIndex;  // by named ID then file order, one for each reference naming it
            ItemID primaryThumbnail = 0;
        };

        template <typename T>
        std::shared_ptr<T> Item::First(Slot slot) const
        {
            const std::uint16_t index = first[static_cast<std::size_t>(slot)];
            return index == 0 ? nullptr : std::static_pointer_cast<T>(model->propertyBoxes[index - 1u]);
        }

        // A File's model, resolved at its first query (opening a file costs no more than
        // parsing it) and shared by the File's copies.
        struct ResolvedItems
        {
            std::once_flag once;
            std::unique_ptr<const ItemModel> model;
        };

        // The model of a File's items, resolved once, by the first caller.
        const ItemModel& ItemsOf(const File& file);

        // One of the item's first properties of a class (&Item::Extents, ...); null when the
        // item has none or is not in the file.
        template <typename T>
        std::shared_ptr<T> PropertyOf(const File& file, ItemID id, std::shared_ptr<T> (Item::*property)() const)
        {
            const Item* item = ItemsOf(file).Find(id);
            return item ? (item->*property)() : nullptr;
        }
    }
}

#endif
