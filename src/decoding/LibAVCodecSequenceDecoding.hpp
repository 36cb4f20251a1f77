// The SequenceDecoder that every libavcodec codec shares: one context, opened as the codec's
// DecoderSetup says, for every access unit of a track.
#ifndef TESSALUME_DECODING_LIBAVCODECSEQUENCEDECODING_HPP
#define TESSALUME_DECODING_LIBAVCODECSEQUENCEDECODING_HPP

#include <memory>

#include "decoding/LibAVCodecDecoding.hpp"
#include "decoding/SequenceDecoder.hpp"

namespace HEIC
{
    namespace LibAVCodec
    {
        // Fails with Internal "Cannot find the NAME codec" where setup.codec is null.
        std::unique_ptr<SequenceDecoder> MakeSequenceDecoder(const DecoderSetup& setup, const ImageSize& declared);
    }
}

#endif
