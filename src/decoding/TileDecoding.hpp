// The one-tile stages of HEVCDecoder and YUV420PDecoder with their log lines sent to a
// StageLog, for the conversion pipeline. Same results, failures and lines as the public
// one-tile operations; `in` and `out` must be different tiles.
#ifndef TESSALUME_DECODING_TILEDECODING_HPP
#define TESSALUME_DECODING_TILEDECODING_HPP

#include "Tessalume/Types.hpp"
#include "decoding/StageLog.hpp"

namespace HEIC
{
    namespace TileDecoding
    {
        void DecodeHEVC(const Tile& in, Tile& out, const StageLog& log);
        void ToRGB(const Tile& in, Tile& out, const StageLog& log);
        void ToYCbCr(const Tile& in, Tile& out, const StageLog& log);
    }
}

#endif
