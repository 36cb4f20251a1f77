/*
 * Reduces a list of crops, turns and mirrors to one Plan. It starts with the whole stored picture
 * and the identity orientation, then takes the transforms in order: a turn or mirror extends the
 * orientation, while a crop replaces the visible rectangle with a smaller or equal one. Each crop
 * is checked and mapped against the state the earlier entries left, so the list order matters.
 */
#include "imaging/ItemTransforms.hpp"

#include <algorithm>
#include <stdexcept>

#include "Tessalume/Error.hpp"
#include "imaging/Turn.hpp"

namespace HEIC
{
    namespace ItemTransforms
    {
        Plan PlanFor(const ImageSize& stored, const std::vector<ImageTransform>& transforms)
        {
            Plan plan;
            plan.visible = {0, 0, stored.width, stored.height};
            for (const ImageTransform& transform : transforms)
            {
                switch (transform.kind)
                {
                case ImageTransform::Kind::Rotate:
                    if (transform.quarterTurns > 3)
                        throw Error(ErrorCode::CorruptData, InvalidRotationMessage(static_cast<int>(transform.quarterTurns)));
                    plan.orientation = plan.orientation.Then(Orientation::AnticlockwiseQuarterTurns(transform.quarterTurns));
                    break;
                case ImageTransform::Kind::Mirror:
                    if (transform.axis > 1)
                        throw Error(ErrorCode::CorruptData, "Invalid mirror axis");
                    plan.orientation = plan.orientation.Then(transform.axis == 0 ? Orientation::FlipTopToBottom() : Orientation::FlipLeftToRight());
                    break;
                case ImageTransform::Kind::Crop:
                {
                    // The rectangle is of the picture as it looks now; carried back through
                    // the orientation so far, it is a rectangle of the visible part.
                    const ImageSize shown = plan.orientation.Apply({plan.visible.width, plan.visible.height});
                    const PixelRectangle& cut = transform.crop;
                    // The offsets are tested first, so the subtractions cannot wrap, and no sum of
                    // offset and size is formed before it is known to fit.
                    if (cut.width == 0 || cut.height == 0 || cut.x >= shown.width || cut.y >= shown.height ||
                        cut.width > shown.width - cut.x || cut.height > shown.height - cut.y)
                        throw Error(ErrorCode::CorruptData, "Invalid clean aperture");
                    const Orientation back = plan.orientation.Inverse();
                    std::uint64_t x0, y0, x1, y1;
                    // Two opposite corner pixels are enough to fix the rectangle. With 100x50
                    // stored and one anticlockwise turn, the picture shows as 50x100; a 10x20 crop
                    // at (0, 0) has its corners (0, 0) and (9, 19) carried back to (99, 0) and
                    // (80, 9).
                    back.Map(shown, cut.x, cut.y, x0, y0);
                    back.Map(shown, cut.x + cut.width - 1, cut.y + cut.height - 1, x1, y1);
                    // A turn or mirror can swap the corners, hence min and max. The example gives
                    // x 80, y 0, 20 wide, 10 high; adding the old origin keeps earlier crops in
                    // force.
                    plan.visible = {plan.visible.x + std::min(x0, x1), plan.visible.y + std::min(y0, y1), std::max(x0, x1) - std::min(x0, x1) + 1,
                                    std::max(y0, y1) - std::min(y0, y1) + 1};
                    break;
                }
                }
            }
            // Computed once at the end, since it follows from the final rectangle and orientation:
            // sides are swapped after an odd number of quarter turns.
            plan.size = plan.orientation.Apply({plan.visible.width, plan.visible.height});
            return plan;
        }
    }
}
