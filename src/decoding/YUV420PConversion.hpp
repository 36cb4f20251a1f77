// The pixel loops of YUV420PDecoder: planar YUV 4:2:0 to interleaved RGB or YCbCr.
#ifndef TESSALUME_DECODING_YUV420PCONVERSION_HPP
#define TESSALUME_DECODING_YUV420PCONVERSION_HPP

#include <cstddef>
#include <cstdint>

#include "Tessalume/Types.hpp"
#include "foundation/PictureView.hpp"

namespace HEIC
{
    namespace YUV420P
    {
        // True when `byteCount` input bytes hold every sample that a width x height picture
        // addresses (Y plane, then Cb and Cr planes of floor(width/2)-byte rows) and
        // `outputCount` bytes hold its 3-byte pixels. Safe against overflow for any size.
        bool Fits(std::uint64_t width, std::uint64_t height, std::size_t byteCount, std::size_t outputCount);

        // A picture packed as the decoder copies it out: the Y plane, then Cb and Cr planes of
        // floor(width / 2)-byte rows, the Cr plane floor(width * height / 4) bytes after Cb.
        PictureView Packed(const std::uint8_t* data, const ImageSize& size);

        // An 8-bit 4:2:0 picture, one chroma pair a 2x2 block (a packed one must Fits), to
        // 3 * width * height bytes of pixels at `out`, rows packed.
        // R = (Cr-128)*1.402 + Y, G = Y - (Cb-128)*0.344 - (Cr-128)*0.714,
        // B = (Cb-128)*1.772 + Y, clamped to 0..255 and rounded half away from zero, exactly
        // as in double precision.
        void ToRGB(const PictureView& picture, std::uint8_t* out);
        void ToYCbCr(const PictureView& picture, std::uint8_t* out);
    }
}

#endif
