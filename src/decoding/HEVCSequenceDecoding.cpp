/*
 * Describes libavcodec's HEVC decoder in a setup and has the shared sequence decoder built from it
 * for the declared size.
 */
#include "decoding/HEVCSequenceDecoding.hpp"

#include "decoding/LibAVCodecSequenceDecoding.hpp"

namespace HEIC
{
    std::unique_ptr<SequenceDecoder> HEVCSequenceDecoding::Make(const ImageSize& declared)
    {
        LibAVCodec::DecoderSetup setup;
        setup.name = "H265";
        setup.codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
        return LibAVCodec::MakeSequenceDecoder(setup, declared);
    }
}
