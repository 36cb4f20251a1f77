/*
 * Keeps one image's pixels in a single buffer, a zeroed vector or an array left unwritten, chosen
 * by the storage kind and reached through Data(). Two sizes go with it: `unturned`, in which tile
 * positions are given and tiles are cut, and `size`, which the stored pixels have. Place goes from
 * the first to the second by `turn`; Rotate rewrites the pixels and then makes both sizes the
 * same. DropRows must come after the last read of the rows it gives back.
 */
#include "imaging/Canvas.hpp"

#include "foundation/Platform.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "imaging/PixelRotation.hpp"
#include "imaging/TilePlacement.hpp"

namespace HEIC
{
    namespace
    {
        // Rounds up, so the odd last column or row still has a chroma sample: a side of 5 gives 3.
        std::uint64_t Half(std::uint64_t side) { return (side + 1) / 2; }

        // Bytes of the canvas's storage.
        std::size_t StorageBytes(const ImageSize& size, const ImageLayout& layout)
        {
            // Asked for before the layout is looked at, because this call refuses sizes beyond the
            // limit: planar canvases are held to it too.
            const std::size_t interleavedRGB = TilePlacement::CanvasByteCount(size);  // the limit
            const std::uint64_t area = size.width * size.height;
            if (layout.planar)
                return static_cast<std::size_t>(area + 2 * Half(size.width) * Half(size.height));
            if (!PixelRotation::TakesUnit(BytesPerPixel(layout.pixels)))
                throw std::logic_error("Canvas pixel layout");
            return BytesPerPixel(layout.pixels) == 3 ? interleavedRGB : static_cast<std::size_t>(area * BytesPerPixel(layout.pixels));
        }
    }

    // The byte count may be taken from the unturned size, since a turn at most swaps the sides:
    // 5x3 planes need 15 + 2 * 3 * 2 = 27 bytes, and 3x5 planes 15 + 2 * 2 * 3 = 27.
    Canvas::Canvas(const ImageSize& unturned, Turn turn, const ImageLayout& layout, Storage storage)
        : unturned(unturned), turn(turn), layout(layout), storage(storage), size(Turned(unturned, turn)),
          byteCount(StorageBytes(unturned, layout))
    {
        Allocate(zeroed, placed);
    }

    // The counts of dropped bytes are not copied but start at 0: the copy has a buffer of its own,
    // of which nothing has been given back.
    Canvas::Canvas(const Canvas& other)
        : unturned(other.unturned), turn(other.turn), layout(other.layout), storage(other.storage), size(other.size),
          byteCount(other.byteCount), zeroed(other.zeroed)
    {
        if (storage == Storage::AsPlaced)
        {
            placed.reset(new std::uint8_t[byteCount]);
            std::memcpy(placed.get(), other.placed.get(), byteCount);
        }
    }

    // Fills the caller's variables rather than the members, so that Rotate can hold the old and
    // the new pixels side by side.
    void Canvas::Allocate(std::vector<std::uint8_t>& newZeroed, std::unique_ptr<std::uint8_t[]>& newPlaced) const
    {
        if (storage == Storage::Zeroed)
            newZeroed.assign(byteCount, 0);
        else
            newPlaced.reset(new std::uint8_t[byteCount]);
    }

    bool Canvas::TakesPlanes(const ImageSize& unturned, Turn turn, const ImageSize& tile)
    {
        if (tile.width == 0 || tile.height == 0 || tile.width % 2 != 0 || tile.height % 2 != 0)
            return false;
        // CW90 sends row y to column height - 1 - y. With height 4, rows 0 and 1 land on columns 3
        // and 2, one block; with height 5 they land on 4 and 3, which belong to two blocks.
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
        std::memset(Data(), 0, byteCount);
    }

    std::size_t Canvas::PlaneOffset(unsigned index) const
    {
        const std::uint64_t lumaBytes = size.width * size.height;
        const std::uint64_t chromaBytes = Half(size.width) * Half(size.height);
        // Counted in the turned size, as the pixels are stored: for 3x5 the planes start at 0, 15
        // and 21, and the last ends at 27.
        return static_cast<std::size_t>(index == 0 ? 0 : lumaBytes + (index - 1) * chromaBytes);
    }

    ImageView Canvas::View() const
    {
        if (!layout.planar)
            return ImageView::Interleaved(layout, size, Data());
        ImageView view;
        view.layout = layout;
        view.size = size;
        view.planes.format = layout.planes;
        view.planes.size = size;
        for (unsigned i = 0; i < 3; ++i)
            view.planes.plane[i] = {Data() + PlaneOffset(i), static_cast<std::ptrdiff_t>(view.planes.PlaneWidth(i))};
        return view;
    }

    void Canvas::Place(const PictureView& tile, std::uint64_t x, std::uint64_t y)
    {
        // Must come before the subtractions below, which are unsigned and would wrap for a tile
        // that starts beyond the edge.
        if (x >= unturned.width || y >= unturned.height)
            return;
        const ImageSize part{std::min(tile.size.width, unturned.width - x), std::min(tile.size.height, unturned.height - y)};
        PixelRotation::Place(tile.plane[0], part, {x, y, unturned, turn}, 1, Data() + PlaneOffset(0));
        // Blocks: a cut block keeps its one chroma value.
        const ImageSize blocks{Half(unturned.width), Half(unturned.height)};
        const ImageSize blockPart{Half(part.width), Half(part.height)};
        // Halving x and y is exact only because tiles with even sides start on even places, which
        // TakesPlanes asks for.
        PixelRotation::Place(tile.plane[1], blockPart, {x / 2, y / 2, blocks, turn}, 1, Data() + PlaneOffset(1));
        PixelRotation::Place(tile.plane[2], blockPart, {x / 2, y / 2, blocks, turn}, 1, Data() + PlaneOffset(2));
    }

    void Canvas::Place(const Tile& tile, std::uint64_t x, std::uint64_t y)
    {
        const unsigned unit = BytesPerPixel(layout.pixels);
        const PlaneView pixels{tile.second.data(), static_cast<std::ptrdiff_t>(tile.first.width * unit)};
        PixelRotation::PlaceCut(pixels, tile.first, {x, y, unturned, turn}, unit, Data());
    }

    void Canvas::Rotate(Turn by)
    {
        if (by == Turn::None)
            return;
        std::vector<std::uint8_t> newZeroed;
        std::unique_ptr<std::uint8_t[]> newPlaced;
        Allocate(newZeroed, newPlaced);
        std::uint8_t* rotated = storage == Storage::Zeroed ? newZeroed.data() : newPlaced.get();
        if (byteCount != 0)  // an empty canvas may still have one huge side: nothing to walk
            PixelRotation::Rotate(Data(), rotated, size, BytesPerPixel(layout.pixels), by);
        // Both stores change hands whatever the storage kind; the one not in use is empty on
        // either side.
        zeroed.swap(newZeroed);
        placed = std::move(newPlaced);
        size = Turned(size, by);
        unturned = size;
        turn = Turn::None;
    }

    void Canvas::DropRows(std::uint64_t rows)
    {
        if (storage != Storage::AsPlaced || !placed)
            return;
        if (layout.planar)
        {
            // Luma rows, and the chroma rows of the blocks wholly above them.
            const std::uint64_t kept[3] = {std::min(rows, size.height), std::min(rows, size.height) / 2, std::min(rows, size.height) / 2};
            // After 5 rows only 2 chroma rows go: the third also serves luma row 5, counted from
            // 0, which is still to be read.
            for (unsigned i = 0; i < 3; ++i)
            {
                const std::size_t width = static_cast<std::size_t>(i == 0 ? size.width : Half(size.width));
                const std::size_t bytes = static_cast<std::size_t>(kept[i]) * width;
                if (bytes > droppedPlane[i])
                    droppedPlane[i] = bytes - Platform::DiscardPages(placed.get() + PlaneOffset(i) + droppedPlane[i], bytes - droppedPlane[i]);
            }
            return;
        }
        const std::size_t bytes = static_cast<std::size_t>(std::min(rows, size.height) * size.width * BytesPerPixel(layout.pixels));
        // `rows` counts from the top of the image, not from the last call, so a count that reaches
        // no further than before has nothing to give.
        if (bytes <= dropped)
            return;
        // The part of a page that stays at the end goes with the next rows.
        dropped = bytes - Platform::DiscardPages(placed.get() + dropped, bytes - dropped);
    }
}
