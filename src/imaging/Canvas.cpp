#include "imaging/Canvas.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "imaging/PixelRotation.hpp"

namespace HEIC
{
    namespace
    {
        bool SwapsSides(BitmapAccess::Turn turn)
        {
            return turn == BitmapAccess::Turn::CW90 || turn == BitmapAccess::Turn::CW270;
        }

        ImageSize Turned(const ImageSize& size, BitmapAccess::Turn turn)
        {
            return SwapsSides(turn) ? ImageSize{size.height, size.width} : size;
        }
    }

    Canvas::Canvas(const ImageSize& unturned, BitmapAccess::Turn turn)
        : unturned(unturned), turn(turn), size(Turned(unturned, turn)), byteCount(BitmapAccess::CanvasByteCount(unturned)),
          pixels(new std::uint8_t[byteCount])
    {
    }

    void Canvas::ZeroFill()
    {
        std::memset(pixels.get(), 0, byteCount);
    }

    void Canvas::PlaceTile(const Tile& tile, std::uint64_t x, std::uint64_t y)
    {
        if (x >= unturned.width || y >= unturned.height)
            return;
        const std::uint64_t columns = std::min(tile.first.width, unturned.width - x);
        const std::uint64_t rows = std::min(tile.first.height, unturned.height - y);
        if (columns == 0)
            return;
        PixelRotation::PlaceTurned(tile.second.data(), tile.first.width, columns, rows, x, y, unturned.width, unturned.height,
                                   static_cast<unsigned>(turn), pixels.get());
    }

    void Canvas::Rotate(BitmapAccess::Turn by)
    {
        if (by == BitmapAccess::Turn::None)
            return;
        std::unique_ptr<std::uint8_t[]> rotated(new std::uint8_t[byteCount]);
        if (byteCount != 0)
        {
            switch (by)
            {
            case BitmapAccess::Turn::CW90: PixelRotation::Rotate90CW(pixels.get(), rotated.get(), size.width, size.height); break;
            case BitmapAccess::Turn::CW180: PixelRotation::Rotate180(pixels.get(), rotated.get(), size.width, size.height); break;
            default: PixelRotation::Rotate270CW(pixels.get(), rotated.get(), size.width, size.height); break;
            }
        }
        pixels = std::move(rotated);
        size = Turned(size, by);
    }
}
