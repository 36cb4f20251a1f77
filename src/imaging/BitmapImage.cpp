// The public bitmap: a zeroed canvas of 3-byte pixels, tiles written in grid order, turned
// by the rotations.
#include "Tessalume/BitmapImage.hpp"

#include "Tessalume/Task.hpp"
#include "foundation/PIMPL.hpp"
#include "imaging/Canvas.hpp"
#include "imaging/TilePlacement.hpp"
#include "imaging/Turn.hpp"

namespace HEIC
{
    namespace
    {
        // Every tile must have the first one's size and hold at least the bytes that size
        // claims, so that placing it never reads past the end of its buffer.
        void CheckTiles(const std::vector<Tile>& tiles)
        {
            std::vector<ImageSize> sizes;
            sizes.reserve(tiles.size());
            for (const Tile& tile : tiles)
                sizes.push_back(tile.first);
            TilePlacement::CheckTileSizes(sizes);
            for (const Tile& tile : tiles)
                TilePlacement::CheckTileData(tile);
        }
    }

    class BitmapImage::IMPL
    {
    public:
        IMPL() = default;
        explicit IMPL(const ImageSize& size)
            : canvas(size, Turn::None, ImageLayout::Interleaved(ColourModel::RGB), Canvas::Storage::Zeroed)
        {}
        // Copies the canvas with its pixels, so the two share no buffer and turning one leaves the
        // other as it was.
        IMPL(const IMPL& other) = default;

        void Rotate(Turn turn)
        {
            Task::Log(RotatingLine(turn));
            canvas.Rotate(turn);
        }

        Canvas canvas;
    };

    BitmapImage::BitmapImage() = default;
    BitmapImage::BitmapImage(ImageSize size) : Object(size) {}

    ImageSize BitmapImage::GetDimensions() const
    {
        return impl->canvas.Size();
    }

    const std::vector<std::uint8_t>& BitmapImage::GetData() const
    {
        // Refers to the canvas's own vector: it shows the new pixels after a rotation, but a
        // pointer into the old ones dies then, since Canvas::Rotate swaps in another buffer.
        return impl->canvas.Bytes();
    }

    void BitmapImage::WriteTiles(const std::vector<Tile>& tiles)
    {
        if (tiles.empty())
            return;
        // The whole list is checked before the first tile is placed, so a bad last tile is found
        // while the pixels are still untouched.
        CheckTiles(tiles);
        // The width as it is now: a 4x2 canvas after a quarter turn is 2 wide, and Place then
        // takes positions in the turned pixels.
        TilePlacement::TileCursor cursor(impl->canvas.Size().width);
        for (const Tile& tile : tiles)
        {
            Task::Log(TilePlacement::WritingTileLine(tile.first, cursor.X(), cursor.Y()));
            impl->canvas.Place(tile, cursor.X(), cursor.Y());
            cursor.Advance(tile.first);
        }
    }

    void BitmapImage::Rotate90DegreesCW()
    {
        impl->Rotate(Turn::CW90);
    }

    void BitmapImage::Rotate180DegreesCW()
    {
        impl->Rotate(Turn::CW180);
    }

    void BitmapImage::Rotate270DegreesCW()
    {
        impl->Rotate(Turn::CW270);
    }

    void BitmapImage::Rotate90DegreesCCW()
    {
        // Turning 90 back is turning 270 on (360 - 90), so the log line is also that of the
        // clockwise turn.
        Rotate270DegreesCW();
    }

    void BitmapImage::Rotate180DegreesCCW()
    {
        Rotate180DegreesCW();
    }

    void BitmapImage::Rotate270DegreesCCW()
    {
        Rotate90DegreesCW();
    }
}

TESSALUME_DEFINE_HANDLE(BitmapImage)
