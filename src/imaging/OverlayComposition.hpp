// Composing an iovl overlay: a canvas of the overlay's size filled with its fill colour, and
// each child image, already converted to the canvas's pixel layout, placed at its offset (which
// may lie outside the canvas: the child is cut at the edges). A child with alpha is blended
// over what lies below it; one without replaces it. Blending is of colours that are not
// premultiplied: A = As + Ad (1 - As), C = (Cs As + Cd Ad (1 - As)) / A. The overlay's own
// transforms may be applied while the children are placed.
#ifndef TESSALUME_IMAGING_OVERLAYCOMPOSITION_HPP
#define TESSALUME_IMAGING_OVERLAYCOMPOSITION_HPP

#include <cstddef>
#include <cstdint>

#include "Tessalume/Types.hpp"
#include "foundation/PixelLayout.hpp"
#include "imaging/Orientation.hpp"

namespace HEIC
{
    namespace OverlayComposition
    {
        // Fills every pixel with the colour, whose four values (R, G, B, A) are 16-bit as the
        // iovl box holds them; an 8-bit layout takes round(v * 255 / 65535), a layout without
        // alpha leaves A out.
        void Fill(std::uint8_t* canvas, std::ptrdiff_t stride, const ImageSize& size, PixelLayout layout, const std::uint16_t colour[4]);

        // Places a child of `childSize` (rows `childStride` bytes apart, in `childLayout`,
        // which has the canvas's depth and may add or lack alpha) with its top-left pixel at
        // (x, y) of the canvas.
        void Place(const std::uint8_t* child, std::ptrdiff_t childStride, const ImageSize& childSize, PixelLayout childLayout, std::int64_t x,
                   std::int64_t y, std::uint8_t* canvas, std::ptrdiff_t stride, const ImageSize& size, PixelLayout layout);

        // As Place, onto a canvas that holds only the overlay's `visible` part, turned and
        // mirrored by `orientation` (as ItemTransforms plans them): the child is cut to that
        // part and each of its pixels blended where it ends up, so the overlay's transforms
        // take no second canvas.
        void PlaceOriented(const std::uint8_t* child, std::ptrdiff_t childStride, const ImageSize& childSize, PixelLayout childLayout, std::int64_t x,
                           std::int64_t y, const OrientedPlacement::Rect& visible, const Orientation& orientation, std::uint8_t* canvas,
                           std::ptrdiff_t stride, PixelLayout layout);
    }
}

#endif
