#include "imaging/Canvas.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "imaging/PixelRotation.hpp"

namespace HEIC
{
    namespace
    {
        std::uint64_t Half(std::uint64_t side) { return (side + 1) / 2; }

        // Bytes of the canvas's storage; the size passed the canvas limit already.
        std::size_t StorageBytes(const ImageSize& size, Canvas::Layout layout, std::size_t interleavedBytes)
        {
            if (layout == Canvas::Layout::Interleaved)
                return interleavedBytes;
            return static_cast<std::size_t>(size.width * size.height + 2 * Half(size.width) * Half(size.height));
        }
    }

    Canvas::Canvas(const ImageSize& unturned, Turn turn, Layout layout)
        : unturned(unturned), turn(turn), layout(layout), size(Turned(unturned, turn)), byteCount(TilePlacement::CanvasByteCount(unturned)),
          pixels(new std::uint8_t[StorageBytes(unturned, layout, byteCount)])
    {
    }

    bool Canvas::TakesPlanes(const ImageSize& unturned, Turn turn, const ImageSize& tile)
    {
        if (tile.width == 0 || tile.height == 0 || tile.width % 2 != 0 || tile.height % 2 != 0)
            return false;
        switch (turn)
        {
        case Turn::CW90: return unturned.height % 2 == 0;
        case Turn::CW180: return unturned.width % 2 == 0 && unturned.height % 2 == 0;
        case Turn::CW270: return unturned.width % 2 == 0;
        default: return true;
        }
    }

    void Canvas::ZeroFill()
    {
        std::memset(pixels.get(), 0, StorageBytes(unturned, layout, byteCount));
    }

    const std::uint8_t* Canvas::Plane(int index) const
    {
        const std::uint64_t lumaBytes = size.width * size.height;
        const std::uint64_t chromaBytes = Half(size.width) * Half(size.height);
        return pixels.get() + (index == 0 ? 0 : lumaBytes + (index - 1) * chromaBytes);
    }

    void Canvas::PlacePlanes(const PictureView& picture, std::uint64_t x, std::uint64_t y)
    {
        const ImageSize& tile = picture.size;
        const auto* luma = picture.plane[0].data;
        const auto* cb = picture.plane[1].data;
        const auto* cr = picture.plane[2].data;
        const auto lumaStride = static_cast<std::uint64_t>(picture.plane[0].stride);
        const auto cbStride = static_cast<std::uint64_t>(picture.plane[1].stride);
        const auto crStride = static_cast<std::uint64_t>(picture.plane[2].stride);
        if (x >= unturned.width || y >= unturned.height)
            return;
        const std::uint64_t columns = std::min(tile.width, unturned.width - x);
        const std::uint64_t rows = std::min(tile.height, unturned.height - y);
        const unsigned turns = static_cast<unsigned>(turn);
        PixelRotation::PlaceTurnedSamples(luma, lumaStride, columns, rows, x, y, unturned.width, unturned.height, turns,
                                          const_cast<std::uint8_t*>(Plane(0)));
        // Blocks: a cut block keeps its one chroma value.
        const std::uint64_t blockWidth = Half(unturned.width);
        const std::uint64_t blockHeight = Half(unturned.height);
        PixelRotation::PlaceTurnedSamples(cb, cbStride, Half(columns), Half(rows), x / 2, y / 2, blockWidth, blockHeight, turns,
                                          const_cast<std::uint8_t*>(Plane(1)));
        PixelRotation::PlaceTurnedSamples(cr, crStride, Half(columns), Half(rows), x / 2, y / 2, blockWidth, blockHeight, turns,
                                          const_cast<std::uint8_t*>(Plane(2)));
    }

    void Canvas::PlaceTile(const Tile& tile, std::uint64_t x, std::uint64_t y)
    {
        PixelRotation::PlaceTileCut(tile, x, y, unturned.width, unturned.height, static_cast<unsigned>(turn), pixels.get());
    }

    void Canvas::Rotate(Turn by)
    {
        if (by == Turn::None)
            return;
        std::unique_ptr<std::uint8_t[]> rotated(new std::uint8_t[byteCount]);
        if (byteCount != 0)
        {
            switch (by)
            {
            case Turn::CW90: PixelRotation::Rotate90CW(pixels.get(), rotated.get(), size.width, size.height); break;
            case Turn::CW180: PixelRotation::Rotate180(pixels.get(), rotated.get(), size.width, size.height); break;
            default: PixelRotation::Rotate270CW(pixels.get(), rotated.get(), size.width, size.height); break;
            }
        }
        pixels = std::move(rotated);
        size = Turned(size, by);
    }
}
