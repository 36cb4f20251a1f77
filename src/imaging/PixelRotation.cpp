#include "imaging/PixelRotation.hpp"

#include <algorithm>
#include <cstring>

namespace HEIC
{
    namespace PixelRotation
    {
        namespace
        {
            // 32 x 32 pixels of 3 bytes: 3 KB read and 3 KB written per block, well inside L1.
            constexpr std::uint64_t BlockSide = 32;

            inline void CopyPixel(const std::uint8_t* from, std::uint8_t* to)
            {
                std::memcpy(to, from, BytesPerPixel);
            }

            // Walks the source in blocks; for each source pixel (x, y) the mapping gives the
            // destination pixel index. Inside a block the destination is written row by row
            // (the outer loop runs over x, which picks the destination row of a quarter turn).
            template <typename DestinationIndex>
            void RotateQuarterTurn(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t width, std::uint64_t height,
                                   DestinationIndex destinationIndex)
            {
                for (std::uint64_t blockY = 0; blockY < height; blockY += BlockSide)
                {
                    const std::uint64_t endY = std::min(height, blockY + BlockSide);
                    for (std::uint64_t blockX = 0; blockX < width; blockX += BlockSide)
                    {
                        const std::uint64_t endX = std::min(width, blockX + BlockSide);
                        for (std::uint64_t x = blockX; x < endX; ++x)
                        {
                            for (std::uint64_t y = blockY; y < endY; ++y)
                            {
                                CopyPixel(source + BytesPerPixel * (y * width + x), destination + BytesPerPixel * destinationIndex(x, y));
                            }
                        }
                    }
                }
            }
        }

        void Rotate90CW(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t width, std::uint64_t height)
        {
            // Destination is height pixels wide: (x, y) -> column height - 1 - y of row x.
            RotateQuarterTurn(source, destination, width, height,
                              [height](std::uint64_t x, std::uint64_t y) { return x * height + (height - 1 - y); });
        }

        void Rotate270CW(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t width, std::uint64_t height)
        {
            // Destination is height pixels wide: (x, y) -> column y of row width - 1 - x.
            RotateQuarterTurn(source, destination, width, height,
                              [width, height](std::uint64_t x, std::uint64_t y) { return (width - 1 - x) * height + y; });
        }

        void Rotate180(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t width, std::uint64_t height)
        {
            // Row y becomes row height - 1 - y with its pixels in reverse order: both sides are
            // walked sequentially, so no blocking is needed.
            for (std::uint64_t y = 0; y < height; ++y)
            {
                const std::uint8_t* sourcePixel = source + BytesPerPixel * y * width;
                std::uint8_t* destinationPixel = destination + BytesPerPixel * ((height - y) * width);
                for (std::uint64_t x = 0; x < width; ++x)
                {
                    destinationPixel -= BytesPerPixel;
                    CopyPixel(sourcePixel, destinationPixel);
                    sourcePixel += BytesPerPixel;
                }
            }
        }

        namespace
        {
            template <std::uint64_t SampleBytes>
            void PlaceTurnedUnits(const std::uint8_t* tile, std::uint64_t tileStride, std::uint64_t columns, std::uint64_t rows, std::uint64_t x,
                                  std::uint64_t y, std::uint64_t width, std::uint64_t height, unsigned quarterTurns, std::uint8_t* destination)
            {
                // Index in the turned image of unit (x + i, y + j) of the unturned one.
                const auto place = [&](auto destinationIndex) {
                    for (std::uint64_t blockY = 0; blockY < rows; blockY += BlockSide)
                    {
                        const std::uint64_t endY = std::min(rows, blockY + BlockSide);
                        for (std::uint64_t blockX = 0; blockX < columns; blockX += BlockSide)
                        {
                            const std::uint64_t endX = std::min(columns, blockX + BlockSide);
                            for (std::uint64_t i = blockX; i < endX; ++i)
                                for (std::uint64_t j = blockY; j < endY; ++j)
                                    std::memcpy(destination + SampleBytes * destinationIndex(x + i, y + j), tile + SampleBytes * (j * tileStride + i),
                                                SampleBytes);
                        }
                    }
                };
                switch (quarterTurns)
                {
                case 1:
                    place([height](std::uint64_t px, std::uint64_t py) { return px * height + (height - 1 - py); });
                    break;
                case 2:
                    // Each row lands reversed on one row: written right to left, read left to right.
                    for (std::uint64_t j = 0; j < rows; ++j)
                    {
                        const std::uint8_t* from = tile + SampleBytes * j * tileStride;
                        std::uint8_t* to = destination + SampleBytes * ((height - 1 - (y + j)) * width + (width - x));
                        for (std::uint64_t i = 0; i < columns; ++i)
                        {
                            to -= SampleBytes;
                            std::memcpy(to, from, SampleBytes);
                            from += SampleBytes;
                        }
                    }
                    break;
                case 3:
                    place([width, height](std::uint64_t px, std::uint64_t py) { return (width - 1 - px) * height + py; });
                    break;
                default:
                    for (std::uint64_t j = 0; j < rows; ++j)
                        std::memcpy(destination + SampleBytes * ((y + j) * width + x), tile + SampleBytes * j * tileStride,
                                    static_cast<std::size_t>(SampleBytes * columns));
                    break;
                }
            }
        }

        void PlaceTurned(const std::uint8_t* tile, std::uint64_t tileStride, std::uint64_t columns, std::uint64_t rows, std::uint64_t x,
                         std::uint64_t y, std::uint64_t width, std::uint64_t height, unsigned quarterTurns, std::uint8_t* destination)
        {
            PlaceTurnedUnits<BytesPerPixel>(tile, tileStride, columns, rows, x, y, width, height, quarterTurns, destination);
        }

        void PlaceTurnedSamples(const std::uint8_t* tile, std::uint64_t tileStride, std::uint64_t columns, std::uint64_t rows, std::uint64_t x,
                                std::uint64_t y, std::uint64_t width, std::uint64_t height, unsigned quarterTurns, std::uint8_t* destination)
        {
            PlaceTurnedUnits<1>(tile, tileStride, columns, rows, x, y, width, height, quarterTurns, destination);
        }

        void PlaceTileCut(const Tile& tile, std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height, unsigned quarterTurns,
                          std::uint8_t* destination)
        {
            if (x >= width || y >= height)
                return;
            const std::uint64_t columns = std::min(tile.first.width, width - x);
            const std::uint64_t rows = std::min(tile.first.height, height - y);
            if (columns == 0)
                return;
            PlaceTurned(tile.second.data(), tile.first.width, columns, rows, x, y, width, height, quarterTurns, destination);
        }
    }
}
