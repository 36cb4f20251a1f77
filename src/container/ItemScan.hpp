// Item lists that the conversion, the container's queries and the tool's info all take from
// a File, in one place so that they agree on which items count.
#ifndef TESSALUME_CONTAINER_ITEMSCAN_HPP
#define TESSALUME_CONTAINER_ITEMSCAN_HPP

#include <string>
#include <vector>

#include "Tessalume/File.hpp"

namespace HEIC
{
    namespace ItemScan
    {
        // The items whose entry has this type, in item order.
        std::vector<unsigned int> ItemsOfType(const File& file, const std::string& type);

        // The coded tiles of a grid item: the HEVC images of its first reference, in reference
        // order (one item may be named more than once). Other items, such as a grid's derived
        // alpha, are no tiles.
        std::vector<unsigned int> GridTileIDs(const File& file, unsigned int grid);
    }
}

#endif
