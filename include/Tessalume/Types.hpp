// Value types that cross between the parts of the library.
#ifndef TESSALUME_TYPES_HPP
#define TESSALUME_TYPES_HPP

#include <cstdint>
#include <utility>
#include <vector>

namespace HEIC
{
    // Size of an image, a tile or a pixel canvas, in pixels. Width always comes first.
    struct ImageSize
    {
        std::uint64_t width = 0;
        std::uint64_t height = 0;
    };

    inline bool operator==(const ImageSize& a, const ImageSize& b) { return a.width == b.width && a.height == b.height; }
    inline bool operator!=(const ImageSize& a, const ImageSize& b) { return !(a == b); }

    // A tile: its size and its bytes. The bytes are, depending on the stage, an HEVC
    // Annex B stream, planar YUV 4:2:0 samples, or interleaved 3-byte pixels.
    using Tile = std::pair<ImageSize, std::vector<unsigned char>>;

    // Identifier of an item inside a HEIC file; 0 means "no item".
    using ItemID = unsigned int;
}

#endif
