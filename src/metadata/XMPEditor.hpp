// The one edit an XMP packet needs for upright pixels: its tiff:Orientation and
// exif:Orientation set to 1, as the EXIF block's is, so that a viewer that reads the packet does
// not turn the picture again. A packet whose orientation cannot be told or set is not carried.
#ifndef TESSALUME_METADATA_XMPEDITOR_HPP
#define TESSALUME_METADATA_XMPEDITOR_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace HEIC
{
    namespace XMP
    {
        enum class Outcome
        {
            Unchanged,  // no orientation but 1 (or none at all, or an empty packet)
            Edited,     // every orientation from 2 to 8 reads 1
            LeftOut     // not well-formed XML, or an orientation that could not be set
        };

        struct EditResult
        {
            std::vector<std::uint8_t> packet;  // empty when left out
            Outcome outcome = Outcome::Unchanged;
            std::string warning;               // for the log when left out
        };

        // Every orientation value (ScanPacket) that states 2 to 8 becomes "1": only the bytes
        // that spell the value are replaced, so the rest of the packet stays as it was. A value
        // spelt in more than one byte ("&#54;", " 06") leaves the packet shorter; the padding
        // before its closing <?xpacket end?> grows by as much, so the packet keeps its length
        // there. Values that state no orientation (9, "six") are left as they are. The edited
        // packet is read again, and left out if anything but 1 is still found in it.
        EditResult MakeUpright(std::vector<std::uint8_t> packet);
    }
}

#endif
