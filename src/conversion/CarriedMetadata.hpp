// The EXIF block and XMP packet that an output carries under MetadataMode::Carry: the item's
// own (found through its cdsc references), the EXIF block set upright and fitted to what the
// format holds. Whatever cannot be carried is left out with a warning, never failing the
// conversion, whose pixels do not depend on it.
#ifndef TESSALUME_CONVERSION_CARRIEDMETADATA_HPP
#define TESSALUME_CONVERSION_CARRIEDMETADATA_HPP

#include <string>
#include <vector>

#include "Tessalume/Converter.hpp"
#include "Tessalume/File.hpp"
#include "Tessalume/Warning.hpp"
#include "encoding/Encoder.hpp"

namespace HEIC
{
    // Sets `blocks.exifData` for upright pixels: Orientation 1, within one APP1 segment for
    // JPEG (trimmed, or left out) and within `maxSize` bytes there (LimitSettings::maxEXIFSize),
    // a TIFF structure for PNG's eXIf. Warnings go to `warnings`.
    void CarryUprightEXIF(const File& file, unsigned int item, Converter::OutputFormat format, std::uint64_t maxSize, MetadataBlocks& blocks,
                          std::vector<Warning>& warnings);

    // Sets `blocks.xmpPacket` (less any trailing zero bytes), within one APP1 segment for JPEG;
    // for `upright` pixels with its tiff:Orientation set to 1.
    void CarryXMP(const File& file, unsigned int item, Converter::OutputFormat format, bool upright, MetadataBlocks& blocks,
                  std::vector<Warning>& warnings);
}

#endif
