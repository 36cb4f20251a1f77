// What the tile streams of one image may take in memory, whatever their codec.
#ifndef TESSALUME_CONTAINER_TILESTREAMBOUND_HPP
#define TESSALUME_CONTAINER_TILESTREAMBOUND_HPP

#include <cstdint>

#include "Tessalume/Options.hpp"

namespace HEIC
{
    namespace Container
    {
        // Besides the bound on item data: the allowance and the expansion times the file's
        // size, saturated rather than wrapped.
        inline std::uint64_t TileStreamBound(const LimitSettings& limits, std::uint64_t fileSize)
        {
            if (limits.tileStreamExpansion != 0 && fileSize > (UINT64_MAX - limits.tileStreamAllowance) / limits.tileStreamExpansion)
                return UINT64_MAX;
            return limits.tileStreamAllowance + limits.tileStreamExpansion * fileSize;
        }
    }
}

#endif
