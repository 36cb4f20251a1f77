// The pixel loops of YUV420PDecoder: planar YUV 4:2:0 to interleaved RGB or YCbCr.
#ifndef TESSALUME_DECODING_YUV420PCONVERSION_HPP
#define TESSALUME_DECODING_YUV420PCONVERSION_HPP

#include <cstddef>
#include <cstdint>

namespace HEIC
{
    namespace YUV420P
    {
        // True when `byteCount` input bytes hold every sample that a width x height picture
        // addresses (Y plane, then Cb and Cr planes of floor(width/2)-byte rows) and
        // `outputCount` bytes hold its 3-byte pixels. Safe against overflow for any size.
        bool Fits(std::uint64_t width, std::uint64_t height, std::size_t byteCount, std::size_t outputCount);

        // Convert a picture that Fits; `out` receives 3 * width * height bytes.
        // R = (Cr-128)*1.402 + Y, G = Y - (Cb-128)*0.344 - (Cr-128)*0.714,
        // B = (Cb-128)*1.772 + Y, clamped to 0..255 and rounded half away from zero, exactly
        // as in double precision.
        void ToRGB(const std::uint8_t* data, std::uint64_t width, std::uint64_t height, std::uint8_t* out);
        void ToYCbCr(const std::uint8_t* data, std::uint64_t width, std::uint64_t height, std::uint8_t* out);

        // The same from planes at any place and row distance (chroma rows of at least
        // floor(width / 2) samples, one a 2x2 block).
        void ToRGB(const std::uint8_t* luma, std::uint64_t lumaStride, const std::uint8_t* cb, const std::uint8_t* cr,
                   std::uint64_t chromaStride, std::uint64_t width, std::uint64_t height, std::uint8_t* out);
        void ToYCbCr(const std::uint8_t* luma, std::uint64_t lumaStride, const std::uint8_t* cb, const std::uint8_t* cr,
                     std::uint64_t chromaStride, std::uint64_t width, std::uint64_t height, std::uint8_t* out);
    }
}

#endif
