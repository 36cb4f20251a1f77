// How the items of an opened file relate, read through the File's public queries: each image's
// thumbnails and metadata blocks.
#ifndef TESSALUME_PYTHON_ITEMRELATIONS_HPP
#define TESSALUME_PYTHON_ITEMRELATIONS_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Tessalume/File.hpp"

namespace TessalumePython
{
    bool IsImageItem(const HEIC::File& file, unsigned int item);
    // The items with a reference of `type` ("thmb", "auxl") to `item`, in file order.
    std::vector<unsigned int> ItemsReferringTo(const HEIC::File& file, unsigned int item, const std::string& type);
    std::string AuxiliaryType(const HEIC::File& file, unsigned int item);  // the auxC's URN, or empty
    // The TIFF structure of the image's Exif item (what follows the item's offset field and
    // any "Exif\0\0"), or none; a block whose offset lies outside it is none too.
    std::optional<std::vector<std::uint8_t>> EXIFOf(const HEIC::File& file, unsigned int item);
    // The image's XMP packet (a "mime" item of application/rdf+xml), or none.
    std::optional<std::vector<std::uint8_t>> XMPOf(const HEIC::File& file, unsigned int item);
    std::optional<std::vector<std::uint8_t>> ICCProfileOf(const HEIC::File& file, unsigned int item);
}

#endif
