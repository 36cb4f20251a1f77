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

            // Walks the source in blocks; for each source unit (x, y) the mapping gives the
            // destination unit index. Inside a block the destination is written row by row
            // (the outer loop runs over x, which picks the destination row of a quarter turn).
            template <std::uint64_t Unit, typename DestinationIndex>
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
                                std::memcpy(destination + Unit * destinationIndex(x, y), source + Unit * (y * width + x), Unit);
                            }
                        }
                    }
                }
            }

            template <std::uint64_t Unit>
            void RotateUnits(const std::uint8_t* source, std::uint8_t* destination, std::uint64_t width, std::uint64_t height, Turn turn)
            {
                switch (turn)
                {
                case Turn::CW90:
                    // Destination is height units wide: (x, y) -> column height - 1 - y of row x.
                    RotateQuarterTurn<Unit>(source, destination, width, height,
                                            [height](std::uint64_t x, std::uint64_t y) { return x * height + (height - 1 - y); });
                    break;
                case Turn::CW270:
                    // Destination is height units wide: (x, y) -> column y of row width - 1 - x.
                    RotateQuarterTurn<Unit>(source, destination, width, height,
                                            [width, height](std::uint64_t x, std::uint64_t y) { return (width - 1 - x) * height + y; });
                    break;
                case Turn::CW180:
                    // Row y becomes row height - 1 - y with its units in reverse order: both
                    // sides are walked sequentially, so no blocking is needed.
                    for (std::uint64_t y = 0; y < height; ++y)
                    {
                        const std::uint8_t* from = source + Unit * y * width;
                        std::uint8_t* to = destination + Unit * ((height - y) * width);
                        for (std::uint64_t x = 0; x < width; ++x)
                        {
                            to -= Unit;
                            std::memcpy(to, from, Unit);
                            from += Unit;
                        }
                    }
                    break;
                default:
                    std::memcpy(destination, source, static_cast<std::size_t>(Unit * width * height));
                    break;
                }
            }

            template <std::uint64_t Unit>
            void PlaceUnits(const PlaneView& tile, const ImageSize& part, const Placement& placement, std::uint8_t* destination)
            {
                const std::uint64_t columns = part.width;
                const std::uint64_t rows = part.height;
                const std::uint64_t x = placement.x;
                const std::uint64_t y = placement.y;
                const std::uint64_t width = placement.image.width;
                const std::uint64_t height = placement.image.height;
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
                                    std::memcpy(destination + Unit * destinationIndex(x + i, y + j), tile.Row(j) + Unit * i, Unit);
                        }
                    }
                };
                switch (placement.turn)
                {
                case Turn::CW90:
                    place([height](std::uint64_t px, std::uint64_t py) { return px * height + (height - 1 - py); });
                    break;
                case Turn::CW180:
                    // Each row lands reversed on one row: written right to left, read left to right.
                    for (std::uint64_t j = 0; j < rows; ++j)
                    {
                        const std::uint8_t* from = tile.Row(j);
                        std::uint8_t* to = destination + Unit * ((height - 1 - (y + j)) * width + (width - x));
                        for (std::uint64_t i = 0; i < columns; ++i)
                        {
                            to -= Unit;
                            std::memcpy(to, from, Unit);
                            from += Unit;
                        }
                    }
                    break;
                case Turn::CW270:
                    place([width, height](std::uint64_t px, std::uint64_t py) { return (width - 1 - px) * height + py; });
                    break;
                default:
                    for (std::uint64_t j = 0; j < rows; ++j)
                        std::memcpy(destination + Unit * ((y + j) * width + x), tile.Row(j), static_cast<std::size_t>(Unit * columns));
                    break;
                }
            }
        }

        bool TakesUnit(unsigned unitBytes)
        {
            return unitBytes == 1 || unitBytes == 3 || unitBytes == 4 || unitBytes == 6 || unitBytes == 8;
        }

        void Rotate(const std::uint8_t* source, std::uint8_t* destination, const ImageSize& size, unsigned unitBytes, Turn turn)
        {
            switch (unitBytes)
            {
            case 1: RotateUnits<1>(source, destination, size.width, size.height, turn); break;
            case 3: RotateUnits<3>(source, destination, size.width, size.height, turn); break;
            case 4: RotateUnits<4>(source, destination, size.width, size.height, turn); break;
            case 6: RotateUnits<6>(source, destination, size.width, size.height, turn); break;
            default: RotateUnits<8>(source, destination, size.width, size.height, turn); break;
            }
        }

        void Place(const PlaneView& tile, const ImageSize& part, const Placement& placement, unsigned unitBytes, std::uint8_t* destination)
        {
            switch (unitBytes)
            {
            case 1: PlaceUnits<1>(tile, part, placement, destination); break;
            case 3: PlaceUnits<3>(tile, part, placement, destination); break;
            case 4: PlaceUnits<4>(tile, part, placement, destination); break;
            case 6: PlaceUnits<6>(tile, part, placement, destination); break;
            default: PlaceUnits<8>(tile, part, placement, destination); break;
            }
        }

        void PlaceCut(const PlaneView& tile, const ImageSize& tileSize, const Placement& placement, unsigned unitBytes,
                      std::uint8_t* destination)
        {
            if (placement.x >= placement.image.width || placement.y >= placement.image.height)
                return;
            const ImageSize part{std::min(tileSize.width, placement.image.width - placement.x),
                                 std::min(tileSize.height, placement.image.height - placement.y)};
            if (part.width == 0)
                return;
            Place(tile, part, placement, unitBytes, destination);
        }
    }
}
