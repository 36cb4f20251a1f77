// The EXIF block as a TIFF file carries it. A TIFF file is itself the structure that the
// block holds, so the block goes whole at the start of the file (its header then overwritten
// by the file's own, of the same byte order): its Exif and GPS directories keep their
// offsets, and the file's first directory points to them. Its IFD0's words (camera, date) go
// into the file's first directory, which describes the pictures; the block's own IFD0 stays
// unreferenced. A BigTIFF file reads its directories in its own larger form, so it carries
// only those words.
#ifndef TESSALUME_ENCODING_TIFF_TIFFEXIF_HPP
#define TESSALUME_ENCODING_TIFF_TIFFEXIF_HPP

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace HEIC
{
    struct TIFFEXIF
    {
        std::vector<std::uint8_t> prefix;  // that the file starts with; empty for none
        bool bigEndian = false;            // the prefix's byte order, which the file takes
        std::vector<std::pair<std::uint16_t, std::string>> texts;  // IFD0's ASCII words
        std::uint64_t exifDirectory = 0;   // offsets in the file; 0 for none
        std::uint64_t gpsDirectory = 0;

        // From a block starting with "Exif\0\0" (or a bare TIFF structure); nothing for one
        // without a TIFF structure or whose IFD0 cannot be read. Directories that do not lie
        // wholly inside the block are left out.
        static TIFFEXIF Place(const std::vector<std::uint8_t>& block, bool bigTIFF);
    };
}

#endif
