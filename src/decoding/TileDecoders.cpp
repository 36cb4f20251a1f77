// The decoders by codec: the one place that says which codecs are decoded and by what.
#include "decoding/TileDecoder.hpp"

#include "decoding/HEVCDecoding.hpp"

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
}
