#include "Tessalume/BitmapImage.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "Tessalume/Task.hpp"
#include "foundation/PIMPL.hpp"
#include "imaging/PixelRotation.hpp"
#include "imaging/TilePlacement.hpp"
#include "imaging/Turn.hpp"

namespace HEIC
{
    namespace
    {
        std::vector<std::uint8_t> MakeCanvas(const ImageSize& size)
        {
            return std::vector<std::uint8_t>(TilePlacement::CanvasByteCount(size), 0);
        }

        // Every tile must have the first one's size and hold at least the bytes that size
        // claims, so that placing it never reads past the end of its buffer.
        void CheckTiles(const std::vector<Tile>& tiles)
        {
            std::vector<ImageSize> sizes;
            sizes.reserve(tiles.size());
            for (const Tile& tile : tiles)
            {
                sizes.push_back(tile.first);
            }
            TilePlacement::CheckTileSizes(sizes);
            for (const Tile& tile : tiles)
            {
                TilePlacement::CheckTileData(tile);
            }
        }
    }

    class BitmapImage::IMPL
    {
    public:
        IMPL() = default;
        explicit IMPL(const ImageSize& size) : size(size), pixels(MakeCanvas(size)) {}
        IMPL(const IMPL& other) = default;

        void WriteTiles(const std::vector<Tile>& tiles);
        void WriteTile(const Tile& tile, std::uint64_t x, std::uint64_t y);

        // Maps the pixels into a new vector of the same byte count, then swaps the size if
        // asked. The new vector is made first, so a failed allocation changes nothing.
        template <typename Mapping>
        void Rotate(Mapping mapping, bool swapDimensions)
        {
            std::vector<std::uint8_t> rotated(pixels.size(), 0);
            if (!pixels.empty())  // an empty canvas may still have one huge side: nothing to walk
            {
                mapping(pixels.data(), rotated.data(), size.width, size.height);
            }
            if (swapDimensions)
            {
                std::swap(size.width, size.height);
            }
            pixels.swap(rotated);
        }

        ImageSize size;
        std::vector<std::uint8_t> pixels;
    };

    void BitmapImage::IMPL::WriteTiles(const std::vector<Tile>& tiles)
    {
        if (tiles.empty())
        {
            return;
        }
        CheckTiles(tiles);

        TilePlacement::TileCursor cursor(size.width);
        for (const Tile& tile : tiles)
        {
            WriteTile(tile, cursor.X(), cursor.Y());
            cursor.Advance(tile.first);
        }
    }

    void BitmapImage::IMPL::WriteTile(const Tile& tile, std::uint64_t x, std::uint64_t y)
    {
        Task::Log(TilePlacement::WritingTileLine(tile.first, x, y));
        PixelRotation::PlaceTileCut(tile, x, y, size.width, size.height, 0, pixels.data());
    }

    BitmapImage::BitmapImage() = default;
    BitmapImage::BitmapImage(ImageSize size) : Object(size) {}

    ImageSize BitmapImage::GetDimensions() const
    {
        return impl->size;
    }

    const std::vector<std::uint8_t>& BitmapImage::GetData() const
    {
        return impl->pixels;
    }

    void BitmapImage::WriteTiles(const std::vector<Tile>& tiles)
    {
        impl->WriteTiles(tiles);
    }

    void BitmapImage::Rotate90DegreesCW()
    {
        Task::Log(RotatingLine(Turn::CW90));
        impl->Rotate(PixelRotation::Rotate90CW, true);
    }

    void BitmapImage::Rotate180DegreesCW()
    {
        Task::Log(RotatingLine(Turn::CW180));
        impl->Rotate(PixelRotation::Rotate180, false);
    }

    void BitmapImage::Rotate270DegreesCW()
    {
        Task::Log(RotatingLine(Turn::CW270));
        impl->Rotate(PixelRotation::Rotate270CW, true);
    }

    void BitmapImage::Rotate90DegreesCCW()
    {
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
