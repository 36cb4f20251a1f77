// File's query of an image's gain map, answered by the reader.
#include <cmath>

#include "Tessalume/File.hpp"
#include "hdr/GainMap.hpp"

namespace HEIC
{
    // Flattens the lookup's result into plain values: fractions become doubles, and the kind
    // becomes a name. The problem is copied before the map is tested, so it reaches the caller
    // even when there is no map to describe.
    GainMapDescription File::GetItemGainMap(unsigned int itemID) const
    {
        const HDR::GainMapLookup lookup = HDR::FindGainMap(*this, itemID);
        GainMapDescription description;
        description.problem = lookup.problem;
        if (!lookup.map)
            return description;
        const HDR::GainMap& map = *lookup.map;
        const HDR::GainMapMetadata& metadata = map.metadata;
        description.mapID = map.map;
        description.toneMapID = map.toneMap;
        description.kind = HDR::GainMapKindName(map.kind);
        description.auxiliaryType = map.urn;
        description.size = map.size;
        description.headroomSource = map.kind == HDR::GainMapKind::ToneMap ? "tmap" : map.kind == HDR::GainMapKind::MakerLog ? "hdrgm XMP" : map.headroomSource;
        description.multichannel = metadata.multichannel;
        description.baseHeadroom = metadata.baseHeadroom.Value();
        description.alternateHeadroom = metadata.alternateHeadroom.Value();
        // A MakerLinear map carries its linear headroom directly; for the other kinds it is
        // derived from the log2 value, so 2 stops give 4.
        description.headroom = map.kind == HDR::GainMapKind::MakerLinear ? map.headroom : std::exp2(description.alternateHeadroom);
        // Fills three channels even for a single-channel map, which relies on the metadata holding
        // copies of the first channel in the other two.
        for (std::size_t c = 0; c < 3; ++c)
        {
            const HDR::GainMapChannel& channel = metadata.channels[c];
            description.gainMapMin[c] = channel.gainMapMin.Value();
            description.gainMapMax[c] = channel.gainMapMax.Value();
            description.gamma[c] = channel.gamma.Value();
            description.baseOffset[c] = channel.baseOffset.Value();
            description.alternateOffset[c] = channel.alternateOffset.Value();
        }
        return description;
    }
}
