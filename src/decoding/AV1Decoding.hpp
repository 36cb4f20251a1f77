// The AV1 TileDecoder: each tile (an av01 item's temporal unit, its configuration OBUs first)
// decoded on its own through libavcodec's libdav1d decoder, at a chosen operating point.
#ifndef TESSALUME_DECODING_AV1DECODING_HPP
#define TESSALUME_DECODING_AV1DECODING_HPP

#include <memory>

#include "decoding/SequenceDecoder.hpp"
#include "decoding/TileDecoder.hpp"

namespace HEIC
{
    namespace AV1Decoding
    {
        // The operating points that a stream may have.
        constexpr unsigned OperatingPointCount = 32;

        // The decoder of AV1 tiles at that operating point (0, the stream's first and highest
        // quality, unless the item's a1op names another); null beyond OperatingPointCount.
        // Lines as HEVC's, with "AV1" as the codec's name; without libdav1d in libavcodec,
        // each tile fails with "Cannot find the AV1 codec".
        const TileDecoder* Decoder(unsigned operatingPoint);

        // The decoder of an AV1 track's temporal units (av1C's configuration OBUs before the
        // first), at the stream's first operating point, through the same libdav1d.
        std::unique_ptr<SequenceDecoder> MakeSequenceDecoder(const ImageSize& declared);
    }
}

#endif
