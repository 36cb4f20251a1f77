/*
 * Finds the gain map that belongs to one image item and works out its metadata. FindGainMap runs
 * the search in Find, which looks at tmap items first and auxiliary images second, and hands the
 * candidate to ToneMapped or MakerMap. Both send the map item through CheckMapItem and bound the
 * headroom with CheckHeadroom. A failed check throws Refusal, which ends the search and comes back
 * as the lookup's problem text, so a refused tmap does not fall back to an auxiliary map.
 */
#include "hdr/GainMap.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/Error.hpp"
#include "container/ItemModel.hpp"
#include "container/ItemScan.hpp"
#include "conversion/EXIFData.hpp"
#include "conversion/WideComposition.hpp"
#include "hdr/MakerHeadroom.hpp"
#include "imaging/ItemTransforms.hpp"
#include "imaging/Orientation.hpp"
#include "metadata/MetadataItems.hpp"
#include "metadata/XMPGainMap.hpp"

namespace HEIC
{
    namespace HDR
    {
        namespace
        {
            // Why a map cannot be used, as the warning says it.
            struct Refusal : std::runtime_error
            {
                using std::runtime_error::runtime_error;
            };

            std::string Named(ItemID id) { return "item " + std::to_string(id); }

            // The map item: present, an image, neither the item nor one of its tiles, no larger.
            ImageSize CheckMapItem(const File& file, ItemID item, ItemID map)
            {
                const Container::Item* entry = Container::ItemsOf(file).Find(map);
                if (map == 0 || entry == nullptr || entry->Entry() == nullptr)
                    throw Refusal("the gain map " + Named(map) + " is not in the file");
                if (map == item)
                    throw Refusal("the gain map is the picture itself");
                const std::vector<unsigned int> tiles = ItemScan::GridTileIDs(file, item);
                if (std::find(tiles.begin(), tiles.end(), map) != tiles.end())
                    throw Refusal("the gain map " + Named(map) + " is a tile of the picture");
                // A grid has no codec of its own, since its tiles carry the coded data, so it is
                // let through here.
                if (entry->codec == Codec::None && !entry->IsGrid())
                    throw Refusal("the gain map " + Named(map) + " is no coded image");
                const ImageSize size = file.GetItemDimensions(map);
                const ImageSize picture = file.GetItemDimensions(item);
                if (size.width == 0 || size.height == 0)
                    throw Refusal("the gain map " + Named(map) + " has no size");
                // One side is enough to refuse: a 1000x3000 map is too large for a 4000x2000
                // picture, though it has fewer pixels.
                if (size.width > picture.width || size.height > picture.height)
                    throw Refusal("the gain map of " + std::to_string(size.width) + "x" + std::to_string(size.height) + " is larger than the picture");
                return size;
            }

            // Takes a linear ratio, so callers holding log2 values pass their exp2: 3 becomes 8
            // and is accepted, -1 becomes 0.5 and is refused. The negated range also refuses NaN,
            // for which both comparisons are false.
            void CheckHeadroom(double headroom)
            {
                if (!(headroom >= 1.0 && headroom <= MaxHeadroom))
                    throw Refusal("a headroom of " + std::to_string(headroom) + " is not between 1 and 256");
            }

            std::vector<std::uint8_t> XMPOf(const File& file, ItemID item)
            {
                std::vector<std::uint8_t> packet;
                // An ID of 0 is taken as no XMP item; the packet then stays empty, which is not an
                // error.
                if (const unsigned int xmp = Metadata::FindXMPItem(file, item))
                    file.GetItemData(xmp, packet);
                return packet;
            }

            // Keeps absent and malformed apart: no text gives nullopt, so the caller can use a
            // default or another source, while text that is not a finite number is refused.
            std::optional<double> Number(const std::optional<std::string>& text)
            {
                if (!text)
                    return std::nullopt;
                try
                {
                    std::size_t used = 0;
                    const double value = std::stod(*text, &used);
                    // std::stod stops at the first character it cannot use, so the rest must be
                    // blank: "2.5 " gives 2.5, but "2.5x" is refused.
                    if (std::isfinite(value) && text->find_first_not_of(" \t\r\n", used) == std::string::npos)
                        return value;
                }
                catch (const std::exception&)
                {
                }
                // A failed conversion, a non-finite value and trailing text all end here. The cut
                // at 40 characters bounds how much of the file's text enters the message.
                throw Refusal("the gain map's XMP value \"" + text->substr(0, 40) + "\" is no number");
            }

            // hdrgm metadata in the map's own XMP (scalar values, one channel).
            std::optional<GainMapMetadata> HDRGainMapXMP(const std::vector<std::uint8_t>& packet)
            {
                const auto value = [&](const char* name) { return Number(XMP::FindProperty(packet, XMP::HDRGainMapNamespace, name)); };
                const std::optional<double> capacityMax = value("HDRCapacityMax");
                const std::optional<double> mapMax = value("GainMapMax");
                // Without both maxima the packet does not count as hdrgm metadata, and MakerMap
                // goes on to the maker note.
                if (!capacityMax || !mapMax)
                    return std::nullopt;
                GainMapMetadata metadata;
                GainMapChannel& channel = metadata.channels[0];
                channel.gainMapMax = Fraction::Of(*mapMax);
                // From here on an absent property takes the default given with it, but one that is
                // present and malformed is still refused by Number.
                channel.gainMapMin = Fraction::Of(value("GainMapMin").value_or(0.0));
                const double gamma = value("Gamma").value_or(1.0);
                if (!(gamma > 0))
                    throw Refusal("the gain map's gamma is not above 0");
                channel.gamma = Fraction::Of(gamma);
                channel.baseOffset = Fraction::Of(value("OffsetSDR").value_or(1.0 / 64));
                channel.alternateOffset = Fraction::Of(value("OffsetHDR").value_or(1.0 / 64));
                metadata.baseHeadroom = Fraction::Of(value("HDRCapacityMin").value_or(0.0));
                metadata.alternateHeadroom = Fraction::Of(*capacityMax);
                // The capacity is stored as the log2 value it is; only the check needs the ratio.
                // A capacity of 2 is tested as 4, and one of 9, as 512, is refused.
                CheckHeadroom(std::exp2(*capacityMax));
                // `channel` refers to channels[0], so this copy has to follow the last assignment
                // to its fields.
                metadata.channels[1] = metadata.channels[2] = channel;
                return metadata;
            }

            // A maker's auxiliary map: its headroom from its XMP, or from the maker note.
            GainMap MakerMap(const File& file, ItemID item, ItemID map)
            {
                GainMap gainMap;
                gainMap.map = map;
                gainMap.size = CheckMapItem(file, item, map);
                if (const auto auxiliary = file.GetItemAuxiliaryType(map))
                    gainMap.urn = auxiliary->GetAuxType();
                const std::vector<std::uint8_t> packet = XMPOf(file, map);
                // The sources are tried in order: the headroom property, the hdrgm metadata, the
                // maker note. A value that is present but unreadable throws in Number and does not
                // pass on to the next source.
                if (const std::optional<double> headroom = Number(XMP::FindProperty(packet, XMP::AppleGainMapNamespace, "HDRGainMapHeadroom")))
                {
                    gainMap.headroom = *headroom;
                    gainMap.headroomSource = "XMP";
                }
                else if (std::optional<GainMapMetadata> metadata = HDRGainMapXMP(packet))
                {
                    // Returns with `headroom` left at 0: HDRGainMapXMP has already checked the
                    // capacity, and composition reads `headroom` only for MakerLinear.
                    gainMap.kind = GainMapKind::MakerLog;
                    gainMap.metadata = *metadata;
                    return gainMap;
                }
                else if (const std::optional<double> noted = MakerNoteHeadroom(CollectEXIFData(file, item)))
                {
                    // The maker note is read from the picture's EXIF data, whereas the XMP above
                    // came from the map item.
                    gainMap.headroom = *noted;
                    gainMap.headroomSource = "maker note";
                }
                else
                    throw Refusal("the gain map " + Named(map) + " states no headroom");
                // Both linear sources meet here, so one check covers them before the value is
                // turned into metadata.
                CheckHeadroom(gainMap.headroom);
                gainMap.kind = GainMapKind::MakerLinear;
                gainMap.metadata = MetadataForHeadroom(gainMap.headroom);
                return gainMap;
            }

            GainMap ToneMapped(const File& file, ItemID item, ItemID toneMap, const std::vector<unsigned int>& inputs)
            {
                // The order of the inputs counts. For picture 5, [5, 9] is accepted with 9 as the
                // map, while [9, 5] and [5, 9, 12] are refused.
                if (inputs.size() != 2 || inputs[0] != item)
                    throw Refusal("the tmap " + Named(toneMap) + " does not derive from the picture and a gain map");
                GainMap gainMap;
                gainMap.toneMap = toneMap;
                gainMap.map = inputs[1];
                gainMap.kind = GainMapKind::ToneMap;
                gainMap.size = CheckMapItem(file, item, gainMap.map);
                if (const auto auxiliary = file.GetItemAuxiliaryType(gainMap.map))
                    gainMap.urn = auxiliary->GetAuxType();
                std::vector<std::uint8_t> payload;
                file.GetItemData(toneMap, payload);
                gainMap.metadata = ParseToneMapPayload(payload.data(), payload.size());
                // A log2 gain can be negative, so its magnitude is bounded: 3 and -3 are both
                // checked as 8.
                for (std::size_t c = 0; c < gainMap.metadata.ChannelCount(); ++c)
                    CheckHeadroom(std::exp2(std::abs(gainMap.metadata.channels[c].gainMapMax.Value())));
                CheckHeadroom(std::exp2(gainMap.metadata.alternateHeadroom.Value()));
                return gainMap;
            }

            GainMapLookup Find(const File& file, ItemID item)
            {
                GainMapLookup lookup;
                for (unsigned int toneMap : ItemScan::ItemsOfType(file, "tmap"))
                {
                    const std::vector<unsigned int> inputs = file.GetReferencedItemIDs(toneMap, "dimg");
                    // The item is looked for at any position, so a tmap that names it second is
                    // still chosen here and then refused by ToneMapped.
                    if (std::find(inputs.begin(), inputs.end(), item) != inputs.end())
                    {
                        lookup.map = ToneMapped(file, item, toneMap, inputs);
                        return lookup;
                    }
                }
                const Container::ItemModel& items = Container::ItemsOf(file);
                // An auxiliary image refers to its picture, not the other way round, so the search
                // goes through the references that point at the item; the first match decides.
                for (const Container::ItemReference* reference : items.ReferencesTo(item))
                {
                    const Container::Item* source = items.Find(reference->from);
                    if (reference->type == "auxl" && source != nullptr && source->roles.auxiliary == Container::AuxiliaryKind::GainMap)
                    {
                        lookup.map = MakerMap(file, item, reference->from);
                        return lookup;
                    }
                }
                return lookup;
            }
        }

        const char* GainMapKindName(GainMapKind kind)
        {
            switch (kind)
            {
            case GainMapKind::MakerLinear: return "maker";
            case GainMapKind::MakerLog: return "maker hdrgm";
            default: return "tmap";
            }
        }

        GainMapLookup FindGainMap(const File& file, ItemID item)
        {
            try
            {
                return Find(file, item);
            }
            catch (const std::bad_alloc&)
            {
                // Running out of memory says nothing about the map, so it goes to the caller
                // instead of being reported as a problem with the file.
                throw;
            }
            catch (const std::exception& error)
            {
                GainMapLookup lookup;
                lookup.problem = error.what();
                return lookup;
            }
        }
    }
}
