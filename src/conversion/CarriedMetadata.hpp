// The EXIF block and XMP packet that an output carries under MetadataMode::Carry: the item's
// own (found through its cdsc references), the EXIF block set upright and fitted to what the
// format holds (its MetadataCapacity). Whatever cannot be carried is left out with a warning, never failing the
// conversion, whose pixels do not depend on it.
#ifndef TESSALUME_CONVERSION_CARRIEDMETADATA_HPP
#define TESSALUME_CONVERSION_CARRIEDMETADATA_HPP

#include <string>
#include <vector>

#include "Tessalume/File.hpp"
#include "Tessalume/Warning.hpp"
#include "encoding/Format.hpp"

namespace HEIC
{
    // Sets `blocks.exifData` for upright pixels: Orientation 1, within the format's EXIF place
    // (trimmed, or left out) and, where the limits bound it, within `maxSize` bytes
    // (LimitSettings::maxEXIFSize); only a TIFF structure where the place holds nothing else. A
    // block whose orientation cannot be read or set, or that holds no TIFF structure, is left
    // out. Warnings go to `warnings`.
    void CarryUprightEXIF(const File& file, unsigned int item, const MetadataCapacity& capacity, std::uint64_t maxSize, MetadataBlocks& blocks,
                          std::vector<Warning>& warnings);

    // Sets `blocks.xmpPacket` (less any trailing zero bytes, and less the hdrgm properties and
    // GContainer directory that announce a gain map), within the format's XMP place;
    // for `upright` pixels with its orientation set to 1, and left out when it is not
    // well-formed XML or its orientation cannot be set.
    void CarryXMP(const File& file, unsigned int item, const MetadataCapacity& capacity, bool upright, MetadataBlocks& blocks,
                  std::vector<Warning>& warnings);
}

#endif
