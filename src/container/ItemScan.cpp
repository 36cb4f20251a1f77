/*
 * Filters a File's item lists through its public queries, by entry type or, for a grid's first
 * reference, by codec.
 */
#include "container/ItemScan.hpp"

#include <memory>

#include <ISOBMFF/ISOBMFF.hpp>

#include "container/Codec.hpp"

namespace HEIC
{
    namespace ItemScan
    {
        std::vector<unsigned int> ItemsOfType(const File& file, const std::string& type)
        {
            std::vector<unsigned int> items;
            for (const unsigned int id : file.GetAllItemIDs())
            {
                // An ID with two entries is tested twice against the same first entry, so it can
                // appear twice in the result.
                const std::shared_ptr<ISOBMFF::INFE> entry = file.GetItemInfo(id);
                if (entry && entry->GetItemType() == type)
                    items.push_back(id);
            }
            return items;
        }

        std::vector<unsigned int> GridTileIDs(const File& file, unsigned int grid)
        {
            std::vector<unsigned int> tiles;
            // AV1 tiles are left out, so a grid of AV1 images gives an empty list.
            for (const unsigned int id : file.GetLinkedItemIDs(grid))
                if (Container::CodecOfItemType(file.GetItemType(id)) == Codec::HEVC)
                    tiles.push_back(id);
            return tiles;
        }
    }
}
