// The one bound on how many pixels a picture, or the tiles of one together, may hold
// (LimitSettings::maxImageArea), refused before anything of that size is allocated or decoded:
// a few bytes of a file can declare gigabytes. Both pipelines, the wide stage, the conversion
// rules and the frames check through here, in one wording.
#ifndef TESSALUME_FOUNDATION_IMAGEAREA_HPP
#define TESSALUME_FOUNDATION_IMAGEAREA_HPP

#include <cstdint>
#include <string>

#include "Tessalume/Error.hpp"
#include "Tessalume/Types.hpp"

namespace HEIC
{
    // Whether width x height exceeds `maxArea`, without forming a product that could wrap.
    inline bool ExceedsArea(const ImageSize& size, std::uint64_t maxArea) { return size.width != 0 && size.height > maxArea / size.width; }

    // "Image size WxH exceeds the limit of N pixels".
    inline void CheckImageArea(const ImageSize& size, std::uint64_t maxArea)
    {
        if (ExceedsArea(size, maxArea))
            throw Error(ErrorCode::LimitExceeded, "Image size " + std::to_string(size.width) + "x" + std::to_string(size.height) + " exceeds the limit of " +
                                                      std::to_string(maxArea) + " pixels");
    }

    // Adds a tile's pixels to `total`, the tiles' so far: a grid may name one small tile
    // thousands of times, and together they may not hold more than the largest picture.
    inline void AddTileArea(std::uint64_t& total, const ImageSize& tile, std::uint64_t maxArea)
    {
        if (ExceedsArea(tile, maxArea) || tile.width * tile.height > maxArea - total)
            throw Error(ErrorCode::LimitExceeded, "Image tiles exceed the limit of " + std::to_string(maxArea) + " pixels");
        total += tile.width * tile.height;
    }
}

#endif
