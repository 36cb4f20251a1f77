#include "container/CleanAperture.hpp"

#include <algorithm>
#include <stdexcept>

#include "Tessalume/Error.hpp"

namespace HEIC
{
    namespace Container
    {
        namespace
        {
            // Largest integer not above numerator / denominator (denominator > 0).
            __int128 FloorDivide(__int128 numerator, __int128 denominator)
            {
                const __int128 quotient = numerator / denominator;
                return (numerator % denominator != 0 && numerator < 0) ? quotient - 1 : quotient;
            }

            // One side: where the aperture of `extentN / extentD` pixels starts in an image of
            // `size` pixels, its centre moved by offsetN / offsetD, and how long it is there.
            void Side(std::uint64_t size, std::uint32_t extentN, std::uint32_t extentD, std::int32_t offsetN,
                      std::uint32_t offsetD, std::uint64_t& start, std::uint64_t& length)
            {
                if (size > 0xFFFFFFFFu)
                    throw Error(ErrorCode::LimitExceeded, "Clean aperture of an image too large to crop");
                // start = offset + (size - 1) / 2 - (extent - 1) / 2 = offset + (size - extent) / 2,
                // exactly, over the common denominator 2 * offsetD * extentD (below 2^65).
                const __int128 denominator = __int128(2) * offsetD * extentD;
                const __int128 numerator = __int128(2) * offsetN * extentD +
                                           (__int128(size) * extentD - extentN) * offsetD;
                // Both rounded to the nearest pixel, halves up.
                const __int128 first = FloorDivide(2 * numerator + denominator, 2 * denominator);
                const __int128 extent = (__int128(2) * extentN + extentD) / (__int128(2) * extentD);
                const __int128 from = std::max<__int128>(first, 0);
                const __int128 to = std::min<__int128>(first + extent, size);
                if (to <= from)
                    throw Error(ErrorCode::CorruptData, "Clean aperture lies outside the image");
                start = static_cast<std::uint64_t>(from);
                length = static_cast<std::uint64_t>(to - from);
            }
        }

        PixelRectangle CleanApertureRectangle(const ApertureFractions& aperture, const ImageSize& size)
        {
            PixelRectangle rectangle;
            Side(size.width, aperture.widthN, aperture.widthD, aperture.horizontalOffsetN, aperture.horizontalOffsetD,
                 rectangle.x, rectangle.width);
            Side(size.height, aperture.heightN, aperture.heightD, aperture.verticalOffsetN, aperture.verticalOffsetD,
                 rectangle.y, rectangle.height);
            return rectangle;
        }
    }
}
