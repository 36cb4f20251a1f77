// The rectangle that a clean aperture keeps of an image of a given size.
#ifndef TESSALUME_CONTAINER_CLEANAPERTURE_HPP
#define TESSALUME_CONTAINER_CLEANAPERTURE_HPP

#include <cstdint>

#include "Tessalume/ImageStructure.hpp"

namespace HEIC
{
    namespace Container
    {
        // The aperture's fractions as stored (denominators never 0).
        struct ApertureFractions
        {
            std::uint32_t widthN = 0, widthD = 1;
            std::uint32_t heightN = 0, heightD = 1;
            std::int32_t horizontalOffsetN = 0;
            std::uint32_t horizontalOffsetD = 1;
            std::int32_t verticalOffsetN = 0;
            std::uint32_t verticalOffsetD = 1;
        };

        // The aperture is widthN / widthD x heightN / heightD pixels, centred at the image's
        // centre ((size - 1) / 2) moved by the offsets; its size and its left and top edges are
        // rounded to the nearest pixel, halves up. The part of it inside the image is kept.
        // Throws std::runtime_error when nothing of the image is left.
        PixelRectangle CleanApertureRectangle(const ApertureFractions& aperture, const ImageSize& size);
    }
}

#endif
