// The one edit an XMP packet needs for upright pixels: its tiff:Orientation set to 1, as the
// EXIF block's is, so that a viewer that reads the packet does not turn the picture again.
#ifndef TESSALUME_METADATA_XMPEDITOR_HPP
#define TESSALUME_METADATA_XMPEDITOR_HPP

#include <cstdint>
#include <vector>

namespace HEIC
{
    namespace XMP
    {
        // Every tiff:Orientation written as an attribute (tiff:Orientation="6", or with single
        // quotes) or as an element (<tiff:Orientation>6</tiff:Orientation>) whose value is one
        // digit from 2 to 8 reads 1 afterwards. The packet keeps its length, so its padding
        // stays right; nothing else changes. Answers whether anything did.
        bool MakeUpright(std::vector<std::uint8_t>& packet);
    }
}

#endif
