// The eight ways of turning and mirroring a picture, how they combine, and placing interleaved
// pixels of any size turned and mirrored at once: the wide mode's transforms cost no second
// canvas. The strict pipeline's quarter turns (PixelRotation) are placed by the same walk.
#ifndef TESSALUME_IMAGING_ORIENTATION_HPP
#define TESSALUME_IMAGING_ORIENTATION_HPP

#include <cstddef>
#include <cstdint>

#include "Tessalume/Types.hpp"

namespace HEIC
{
    // Pixel (x, y) of a w x h picture goes to (a x + b y + c, d x + e y + f) of the result,
    // where a, b, d, e are -1, 0 or 1 and c, f put the result at the origin.
    class Orientation
    {
    public:
        Orientation() = default;  // as stored

        static Orientation ClockwiseQuarterTurns(unsigned turns);
        // irot: quarter turns anticlockwise.
        static Orientation AnticlockwiseQuarterTurns(unsigned turns) { return ClockwiseQuarterTurns((4 - turns % 4) % 4); }
        static Orientation FlipTopToBottom();  // imir axis 0: about the horizontal axis
        static Orientation FlipLeftToRight();  // imir axis 1: about the vertical axis

        // This, then `next`.
        Orientation Then(const Orientation& next) const;
        Orientation Inverse() const;

        bool IsIdentity() const { return a == 1 && e == 1; }
        bool SwapsSides() const { return a == 0; }
        ImageSize Apply(const ImageSize& size) const { return SwapsSides() ? ImageSize{size.height, size.width} : size; }
        // Where pixel (x, y) of a picture of `size` lands.
        void Map(const ImageSize& size, std::uint64_t x, std::uint64_t y, std::uint64_t& outX, std::uint64_t& outY) const;

        bool operator==(const Orientation& other) const { return a == other.a && b == other.b && d == other.d && e == other.e; }
        bool operator!=(const Orientation& other) const { return !(*this == other); }

    private:
        Orientation(int a, int b, int d, int e) : a(a), b(b), d(d), e(e) {}
        int a = 1, b = 0, d = 0, e = 1;
    };

    namespace OrientedPlacement
    {
        struct Rect
        {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            std::uint64_t width = 0;
            std::uint64_t height = 0;
        };

        // A block of interleaved pixels (`bytesPerPixel` of 1 to 8, rows `sourceStride` bytes
        // apart, columns x rows) that lies at (x, y) of a stored picture, placed where the
        // picture cut to `visible` and then oriented has it: into `destination`, which holds
        // the oriented visible part, rows `destinationStride` bytes apart. Pixels outside
        // `visible` are left out.
        void Place(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint64_t columns, std::uint64_t rows, std::uint64_t x,
                   std::uint64_t y, const Rect& visible, const Orientation& orientation, unsigned bytesPerPixel, std::uint8_t* destination,
                   std::ptrdiff_t destinationStride);
    }
}

#endif
