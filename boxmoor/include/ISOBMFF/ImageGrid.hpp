#ifndef ISOBMFF_IMAGEGRID_HPP
#define ISOBMFF_IMAGEGRID_HPP

#include <cstdint>
#include <vector>

#include "ISOBMFF/Export.hpp"

namespace ISOBMFF
{
    // The payload of a "grid" item: its tiles (the items of its "dimg" reference, in row
    // order) laid out in rows x columns, the whole cut to the output size from the top left.
    class BOXMOOR_EXPORT ImageGrid
    {
    public:
        // Reads version 0 (flag 1: 32-bit output size, else 16-bit). Throws std::runtime_error
        // for another version or data cut short; bytes after the record are ignored.
        static ImageGrid Parse(const std::vector<std::uint8_t>& data);

        std::uint8_t GetVersion() const;
        std::uint8_t GetFlags() const;
        unsigned GetRows() const;     // 1 to 256
        unsigned GetColumns() const;  // 1 to 256
        std::uint32_t GetOutputWidth() const;
        std::uint32_t GetOutputHeight() const;

    private:
        std::uint8_t version = 0;
        std::uint8_t flags = 0;
        unsigned rows = 1;
        unsigned columns = 1;
        std::uint32_t outputWidth = 0;
        std::uint32_t outputHeight = 0;
    };
}

#endif
