// Interleaved pixels: every pixel's samples side by side, 8 or 16 bits each (16 in the
// machine's order), rows top first. What a canvas holds and an encoder takes. Grey pixels
// (one sample, no alpha) are what depth maps and other auxiliary images are made into.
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
        RGBA16,
        Grey8,
        Grey16
    };

    inline unsigned BytesPerPixel(PixelLayout layout)
    {
        switch (layout)
        {
        case PixelLayout::RGB8: return 3;
        case PixelLayout::RGBA8: return 4;
        case PixelLayout::RGB16: return 6;
        case PixelLayout::RGBA16: return 8;
        case PixelLayout::Grey8: return 1;
        default: return 2;
        }
    }
    inline bool HasAlpha(PixelLayout layout) { return layout == PixelLayout::RGBA8 || layout == PixelLayout::RGBA16; }
    inline bool IsSixteenBit(PixelLayout layout)
    {
        return layout == PixelLayout::RGB16 || layout == PixelLayout::RGBA16 || layout == PixelLayout::Grey16;
    }
    inline bool IsGrey(PixelLayout layout) { return layout == PixelLayout::Grey8 || layout == PixelLayout::Grey16; }
    inline unsigned SamplesPerPixel(PixelLayout layout) { return BytesPerPixel(layout) / (IsSixteenBit(layout) ? 2 : 1); }
}

#endif
