#ifndef ISOBMFF_IMAGEOVERLAY_HPP
#define ISOBMFF_IMAGEOVERLAY_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ISOBMFF/Export.hpp"

namespace ISOBMFF
{
    // The payload of an "iovl" item: a canvas of the output size filled with one colour, on
    // which the items of its "dimg" reference are drawn in order, each with its top left
    // corner at its offset (which may be negative or lie outside the canvas).
    class BOXMOOR_EXPORT ImageOverlay
    {
    public:
        struct Offset
        {
            std::int32_t horizontal = 0;
            std::int32_t vertical = 0;
        };

        // Reads version 0 with one offset pair for each of `layerCount` images (flag 1:
        // 32-bit size and offsets, else 16-bit). Throws std::runtime_error for another version
        // or data too short for the layers; bytes after them are ignored.
        static ImageOverlay Parse(const std::vector<std::uint8_t>& data, std::size_t layerCount);

        std::uint8_t GetVersion() const;
        std::uint8_t GetFlags() const;
        // The canvas fill colour as stored: 16 bits a channel, R G B A, full scale 65535.
        std::array<std::uint16_t, 4> GetFillColour() const;
        std::uint32_t GetOutputWidth() const;
        std::uint32_t GetOutputHeight() const;
        const std::vector<Offset>& GetOffsets() const;  // one per layer, in reference order

    private:
        std::uint8_t version = 0;
        std::uint8_t flags = 0;
        std::array<std::uint16_t, 4> fillColour{};
        std::uint32_t outputWidth = 0;
        std::uint32_t outputHeight = 0;
        std::vector<Offset> offsets;
    };
}

#endif
