#include "imaging/OverlayComposition.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Tessalume/Error.hpp"

namespace HEIC
{
    namespace OverlayComposition
    {
        namespace
        {
            template <typename Sample>
            Sample LoadAt(const std::uint8_t* pixel, unsigned index)
            {
                Sample value;
                std::memcpy(&value, pixel + index * sizeof(Sample), sizeof value);
                return value;
            }

            template <typename Sample>
            void StoreAt(std::uint8_t* pixel, unsigned index, unsigned value)
            {
                const auto sample = static_cast<Sample>(value);
                std::memcpy(pixel + index * sizeof(Sample), &sample, sizeof sample);
            }

            // One row of a child over one row of the canvas.
            template <typename Sample>
            void PlaceRow(const std::uint8_t* child, bool childAlpha, std::uint8_t* canvas, bool canvasAlpha, std::uint64_t count)
            {
                constexpr double top = sizeof(Sample) == 1 ? 255.0 : 65535.0;
                const unsigned childBytes = (childAlpha ? 4 : 3) * sizeof(Sample);
                const unsigned canvasBytes = (canvasAlpha ? 4 : 3) * sizeof(Sample);
                for (std::uint64_t i = 0; i < count; ++i, child += childBytes, canvas += canvasBytes)
                {
                    const unsigned sourceAlpha = childAlpha ? LoadAt<Sample>(child, 3) : static_cast<unsigned>(top);
                    if (sourceAlpha == static_cast<unsigned>(top))
                    {
                        for (unsigned c = 0; c < 3; ++c)
                            StoreAt<Sample>(canvas, c, LoadAt<Sample>(child, c));
                        if (canvasAlpha)
                            StoreAt<Sample>(canvas, 3, sourceAlpha);
                        continue;
                    }
                    if (sourceAlpha == 0)
                        continue;
                    const double as = sourceAlpha / top;
                    const double ad = canvasAlpha ? LoadAt<Sample>(canvas, 3) / top : 1.0;
                    const double a = as + ad * (1.0 - as);
                    for (unsigned c = 0; c < 3; ++c)
                    {
                        const double value = (LoadAt<Sample>(child, c) * as + LoadAt<Sample>(canvas, c) * ad * (1.0 - as)) / a;
                        StoreAt<Sample>(canvas, c, static_cast<unsigned>(std::min(top, value + 0.5)));
                    }
                    if (canvasAlpha)
                        StoreAt<Sample>(canvas, 3, static_cast<unsigned>(std::min(top, a * top + 0.5)));
                }
            }
        }

        void Fill(std::uint8_t* canvas, std::ptrdiff_t stride, const ImageSize& size, PixelLayout layout, const std::uint16_t colour[4])
        {
            const unsigned bytes = BytesPerPixel(layout);
            const unsigned channels = HasAlpha(layout) ? 4 : 3;
            std::uint8_t pixel[8];
            for (unsigned c = 0; c < channels; ++c)
            {
                if (IsSixteenBit(layout))
                    StoreAt<std::uint16_t>(pixel, c, colour[c]);
                else
                    StoreAt<std::uint8_t>(pixel, c, (colour[c] * 255u + 32767u) / 65535u);
            }
            if (size.width == 0)
                return;
            for (std::uint64_t y = 0; y < size.height; ++y)
            {
                std::uint8_t* row = canvas + static_cast<std::ptrdiff_t>(y) * stride;
                if (y == 0)
                {
                    for (std::uint64_t x = 0; x < size.width; ++x)
                        std::memcpy(row + x * bytes, pixel, bytes);
                }
                else
                    std::memcpy(row, canvas, size.width * bytes);
            }
        }

        void Place(const std::uint8_t* child, std::ptrdiff_t childStride, const ImageSize& childSize, PixelLayout childLayout, std::int64_t x,
                   std::int64_t y, std::uint8_t* canvas, std::ptrdiff_t stride, const ImageSize& size, PixelLayout layout)
        {
            if (IsSixteenBit(childLayout) != IsSixteenBit(layout))
                throw Error(ErrorCode::Unsupported, "Overlay images of different depths");
            const auto width = static_cast<std::int64_t>(size.width), height = static_cast<std::int64_t>(size.height);
            // Offsets come from the file, as far as 64 bits go: past the canvas, nothing shows
            // (and the sums below cannot overflow).
            if (x >= width || y >= height)
                return;
            const std::int64_t left = std::max<std::int64_t>(x, 0), top = std::max<std::int64_t>(y, 0);
            const std::int64_t right = std::min<std::int64_t>(width, x + static_cast<std::int64_t>(std::min<std::uint64_t>(childSize.width, INT64_MAX / 2)));
            const std::int64_t bottom = std::min<std::int64_t>(height, y + static_cast<std::int64_t>(std::min<std::uint64_t>(childSize.height, INT64_MAX / 2)));
            if (left >= right || top >= bottom)
                return;
            const unsigned childBytes = BytesPerPixel(childLayout), canvasBytes = BytesPerPixel(layout);
            for (std::int64_t row = top; row < bottom; ++row)
            {
                const std::uint8_t* from = child + (row - y) * childStride + (left - x) * childBytes;
                std::uint8_t* to = canvas + row * stride + left * canvasBytes;
                const auto count = static_cast<std::uint64_t>(right - left);
                if (IsSixteenBit(layout))
                    PlaceRow<std::uint16_t>(from, HasAlpha(childLayout), to, HasAlpha(layout), count);
                else
                    PlaceRow<std::uint8_t>(from, HasAlpha(childLayout), to, HasAlpha(layout), count);
            }
        }
    }
}
