// Edits of an EXIF block ("Exif", two zero bytes, then a TIFF structure) for pixels that are
// written upright: its Orientation set to 1, and a block too large for the output trimmed.
// Nothing here trusts the block: every offset is checked against its size before use, and a
// block that cannot be edited safely is left out rather than carried half-edited.
#ifndef TESSALUME_METADATA_EXIFEDITOR_HPP
#define TESSALUME_METADATA_EXIFEDITOR_HPP

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace HEIC
{
    namespace EXIF
    {
        enum class Outcome
        {
            Unchanged,         // carried as it came: nothing to edit
            Edited,            // Orientation set to 1 in place
            TrimmedThumbnail,  // rebuilt without IFD1 and its thumbnail to fit
            TrimmedMakerNote,  // rebuilt without IFD1, its thumbnail and the maker note to fit
            LeftOut            // too large even so, malformed where an edit was needed, or no TIFF structure
        };

        struct EditResult
        {
            std::vector<std::uint8_t> block;  // empty when left out
            Outcome outcome = Outcome::Unchanged;
            // For the log when the block was trimmed or left out; empty otherwise.
            std::string warning;
        };

        // The block as it goes with upright pixels: every Orientation entry of IFD0 and of IFD1
        // reads 1, and the block holds at most `sizeLimit` bytes. A block larger than that is
        // rebuilt without IFD1 (the thumbnail) and, if still too large, without the maker note,
        // every offset moved with the data; when even that does not fit it is left out. A block
        // without IFD0, or whose IFD0 or IFD1 is cut short, cannot be edited safely and is left
        // out. So is a block that holds no TIFF structure (a broken header such as "MM*\0", or
        // no TIFF at all): readers that guess past a broken header would find the stored
        // orientation, and anything else is no EXIF.
        EditResult MakeUpright(std::vector<std::uint8_t> block, std::size_t sizeLimit = std::numeric_limits<std::size_t>::max());

        // The TIFF structure of a block (without "Exif\0\0"), as PNG's eXIf chunk holds it;
        // empty when the block holds none.
        std::vector<std::uint8_t> TIFFPart(const std::vector<std::uint8_t>& block);
    }
}

#endif
