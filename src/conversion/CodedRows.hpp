// The RGB rows of a canvas that keeps the coded 4:2:0 samples, made on demand: each tile's
// part of a row is converted with the signal that the tile was read with, by the routine that
// would have converted the tile, so the rows are the ones an RGB canvas would hold (zeros
// where no tile landed).
#ifndef TESSALUME_CONVERSION_CODEDROWS_HPP
#define TESSALUME_CONVERSION_CODEDROWS_HPP

#include <cstdint>
#include <vector>

#include "conversion/TilePipeline.hpp"
#include "decoding/SignalConversion.hpp"
#include "foundation/PictureView.hpp"

namespace HEIC
{
    class CodedRows
    {
    public:
        // The regions lie inside the planes and do not overlap; their sides and places are
        // even but at the canvas's edges, as the canvas took the tiles.
        CodedRows(const PictureView& planes, const std::vector<TilePipeline::Region>& regions);

        // `count` rows from `first` on, packed; safe from several threads at once.
        void Write(std::uint64_t first, std::uint64_t count, std::uint8_t* out) const;

    private:
        PictureView planes;
        std::vector<TilePipeline::Region> regions;
        std::vector<YUV420P::SignalConversion> conversions;  // one a signal
        std::vector<std::size_t> conversionOf;                 // per region
        bool covered = false;                                  // the regions fill the planes
    };
}

#endif
