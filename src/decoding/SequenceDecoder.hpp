// The codec seam for the frames of a track: one decoder for all of them, fed in decoding order,
// so that inter-predicted frames find the pictures they refer to. Found by the track's codec
// beside the still images' decoders (TileDecoders.cpp); a codec with tracks is one more
// SequenceDecoder and its line there.
#ifndef TESSALUME_DECODING_SEQUENCEDECODER_HPP
#define TESSALUME_DECODING_SEQUENCEDECODER_HPP

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Tessalume/Types.hpp"
#include "container/Codec.hpp"
#include "decoding/TileDecoder.hpp"

namespace HEIC
{
    // One track's decoder; used by one thread at a time.
    class SequenceDecoder
    {
    public:
        virtual ~SequenceDecoder() = default;

        // A picture as the decoder gives it back (in presentation order), with the
        // presentation time that its access unit was sent with; valid during the call only.
        using Use = std::function<void(const DecodedPicture& picture, std::int64_t presentationTime)>;

        // One access unit (a self-contained unit of the codec's stream; for HEVC Annex B with
        // the parameter sets before the first). The pictures that the decoder gives back on
        // the way go to `use`. Fails with CorruptData where the decoder refuses the data, a
        // picture is smaller than the declared size or of another size than the first.
        virtual void Send(const std::vector<unsigned char>& unit, std::int64_t presentationTime, const Use& use) = 0;
        // The pictures still held back, at the end of the track.
        virtual void Finish(const Use& use) = 0;
    };

    namespace SequenceDecoders
    {
        // A decoder of that codec's tracks whose pictures show at `declared` (the sample entry's
        // size; the decoder allocates for a few times that area at most); null for a codec
        // whose tracks the library does not decode.
        std::unique_ptr<SequenceDecoder> For(Codec codec, const ImageSize& declared);
    }
}

#endif
