// An item's transforms (clean aperture, rotation, mirror), in the order the item lists them,
// reduced to one step: the part of the stored picture that shows, and how it is then turned
// and mirrored. Cropping commutes with turning and mirroring once the rectangle is carried back
// into stored coordinates, so any sequence comes down to this pair, and the pixels can be
// placed straight where they end up.
#ifndef TESSALUME_IMAGING_ITEMTRANSFORMS_HPP
#define TESSALUME_IMAGING_ITEMTRANSFORMS_HPP

#include <vector>

#include "Tessalume/ImageStructure.hpp"
#include "Tessalume/Types.hpp"
#include "imaging/Orientation.hpp"

namespace HEIC
{
    namespace ItemTransforms
    {
        struct Plan
        {
            OrientedPlacement::Rect visible;  // in the stored picture
            Orientation orientation;          // applied to the visible part
            ImageSize size;                   // of the result
        };

        // The transforms as File::GetItemTransforms resolves them, each crop a rectangle of
        // the picture as the transforms before it made it. Fails with "Invalid image
        // rotation: " as the strict conversion does for more than 3 quarter turns, "Invalid
        // mirror axis" for an axis above 1, and "Invalid clean aperture" for a crop that does
        // not lie inside the picture it cuts or keeps nothing of it.
        Plan PlanFor(const ImageSize& stored, const std::vector<ImageTransform>& transforms);
    }
}

#endif
