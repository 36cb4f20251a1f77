// The interleaved pixel buffer shared by the bitmap and the encoders: three bytes a pixel,
// rows packed, top row first.
#ifndef TESSALUME_IMAGING_PIXELBUFFER_HPP
#define TESSALUME_IMAGING_PIXELBUFFER_HPP

#include <cstdint>
#include <limits>

#include "Tessalume/Types.hpp"

namespace HEIC
{
    namespace PixelBuffer
    {
        constexpr std::uint64_t BytesPerPixel = 3;

        // Sets byteCount to 3 x width x height; false when that product cannot be represented,
        // so that no size check is ever fooled by a product that wrapped around.
        inline bool ByteCount(const ImageSize& size, std::uint64_t& byteCount)
        {
            constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
            if (size.width != 0 && size.height > maximum / size.width)
            {
                return false;
            }
            const std::uint64_t area = size.width * size.height;
            if (area > maximum / BytesPerPixel)
            {
                return false;
            }
            byteCount = area * BytesPerPixel;
            return true;
        }

        // True when the buffer holds exactly the bytes that the size claims.
        inline bool Matches(const ImageSize& size, std::uint64_t bufferSize)
        {
            std::uint64_t byteCount = 0;
            return ByteCount(size, byteCount) && byteCount == bufferSize;
        }
    }
}

#endif
