// The decoders by codec: the one place that says which codecs are decoded and by what.
#include "decoding/TileDecoder.hpp"

#include "decoding/HEVCDecoding.hpp"
#include "decoding/HEVCSequenceDecoding.hpp"
#include "decoding/SequenceDecoder.hpp"

namespace HEIC
{
    const TileDecoder* TileDecoders::For(Codec codec)
    {
        switch (codec)
        {
        case Codec::HEVC: return &HEVCDecoding::Decoder();
        default: return nullptr;
        }
    }

    std::unique_ptr<SequenceDecoder> SequenceDecoders::For(Codec codec, const ImageSize& declared)
    {
        switch (codec)
        {
        case Codec::HEVC: return HEVCSequenceDecoding::Make(declared);
        default: return nullptr;
        }
    }
}
