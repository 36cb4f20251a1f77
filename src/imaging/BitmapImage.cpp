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
            std::uint64_t byteCount = 0;
            if (!PixelBuffer::ByteCount(size, byteCount) || byteCount / BytesPerPixel > Limits::MaxImageArea ||
                byteCount > std::numeric_limits<std::size_t>::max())
            {
                throw std::runtime_error("Bitmap size too large");
            }
            return std::vector<std::uint8_t>(static_cast<std::size_t>(byteCount), 0);
        }

        // Every tile must have the first one's size and hold at least the bytes that size
        // claims, so that placing it never reads past the end of its buffer.
        void CheckTiles(const std::vector<Tile>& tiles)
        {
            const ImageSize& tileSize = tiles.front().first;
            for (const Tile& tile : tiles)
            {
                if (tile.first != tileSize)
                {
                    throw std::runtime_error("Invalid tile size");
                }
            }
            for (const Tile& tile : tiles)
            {
                std::uint64_t byteCount = 0;
                if (!PixelBuffer::ByteCount(tile.first, byteCount) || tile.second.size() < byteCount)
                {
                    throw std::runtime_error("Invalid tile data size");
                }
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

        // The canvas width alone decides where a row of tiles ends. The cursor saturates
        // instead of wrapping, so absurd tile sizes cannot bring it back onto the canvas.
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        for (const Tile& tile : tiles)
        {
            WriteTile(tile, x, y);
            x = SaturatingAdd(x, tile.first.width);
            if (x >= size.width)
            {
                x = 0;
                y = SaturatingAdd(y, tile.first.height);
            }
        }
    }

    void BitmapImage::IMPL::WriteTile(const Tile& tile, std::uint64_t x, std::uint64_t y)
    {
        const std::uint64_t tileWidth = tile.first.width;
        const std::uint64_t tileHeight = tile.first.height;
        Task::Log("Writing tile (" + std::to_string(tileWidth) + "x" + std::to_string(tileHeight) + ") at " + std::to_string(x) + "," +
                  std::to_string(y));

        if (x >= size.width || y >= size.height)
        {
            return;
        }
        const std::uint64_t columns = std::min(tileWidth, size.width - x);
        const std::uint64_t rows = std::min(tileHeight, size.height - y);
        if (columns == 0)
        {
            return;
        }
        const std::uint8_t* source = tile.second.data();
        std::uint8_t* destination = pixels.data() + BytesPerPixel * (y * size.width + x);
        const std::uint64_t sourceStride = BytesPerPixel * tileWidth;
        const std::uint64_t destinationStride = BytesPerPixel * size.width;
        const std::size_t rowBytes = static_cast<std::size_t>(BytesPerPixel * columns);
        for (std::uint64_t row = 0; row < rows; ++row)
        {
            std::memcpy(destination, source, rowBytes);
            source += sourceStride;
            destination += destinationStride;
        }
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
        Task::Log("Rotating bitmap data by 90\xC2\xB0");
        impl->Rotate(PixelRotation::Rotate90CW, true);
    }

    void BitmapImage::Rotate180DegreesCW()
    {
        Task::Log("Rotating bitmap data by 180\xC2\xB0");
        impl->Rotate(PixelRotation::Rotate180, false);
    }

    void BitmapImage::Rotate270DegreesCW()
    {
        // Logged as 90 degrees, like the quarter turn the other way.
        Task::Log("Rotating bitmap data by 90\xC2\xB0");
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
