// The EXIF block that a JPEG carries, taken from a HEIC file's "Exif" items.
#ifndef TESSALUME_CONVERSION_EXIFDATA_HPP
#define TESSALUME_CONVERSION_EXIFDATA_HPP

#include <cstdint>
#include <vector>

#include "Tessalume/File.hpp"

namespace HEIC
{
    // An Exif item's data as a JPEG APP1 segment wants it: "Exif", two zero bytes, then the
    // TIFF structure. The item starts with a 4-byte offset from the end of that field to the
    // TIFF header; where a TIFF header ("II*\0" or "MM\0*") lies there, whatever precedes it
    // (an APP1 marker and length, for instance) is replaced by the identifier. Otherwise the
    // data less its first four bytes is passed on, and data shorter than that field as it is.
    std::vector<std::uint8_t> MakeEXIFBlock(std::vector<std::uint8_t> itemData);

    // The block of the Exif item that describes `item` (Metadata::FindEXIFItem); empty when
    // there is none.
    std::vector<std::uint8_t> CollectEXIFData(const File& file, unsigned int item);
}

#endif
