// The HEVC SequenceDecoder: libavcodec's HEVC decoder for every access unit of a track.
#ifndef TESSALUME_DECODING_HEVCSEQUENCEDECODING_HPP
#define TESSALUME_DECODING_HEVCSEQUENCEDECODING_HPP

#include <memory>

#include "decoding/SequenceDecoder.hpp"

namespace HEIC
{
    namespace HEVCSequenceDecoding
    {
        std::unique_ptr<SequenceDecoder> Make(const ImageSize& declared);
    }
}

#endif
