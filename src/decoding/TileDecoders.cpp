// The decoders by codec: the one place that says which codecs are decoded and by what.
#include "decoding/TileDecoder.hpp"

#include "decoding/AV1Decoding.hpp"
#include "decoding/HEVCDecoding.hpp"
#include "decoding/HEVCSequenceDecoding.hpp"
#include "decoding/SequenceDecoder.hpp"

namespace HEIC
{
    // A caller that knows only the codec gets operating point 0; HEVC does not read the value, so
    // there both forms return the same decoder.
    const TileDecoder* TileDecoders::For(Codec codec) { return For(TileCoding{codec, 0}); }

    const TileDecoder* TileDecoders::For(const TileCoding& coding)
    {
        switch (coding.codec)
        {
        case Codec::HEVC: return &HEVCDecoding::Decoder();
        // Can be null although the codec is decoded: an operating point beyond 31 has no decoder.
        case Codec::AV1: return AV1Decoding::Decoder(coding.operatingPoint);
        default: return nullptr;
        }
    }

    // The caller owns the decoder returned here, unlike the tile decoders above, which are handed
    // out as plain pointers.
    std::unique_ptr<SequenceDecoder> SequenceDecoders::For(Codec codec, const ImageSize& declared)
    {
        switch (codec)
        {
        case Codec::HEVC: return HEVCSequenceDecoding::Make(declared);
        case Codec::AV1: return AV1Decoding::MakeSequenceDecoder(declared);
        default: return nullptr;
        }
    }
}
