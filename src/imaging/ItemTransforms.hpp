// An item's transformative properties (clean aperture, rotation, mirror), in the order the item
// lists them, reduced to one step: the part of the stored picture that shows, and how it is
// then turned and mirrored. Cropping commutes with turning and mirroring once the rectangle is
// carried back into stored coordinates, so any sequence comes down to this pair, and the pixels
// can be placed straight where they end up.
#ifndef TESSALUME_IMAGING_ITEMTRANSFORMS_HPP
#define TESSALUME_IMAGING_ITEMTRANSFORMS_HPP

#include <cstdint>
#include <vector>

#include "Tessalume/Types.hpp"
#include "imaging/Orientation.hpp"

namespace HEIC
{
    namespace ItemTransforms
    {
        // A clap box's fractions: the clean aperture's width and height, and the offset of its
        // centre from the picture's centre.
        struct CleanAperture
        {
            std::uint32_t widthN = 0, widthD = 1;
            std::uint32_t heightN = 0, heightD = 1;
            std::int32_t horizontalOffsetN = 0;
            std::uint32_t horizontalOffsetD = 1;
            std::int32_t verticalOffsetN = 0;
            std::uint32_t verticalOffsetD = 1;
        };

        struct Transform
        {
            enum class Kind
            {
                CleanAperture,
                Rotation,  // irot: `angle` quarter turns anticlockwise
                Mirror     // imir: `axis` 0 flips top to bottom, 1 left to right
            };
            Kind kind = Kind::Rotation;
            CleanAperture aperture;
            unsigned angle = 0;
            unsigned axis = 0;
        };

        struct Plan
        {
            OrientedPlacement::Rect visible;  // in the stored picture
            Orientation orientation;          // applied to the visible part
            ImageSize size;                   // of the result
        };

        // The rectangle that a clean aperture keeps of a picture of `size`: its sides rounded
        // down to whole pixels and at most the picture's, its left and top edges rounded
        // down, moved inside the picture where it reaches past an edge.
        // Fails with "Invalid clean aperture" for a zero denominator or an empty result.
        OrientedPlacement::Rect ApertureRect(const ImageSize& size, const CleanAperture& aperture);

        // Fails as ApertureRect does, and with "Invalid image rotation: " as the strict
        // conversion does for an angle above 3, "Invalid mirror axis" for an axis above 1.
        Plan PlanFor(const ImageSize& stored, const std::vector<Transform>& transforms);
    }
}

#endif
