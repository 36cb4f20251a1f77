// PNG's per-row filtering: each row is stored as the difference from a prediction made of the
// bytes to its left, above it, or both (filter types None, Sub, Up, Average, Paeth), which is
// what lets deflate shrink a photo. The filter of each row is the one whose output has the
// smallest sum of magnitudes (bytes read as signed), as libpng chooses by default, so the
// files are about the size of libpng's.
#ifndef TESSALUME_ENCODING_PNG_PNGROWFILTER_HPP
#define TESSALUME_ENCODING_PNG_PNGROWFILTER_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HEIC
{
    class PNGRowFilter
    {
    public:
        // Rows of `rowBytes` bytes, `pixelBytes` bytes a pixel (3 or 4, 6 or 8 for 16-bit
        // samples), in PNG's byte order.
        PNGRowFilter(std::size_t rowBytes, unsigned pixelBytes);

        // Writes the filter type and the filtered row, 1 + rowBytes bytes, to `out`. `above`
        // is the row before, or null for the top row.
        void Filter(const std::uint8_t* row, const std::uint8_t* above, std::uint8_t* out);

    private:
        std::size_t rowBytes;
        unsigned pixelBytes;
        std::vector<std::uint8_t> zeros;       // the row above the top row
        std::vector<std::uint8_t> candidates;  // Sub, Up, Average, Paeth, rowBytes each
    };
}

#endif
