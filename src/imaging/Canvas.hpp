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
#include "imaging/BitmapAccess.hpp"

namespace HEIC
{
    class Canvas
    {
    public:
        // Fails as BitmapImage(unturned) does. The canvas has the size that `turn` gives. Its
        // pixels are left as they come until ZeroFill, which is needed unless placing will
        // write every one of them.
        Canvas(const ImageSize& unturned, BitmapAccess::Turn turn);
        Canvas(const Canvas&) = delete;
        Canvas& operator=(const Canvas&) = delete;

        void ZeroFill();
        // Places a checked tile at (x, y) of the unturned image, cut at its edges, turned.
        void PlaceTile(const Tile& tile, std::uint64_t x, std::uint64_t y);
        // Turns the pixels as they are now, as BitmapImage's rotations do; logs nothing.
        void Rotate(BitmapAccess::Turn turn);

        ImageSize Size() const { return size; }
        const std::uint8_t* Data() const { return pixels.get(); }
        std::size_t ByteCount() const { return byteCount; }

    private:
        ImageSize unturned;
        BitmapAccess::Turn turn;
        ImageSize size;
        std::size_t byteCount;
        std::unique_ptr<std::uint8_t[]> pixels;
    };
}

#endif
