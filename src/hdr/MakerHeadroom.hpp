// The headroom of one maker's gain map where its XMP does not state it: from two values of the
// maker note in the photo's EXIF block, by the formula that the maker published.
#ifndef TESSALUME_HDR_MAKERHEADROOM_HPP
#define TESSALUME_HDR_MAKERHEADROOM_HPP

#include <cstdint>
#include <optional>
#include <vector>

namespace HEIC
{
    namespace HDR
    {
        // The linear headroom (at least 1) for maker-note tags 33 and 48; a missing tag 48
        // counts as 0.
        double HeadroomFromMakerNote(double tag33, std::optional<double> tag48);

        // The headroom from an EXIF block ("Exif\0\0" and a TIFF structure) whose Exif
        // directory holds that maker's note ("Apple iOS" and a big-endian directory); nothing
        // when the block has no such note or the note no tag 33. Throws HEIC::Error
        // (CorruptData) for a note whose directory or values lie outside it.
        std::optional<double> MakerNoteHeadroom(const std::vector<std::uint8_t>& exifBlock);
    }
}

#endif
