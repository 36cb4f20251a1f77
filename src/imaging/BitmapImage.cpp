#include "Tessalume/BitmapImage.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "Tessalume/Limits.hpp"
#include "Tessalume/Task.hpp"
#include "foundation/PIMPL.hpp"
#include "imaging/BitmapAccess.hpp"
#include "imaging/PixelBuffer.hpp"
#include "imaging/PixelRotation.hpp"

namespace HEIC
{
    namespace
    {
        using PixelBuffer::BytesPerPixel;

        constexpr std::uint64_t MaxUInt64 = std::numeric_limits<std::uint64_t>::max();

        std::vector<std::uint8_t> MakeCanvas(const ImageSize& size)
        {
            return std::vector<std::uint8_t>(BitmapAccess::CanvasByteCount(size), 0);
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
            BitmapAccess::CheckTileSizes(sizes);
            for (const Tile& tile : tiles)
            {
                BitmapAccess::CheckTileData(tile);
            }
        }

        std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b)
        {
            return b > MaxUInt64 - a ? MaxUInt64 : a + b;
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
        // Places a checked tile at (x, y) of the unturned image, turned clockwise by
        // `quarterTurns` into these pixels, which have the turned size.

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

        BitmapAccess::TileCursor cursor(size.width);
        for (const Tile& tile : tiles)
        {
            WriteTile(tile, cursor.X(), cursor.Y());
            cursor.Advance(tile.first);
        }
    }

    void BitmapImage::IMPL::WriteTile(const Tile& tile, std::uint64_t x, std::uint64_t y)
    {
        Task::Log(BitmapAccess::WritingTileLine(tile.first, x, y));
        PixelRotation::PlaceTileCut(tile, x, y, size.width, size.height, 0, pixels.data());
    }

    std::size_t BitmapAccess::CanvasByteCount(const ImageSize& size)
    {
        std::uint64_t byteCount = 0;
        if (!PixelBuffer::ByteCount(size, byteCount) || byteCount / BytesPerPixel > Limits::MaxImageArea ||
            byteCount > std::numeric_limits<std::size_t>::max())
        {
            throw std::runtime_error("Bitmap size too large");
        }
        return static_cast<std::size_t>(byteCount);
    }

    void BitmapAccess::TileCursor::Advance(const ImageSize& tile)
    {
        // The canvas width alone decides where a row of tiles ends. The cursor saturates
        // instead of wrapping, so absurd tile sizes cannot bring it back onto the canvas.
        x = SaturatingAdd(x, tile.width);
        if (x >= canvasWidth)
        {
            x = 0;
            y = SaturatingAdd(y, tile.height);
        }
    }

    std::string BitmapAccess::WritingTileLine(const ImageSize& tile, std::uint64_t x, std::uint64_t y)
    {
        return "Writing tile (" + std::to_string(tile.width) + "x" + std::to_string(tile.height) + ") at " + std::to_string(x) + "," +
               std::to_string(y);
    }

    void BitmapAccess::CheckTileSizes(const std::vector<ImageSize>& sizes)
    {
        for (const ImageSize& size : sizes)
        {
            if (size != sizes.front())
            {
                throw std::runtime_error("Invalid tile size");
            }
        }
    }

    void BitmapAccess::CheckTileData(const Tile& tile)
    {
        std::uint64_t byteCount = 0;
        if (!PixelBuffer::ByteCount(tile.first, byteCount) || tile.second.size() < byteCount)
        {
            throw std::runtime_error("Invalid tile data size");
        }
    }

    std::string BitmapAccess::RotatingLine(Turn turn)
    {
        // A quarter turn either way is logged as 90 degrees.
        return turn == Turn::CW180 ? "Rotating bitmap data by 180\xC2\xB0" : "Rotating bitmap data by 90\xC2\xB0";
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
        Task::Log(BitmapAccess::RotatingLine(BitmapAccess::Turn::CW90));
        impl->Rotate(PixelRotation::Rotate90CW, true);
    }

    void BitmapImage::Rotate180DegreesCW()
    {
        Task::Log(BitmapAccess::RotatingLine(BitmapAccess::Turn::CW180));
        impl->Rotate(PixelRotation::Rotate180, false);
    }

    void BitmapImage::Rotate270DegreesCW()
    {
        Task::Log(BitmapAccess::RotatingLine(BitmapAccess::Turn::CW270));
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
