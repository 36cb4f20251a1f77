// The luma plane of any decoded picture as grey pixels of 8 or 16 bits: what a depth map, an
// alpha plane or another monochrome auxiliary image is written as. Each sample is taken as
// coded, with no range or matrix applied (a depth map's codes are distances, not a video
// signal), and scaled to the output's depth: round(s * (2^m - 1) / (2^n - 1)) for a sample s of
// n bits written with m, so 8-bit samples to 8-bit grey are copied.
#ifndef TESSALUME_DECODING_GREYCONVERSION_HPP
#define TESSALUME_DECODING_GREYCONVERSION_HPP

#include <cstddef>
#include <cstdint>

#include "foundation/PictureView.hpp"
#include "foundation/PixelLayout.hpp"

namespace HEIC
{
    namespace GreyConversion
    {
        // `layout` is Grey8 or Grey16 (std::invalid_argument otherwise); `out` takes the
        // picture's size, a row every `stride` bytes, 16-bit samples in the machine's order.
        void Convert(const PictureView& picture, PixelLayout layout, std::uint8_t* out, std::ptrdiff_t stride);
    }
}

#endif
