// Interleaved 3-byte pixels scaled down to a smaller size, for thumbnails made from a larger
// image. The three channels are filtered alike, so RGB and YCbCr pixels both come out right.
#ifndef TESSALUME_IMAGING_PIXELSCALING_HPP
#define TESSALUME_IMAGING_PIXELSCALING_HPP

#include <cstdint>
#include <vector>

#include "Tessalume/Types.hpp"

namespace HEIC
{
    namespace PixelScaling
    {
        // The size that fits `size` into a square of `longestSide`, the sides in the same
        // ratio, each at least 1; `size` itself when it fits already (never scaled up).
        ImageSize FitWithin(const ImageSize& size, std::uint64_t longestSide);

        // `pixels` (rows packed, 3 bytes a pixel, of `from`) scaled to `to` with an
        // area-averaging filter. Throws std::runtime_error "Cannot scale image" when the
        // scaler cannot be set up for these sizes.
        std::vector<std::uint8_t> Scale(const std::uint8_t* pixels, const ImageSize& from, const ImageSize& to);
    }
}

#endif
