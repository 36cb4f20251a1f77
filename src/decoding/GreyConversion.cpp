/*
 * Writes the luma plane of a picture as grey rows and leaves chroma unread. Convert checks the
 * layout and bit depth before it touches the output, copies whole rows when both sides have 8
 * bits, and otherwise calls ScaleRows, whose element type must match the output bits passed with
 * it.
 */
#include "decoding/GreyConversion.hpp"

#include <cstring>
#include <stdexcept>

namespace HEIC
{
    namespace GreyConversion
    {
        namespace
        {
            template <typename Out>
            void ScaleRows(const PictureView& picture, unsigned outBits, std::uint8_t* out, std::ptrdiff_t stride)
            {
                const unsigned inBits = picture.format.bitDepth;
                const std::uint32_t inMax = (1u << inBits) - 1, outMax = (1u << outBits) - 1;
                for (std::uint64_t y = 0; y < picture.size.height; ++y)
                {
                    const std::uint8_t* row = picture.plane[0].Row(y);
                    Out* target = reinterpret_cast<Out*>(out + static_cast<std::ptrdiff_t>(y) * stride);
                    for (std::uint64_t x = 0; x < picture.size.width; ++x)
                    {
                        std::uint32_t sample;
                        if (inBits > 8)
                        {
                            std::uint16_t wide;
                            // Copying the two bytes avoids any demand on the alignment of the row.
                            std::memcpy(&wide, row + 2 * x, 2);
                            sample = wide;
                        }
                        else
                            sample = row[x];
                        sample = sample > inMax ? inMax : sample;  // stray high bits of a decoder's word
                        // Adding half the divisor rounds to nearest: a 10-bit 512 becomes (512 *
                        // 255 + 511) / 1023 = 128 in 8 bits. The largest sum, 65535 * 65535 +
                        // 32767, still fits in 32 unsigned bits.
                        target[x] = static_cast<Out>((sample * outMax + inMax / 2) / inMax);
                    }
                }
            }
        }

        void Convert(const PictureView& picture, PixelLayout layout, std::uint8_t* out, std::ptrdiff_t stride)
        {
            if (!IsGrey(layout))
                throw std::invalid_argument("Grey conversion needs grey pixels");
            if (picture.format.bitDepth < 8 || picture.format.bitDepth > 16)
                throw std::invalid_argument("Unsupported picture format");
            if (layout == PixelLayout::Grey8 && picture.format.bitDepth == 8)
            {
                // Rows are copied one by one because either side may pad its rows beyond the
                // width.
                for (std::uint64_t y = 0; y < picture.size.height; ++y)
                    std::memcpy(out + static_cast<std::ptrdiff_t>(y) * stride, picture.plane[0].Row(y), static_cast<std::size_t>(picture.size.width));
                return;
            }
            if (layout == PixelLayout::Grey8)
                ScaleRows<std::uint8_t>(picture, 8, out, stride);
            else
                ScaleRows<std::uint16_t>(picture, 16, out, stride);
        }
    }
}
