// The canvas on which the tiles of one image are put together: behind BitmapImage, and the
// conversion pipeline's. Tiles are placed at their place in the unturned image and land turned
// if the canvas was made with a turn (from several threads at once: tiles never overlap); the
// pixels can be turned again as they are, and are read in place by the encoders.
//
// A canvas for BitmapImage is zeroed and keeps its pixels in a vector, which BitmapImage hands
// out. The pipeline's is left as placing writes it unless ZeroFill is called, which is needed
// unless placing will write every pixel: so each page is first touched by the thread that
// places a tile on it.
#ifndef TESSALUME_IMAGING_CANVAS_HPP
#define TESSALUME_IMAGING_CANVAS_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Tessalume/Types.hpp"
#include "foundation/PictureView.hpp"
#include "imaging/Image.hpp"
#include "imaging/Turn.hpp"

namespace HEIC
{
    class Canvas
    {
    public:
        enum class Storage
        {
            Zeroed,
            AsPlaced
        };

        Canvas() = default;  // 0x0, no pixels
        // Fails with "Bitmap size too large" beyond the canvas limit. The canvas has the size
        // that `turn` gives.
        Canvas(const ImageSize& unturned, Turn turn, const ImageLayout& layout, Storage storage);
        Canvas(const Canvas& other);
        Canvas& operator=(const Canvas&) = delete;

        // Whether tiles of this size can go onto 4:2:0 planes turned so: with even sides they
        // start on even places, and the turn must keep 2x2 blocks on 2x2 blocks (a flipped
        // side even).
        static bool TakesPlanes(const ImageSize& unturned, Turn turn, const ImageSize& tile);

        void ZeroFill();
        // Places a tile of interleaved pixels, holding the bytes its size claims, at (x, y)
        // of the unturned image, cut at its edges; interleaved canvases only.
        void Place(const Tile& tile, std::uint64_t x, std::uint64_t y);
        // Places an 8-bit 4:2:0 tile of even sides at (x, y), as Place puts its interleaved
        // YCbCr pixels; planar canvases only.
        void Place(const PictureView& tile, std::uint64_t x, std::uint64_t y);
        // Turns the pixels as they are now; interleaved canvases only. The new pixels are
        // allocated first, so a failed allocation changes nothing. Tiles placed after it go
        // to their places in the turned pixels, with no turn.
        void Rotate(Turn by);
        // Gives the memory of the top `rows` rows back to the system, once an encoder has read
        // them for the last time; their pixels are lost (they read as zeros). Interleaved
        // canvases of placed pixels only; others keep theirs.
        void DropRows(std::uint64_t rows);

        ImageSize Size() const { return size; }
        const ImageLayout& Layout() const { return layout; }
        ImageView View() const;
        // The pixels of a zeroed interleaved canvas.
        const std::vector<std::uint8_t>& Bytes() const { return zeroed; }

    private:
        const std::uint8_t* Data() const { return storage == Storage::Zeroed ? zeroed.data() : placed.get(); }
        std::uint8_t* Data() { return storage == Storage::Zeroed ? zeroed.data() : placed.get(); }
        // Where plane 0 (Y), 1 (Cb) or 2 (Cr) of a planar canvas starts.
        std::size_t PlaneOffset(unsigned index) const;
        void Allocate(std::vector<std::uint8_t>& newZeroed, std::unique_ptr<std::uint8_t[]>& newPlaced) const;

        ImageSize unturned;
        Turn turn = Turn::None;
        ImageLayout layout;
        Storage storage = Storage::Zeroed;
        ImageSize size;
        std::size_t byteCount = 0;
        std::vector<std::uint8_t> zeroed;
        std::unique_ptr<std::uint8_t[]> placed;
        std::size_t dropped = 0;  // bytes from the start given back by DropRows
        std::size_t droppedPlane[3] = {0, 0, 0};  // the same for each plane of a planar canvas
    };
}

#endif
