// Interleaved pixels: every pixel's samples side by side, 8 or 16 bits each (16 in the
// machine's order), rows top first. What a canvas holds and an encoder takes.
#ifndef TESSALUME_FOUNDATION_PIXELLAYOUT_HPP
#define TESSALUME_FOUNDATION_PIXELLAYOUT_HPP

#include <cstdint>

namespace HEIC
{
    enum class PixelLayout : std::uint8_t
    {
        RGB8,
        RGBA8,
        RGB16,
        RGBA16
    };

    inline unsigned BytesPerPixel(PixelLayout layout)
    {
        switch (layout)
        {
        case PixelLayout::RGB8: return 3;
        case PixelLayout::RGBA8: return 4;
        case PixelLayout::RGB16: return 6;
        default: return 8;
        }
    }
    inline bool HasAlpha(PixelLayout layout) { return layout == PixelLayout::RGBA8 || layout == PixelLayout::RGBA16; }
    inline bool IsSixteenBit(PixelLayout layout) { return layout == PixelLayout::RGB16 || layout == PixelLayout::RGBA16; }
}

#endif
