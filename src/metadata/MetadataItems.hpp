// The items that describe an image: its EXIF block and its XMP packet, found through their
// "cdsc" (content describes) references.
#ifndef TESSALUME_METADATA_METADATAITEMS_HPP
#define TESSALUME_METADATA_METADATAITEMS_HPP

#include <cstdint>
#include <vector>

#include "Tessalume/File.hpp"

namespace HEIC
{
    namespace Metadata
    {
        // The last "Exif" item in item order whose cdsc reference points to `item`; when none
        // does, the last "Exif" item in item order (so a file whose every Exif item describes
        // the image converts as it always did); 0 when there is none at all.
        unsigned int FindEXIFItem(const File& file, unsigned int item);

        // The first "mime" item of content type application/rdf+xml, stored without content
        // encoding, whose cdsc reference points to `item`; 0 when there is none.
        unsigned int FindXMPItem(const File& file, unsigned int item);

        // The items that refer to `item` by a reference of this type, in iref order.
        std::vector<unsigned int> ReferringItems(const File& file, unsigned int item, const char* type);
    }
}

#endif
