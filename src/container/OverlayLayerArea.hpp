// The bound on the pixels of an overlay's layers together, each counted as often as the overlay
// names it: each is placed, and a layer is decoded, once, however often it is named, so this
// bounds what a few bytes of offsets can cost. The File's judgement and the wide stage apply it
// alike, from the sizes the file declares, before any layer is decoded.
#ifndef TESSALUME_CONTAINER_OVERLAYLAYERAREA_HPP
#define TESSALUME_CONTAINER_OVERLAYLAYERAREA_HPP

#include <cstdint>
#include <string>

#include "Tessalume/Options.hpp"
#include "Tessalume/Types.hpp"

namespace HEIC
{
    namespace OverlayLayerArea
    {
        // Saturated rather than wrapped: the sides are 32-bit fields, the factor anything.
        inline std::uint64_t Product(std::uint64_t a, std::uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

        inline std::uint64_t Sum(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

        // The allowance plus the factor times the canvas's area.
        inline std::uint64_t Limit(const ImageSize& canvas, const LimitSettings& limits)
        {
            return Sum(limits.overlayLayerAreaAllowance, Product(limits.overlayLayerAreaFactor, Product(canvas.width, canvas.height)));
        }

        // The running total with one more layer of that size.
        inline std::uint64_t Add(std::uint64_t total, const ImageSize& layer) { return Sum(total, Product(layer.width, layer.height)); }

        inline std::string Refusal(std::uint64_t total, std::uint64_t limit)
        {
            return "Overlay layers of " + std::to_string(total) + " pixels exceed the limit of " + std::to_string(limit) + " pixels";
        }
    }
}

#endif
