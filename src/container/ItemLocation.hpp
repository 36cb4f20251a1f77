// Finding an item's iloc entry, shared by item-data reads and the tile-size check.
#ifndef TESSALUME_CONTAINER_ITEMLOCATION_HPP
#define TESSALUME_CONTAINER_ITEMLOCATION_HPP

#include <limits>
#include <memory>

#include "container/BoxParser.hpp"

namespace HEIC
{
    namespace Container
    {
        // The item's iloc entry; when several carry the ID the last one counts. Null if none.
        inline std::shared_ptr<ISOBMFF::ILOC::Item> FindLocation(const ISOBMFF::ILOC& iloc, std::uint32_t itemID)
        {
            return iloc.GetItem(itemID);
        }

        // The sum of the entry's extent lengths as declared (saturating), before any check
        // against the bytes really there.
        inline std::uint64_t DeclaredLength(const ISOBMFF::ILOC::Item& location)
        {
            std::uint64_t total = 0;
            for (const auto& extent : location.GetExtents())
            {
                const std::uint64_t length = extent->GetLength();
                total = length > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                                    : total + length;
            }
            return total;
        }
    }
}

#endif
