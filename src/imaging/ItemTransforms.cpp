#include "imaging/ItemTransforms.hpp"

#include "imaging/Turn.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace HEIC
{
    namespace ItemTransforms
    {
        namespace
        {
            [[noreturn]] void InvalidAperture() { throw std::runtime_error("Invalid clean aperture"); }

            // floor(n / d) for d > 0.
            std::int64_t FloorDivide(std::int64_t n, std::int64_t d)
            {
                const std::int64_t q = n / d;
                return q * d > n ? q - 1 : q;
            }
        }

        OrientedPlacement::Rect ApertureRect(const ImageSize& size, const CleanAperture& aperture)
        {
            if (aperture.widthD == 0 || aperture.heightD == 0 || aperture.horizontalOffsetD == 0 || aperture.verticalOffsetD == 0)
                InvalidAperture();
            const auto side = [](std::uint32_t n, std::uint32_t d, std::uint64_t full) {
                return std::min<std::uint64_t>(full, n / d);
            };
            // Left edge: offset + (full - clean) / 2, over the common denominator 2 d.
            const auto edge = [](std::uint64_t full, std::uint64_t clean, std::int32_t offsetN, std::uint32_t offsetD) {
                const std::int64_t d = offsetD;
                const std::int64_t twice = 2 * static_cast<std::int64_t>(offsetN) + (static_cast<std::int64_t>(full) - static_cast<std::int64_t>(clean)) * d;
                return FloorDivide(twice, 2 * d);
            };
            const std::uint64_t width = side(aperture.widthN, aperture.widthD, size.width);
            const std::uint64_t height = side(aperture.heightN, aperture.heightD, size.height);
            std::int64_t left = edge(size.width, width, aperture.horizontalOffsetN, aperture.horizontalOffsetD);
            std::int64_t top = edge(size.height, height, aperture.verticalOffsetN, aperture.verticalOffsetD);
            // An aperture that reaches past the picture is moved inside it.
            left = std::min<std::int64_t>(std::max<std::int64_t>(left, 0), static_cast<std::int64_t>(size.width - width));
            top = std::min<std::int64_t>(std::max<std::int64_t>(top, 0), static_cast<std::int64_t>(size.height - height));
            if (width == 0 || height == 0)
                InvalidAperture();
            return {static_cast<std::uint64_t>(left), static_cast<std::uint64_t>(top), width, height};
        }

        Plan PlanFor(const ImageSize& stored, const std::vector<Transform>& transforms)
        {
            Plan plan;
            plan.visible = {0, 0, stored.width, stored.height};
            for (const Transform& transform : transforms)
            {
                switch (transform.kind)
                {
                case Transform::Kind::Rotation:
                    if (transform.angle > 3)
                        throw std::runtime_error(InvalidRotationMessage(static_cast<int>(transform.angle)));
                    plan.orientation = plan.orientation.Then(Orientation::AnticlockwiseQuarterTurns(transform.angle));
                    break;
                case Transform::Kind::Mirror:
                    if (transform.axis > 1)
                        throw std::runtime_error("Invalid mirror axis");
                    plan.orientation = plan.orientation.Then(transform.axis == 0 ? Orientation::FlipTopToBottom() : Orientation::FlipLeftToRight());
                    break;
                case Transform::Kind::CleanAperture:
                {
                    // The rectangle is of the picture as it looks now; carried back through
                    // the orientation so far, it is a rectangle of the visible part.
                    const ImageSize visibleSize{plan.visible.width, plan.visible.height};
                    const ImageSize shown = plan.orientation.Apply(visibleSize);
                    const OrientedPlacement::Rect cut = ApertureRect(shown, transform.aperture);
                    const Orientation back = plan.orientation.Inverse();
                    std::uint64_t x0, y0, x1, y1;
                    back.Map(shown, cut.x, cut.y, x0, y0);
                    back.Map(shown, cut.x + cut.width - 1, cut.y + cut.height - 1, x1, y1);
                    plan.visible = {plan.visible.x + std::min(x0, x1), plan.visible.y + std::min(y0, y1), std::max(x0, x1) - std::min(x0, x1) + 1,
                                    std::max(y0, y1) - std::min(y0, y1) + 1};
                    break;
                }
                }
            }
            plan.size = plan.orientation.Apply({plan.visible.width, plan.visible.height});
            return plan;
        }
    }
}
