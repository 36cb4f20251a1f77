// The canvas of the conversion pipeline: the pixels of one image, placed tile by tile (from
// several threads at once: tiles never overlap), turned on the way if asked, and handed to
// the encoders without a copy. Unlike BitmapImage, it is not zero-filled where the tiles will
// cover every pixel, so that each page is first touched by the thread that places a tile on
// it.
#ifndef TESSALUME_IMAGING_CANVAS_HPP
#define TESSALUME_IMAGING_CANVAS_HPP

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Tessalume/Types.hpp"
#include "foundation/PictureView.hpp"
#include "imaging/TilePlacement.hpp"
#include "imaging/Turn.hpp"

namespace HEIC
{
    class Canvas
    {
    public:
        // Interleaved 3-byte pixels, or (for YCbCr bound for JPEG) 4:2:0 planes: Y, then Cb
        // and Cr with one sample a 2x2 block, ceil(width / 2) x ceil(height / 2), which is
        // what the interleaved pixels would be when each block has one chroma value.
        enum class Layout
        {
            Interleaved,
            Planes420
        };

        // Fails as BitmapImage(unturned) does. The canvas has the size that `turn` gives. Its
        // pixels are left as they come until ZeroFill, which is needed unless placing will
        // write every one of them.
        Canvas(const ImageSize& unturned, Turn turn, Layout layout = Layout::Interleaved);

        // Whether tiles of this size can go onto planes turned so: with even sides they start
        // on even places, and the turn must keep 2x2 blocks on 2x2 blocks (a flipped side
        // even).
        static bool TakesPlanes(const ImageSize& unturned, Turn turn, const ImageSize& tile);
        Canvas(const Canvas&) = delete;
        Canvas& operator=(const Canvas&) = delete;

        void ZeroFill();
        // Places a checked tile at (x, y) of the unturned image, cut at its edges, turned.
        void PlaceTile(const Tile& tile, std::uint64_t x, std::uint64_t y);
        // Places an 8-bit 4:2:0 tile of even sides at (x, y), as PlaceTile places its
        // interleaved YCbCr pixels; Planes420 only.
        void PlacePlanes(const PictureView& tile, std::uint64_t x, std::uint64_t y);
        // Turns the pixels as they are now, as BitmapImage's rotations do; logs nothing.
        void Rotate(Turn turn);

        ImageSize Size() const { return size; }
        Layout GetLayout() const { return layout; }
        // Interleaved: the pixels and their byte count.
        const std::uint8_t* Data() const { return pixels.get(); }
        std::size_t ByteCount() const { return byteCount; }
        // Planes420: plane 0 (Y), 1 (Cb), 2 (Cr).
        const std::uint8_t* Plane(int index) const;

    private:
        ImageSize unturned;
        Turn turn;
        Layout layout;
        ImageSize size;
        std::size_t byteCount;
        std::unique_ptr<std::uint8_t[]> pixels;
    };
}

#endif
