// The walk over an 8-bit 4:2:0 picture that every nearest-sample conversion to 3-byte pixels
// shares: each chroma pair serves its 2x2 block, two luma rows at a time. `makePixel(cb, cr)`
// gives what writes the block's pixels (`Write(y, out)`), so each kernel keeps its own tables.
#ifndef TESSALUME_DECODING_BLOCKWALK420_HPP
#define TESSALUME_DECODING_BLOCKWALK420_HPP

#include <cstddef>
#include <cstdint>

#include "foundation/PictureView.hpp"

namespace HEIC
{
    namespace YUV420P
    {
        // One or two luma rows that share a chroma row: one chroma pair per 2x2 block.
        // An odd width's last column takes the chroma sample right after the row's last
        // pair, as the plane addressing says.
        template <bool TwoRows, typename MakePixel>
        void WalkBlockRows(const std::uint8_t* luma0, std::ptrdiff_t lumaStride, const std::uint8_t* cb, const std::uint8_t* cr,
                         std::uint64_t width, std::uint8_t* out0, const MakePixel& makePixel)
        {
            const std::uint8_t* luma1 = luma0 + lumaStride;
            std::uint8_t* out1 = out0 + 3 * width;
            const std::uint64_t pairs = width / 2;
            for (std::uint64_t cx = 0; cx < pairs; ++cx)
            {
                const auto pixel = makePixel(cb[cx], cr[cx]);
                pixel.Write(luma0[0], out0);
                pixel.Write(luma0[1], out0 + 3);
                luma0 += 2;
                out0 += 6;
                if (TwoRows)
                {
                    pixel.Write(luma1[0], out1);
                    pixel.Write(luma1[1], out1 + 3);
                    luma1 += 2;
                    out1 += 6;
                }
            }
            if (width % 2 != 0)
            {
                const auto pixel = makePixel(cb[pairs], cr[pairs]);
                pixel.Write(luma0[0], out0);
                if (TwoRows)
                    pixel.Write(luma1[0], out1);
            }
        }

        template <typename MakePixel>
        void ForEachBlock420(const PictureView& picture, std::uint8_t* out, const MakePixel& makePixel)
        {
            const std::uint64_t width = picture.size.width;
            const std::uint64_t height = picture.size.height;
            const PlaneView& luma = picture.plane[0];
            for (std::uint64_t y = 0; y < height; y += 2)
            {
                const std::uint8_t* cb = picture.plane[1].Row(y / 2);
                const std::uint8_t* cr = picture.plane[2].Row(y / 2);
                std::uint8_t* rowOut = out + 3 * y * width;
                if (y + 1 < height)
                    WalkBlockRows<true>(luma.Row(y), luma.stride, cb, cr, width, rowOut, makePixel);
                else
                    WalkBlockRows<false>(luma.Row(y), luma.stride, cb, cr, width, rowOut, makePixel);
            }
        }
    }
}

#endif
