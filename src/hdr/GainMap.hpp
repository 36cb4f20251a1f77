// The HDR gain map of an image item: found among the file's items (a maker's auxiliary map,
// or a tmap item that derives the HDR rendition from [base, map]), its metadata in ISO 21496-1
// terms, and its pixels made to lie over the picture as the conversion shows it.
#ifndef TESSALUME_HDR_GAINMAP_HPP
#define TESSALUME_HDR_GAINMAP_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Tessalume/File.hpp"
#include "Tessalume/Options.hpp"
#include "Tessalume/Types.hpp"
#include "conversion/PlannedItems.hpp"
#include "hdr/GainMapMetadata.hpp"

namespace HEIC
{
    namespace HDR
    {
        enum class GainMapKind
        {
            MakerLinear,  // a maker's auxiliary map of linear gains through the sRGB transfer, with a headroom
            MakerLog,     // a maker's auxiliary map whose XMP gives hdrgm metadata (log2 gains)
            ToneMap       // a tmap item's metadata for its map
        };

        const char* GainMapKindName(GainMapKind kind);  // "maker", "maker hdrgm", "tmap"

        struct GainMap
        {
            ItemID map = 0;       // the map's image item
            ItemID toneMap = 0;   // the tmap item, 0 for none
            GainMapKind kind = GainMapKind::ToneMap;
            std::string urn;      // the map's auxC type; empty for a map named only by tmap
            ImageSize size;       // of the map as stored
            // The maker's linear headroom (MakerLinear), and where it was read ("XMP" or
            // "maker note"); 0 and empty otherwise.
            double headroom = 0;
            std::string headroomSource;
            // The map's metadata, as the map's values are once composed (ComposeGainMap):
            // a maker's linear map is re-expressed in log2 space.
            GainMapMetadata metadata;
        };

        // What the file holds for an item: its map, or why a map that it has cannot be used
        // (`problem`, a sentence); neither when it has none.
        struct GainMapLookup
        {
            std::optional<GainMap> map;
            std::string problem;
        };

        // The item's gain map: a tmap item whose dimg references name it first, else an
        // auxiliary image with a gain-map auxC that refers to it (its headroom from the map's
        // XMP, or the maker note of the item's EXIF block). Refused with a problem: a map
        // that is missing, the item itself or one of its tiles, not an image, larger than the
        // item; a tmap whose dimg is not [item, map] or whose payload cannot be read; a
        // headroom below 1 or above 2^8; a maker's map without a headroom. Reads the tmap's
        // and XMP items' data and the EXIF block, no pixels.
        GainMapLookup FindGainMap(const File& file, ItemID item);

        // The map's pixels: 1 sample a pixel (one channel for all) or 3 (multichannel), 8 bits.
        struct GainMapImage
        {
            ImageSize size;
            unsigned channels = 1;
            std::vector<std::uint8_t> data;  // rows packed
        };

        // The map composed (the wide stage's composition of its item, its own transforms left
        // out), re-expressed in log2 space for a maker's linear map, and, with `upright`, cut,
        // turned and mirrored as the item's transforms make the picture, each crop scaled to
        // the map's size. Reads the map's item and the item's transforms and size from `items`.
        // Throws what the composition throws (HEIC::Error, the limits).
        GainMapImage ComposeGainMap(PlannedItems& items, ItemID item, const GainMap& map, bool upright, const LimitSettings& limits,
                                    unsigned int threads);

        // The largest headroom accepted: 8 stops.
        constexpr double MaxHeadroom = 256.0;
    }
}

#endif
