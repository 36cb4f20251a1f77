// The seam between coded tiles and their codecs: one decoder for each codec that the library
// decodes, found by the codec of the item that the tiles belong to. The pipelines ask for the
// decoder and know no codec; a new codec is one more TileDecoder and its line in
// TileDecoders::For.
#ifndef TESSALUME_DECODING_TILEDECODER_HPP
#define TESSALUME_DECODING_TILEDECODER_HPP

#include <functional>

#include "Tessalume/Types.hpp"
#include "container/Codec.hpp"
#include "foundation/LogSink.hpp"
#include "foundation/PictureView.hpp"

namespace HEIC
{
    // A decoded picture of any format that the wide mode takes, left in the decoder's planes
    // and cut to the tile's declared size, with the range and matrix that the stream gives
    // (limited range and matrix 2, unspecified, where it says nothing).
    struct DecodedPicture
    {
        PictureView view;
        ColourSignal streamSignal;
    };

    // Each call decodes one coded tile (`coded`: the size the file declares and a
    // self-contained stream of the decoder's codec) on the calling thread and shares nothing
    // with any other call, so one decoder serves any number of threads.
    class TileDecoder
    {
    public:
        virtual ~TileDecoder() = default;

        // The picture copied into `out`, Y then Cb then Cr, rows packed. Where `use` is given
        // and the picture is planar 8-bit 4:2:0 of the tile's size with even sides, it is
        // handed to `use` where the decoder left it instead, and `out` keeps only the size;
        // returns whether `use` was called (the view is valid during the call only).
        // `streamSignal`, when given, receives the stream's range and matrix first.
        virtual bool Decode(const Tile& coded, Tile& out, const LogSink& log, const std::function<void(const PictureView&)>* use,
                            ColourSignal* streamSignal) const = 0;

        // The wide mode's form: any planar format, handed to `use` while the decoder holds it.
        virtual void DecodePicture(const Tile& coded, const LogSink& log, const std::function<void(const DecodedPicture&)>& use) const = 0;
    };

    namespace TileDecoders
    {
        // The decoder of that codec's tiles; null for a codec that the library does not decode.
        const TileDecoder* For(Codec codec);
        // The same, decoding the operating point that `coding` names where its codec has them
        // (AV1's 0 to 31; null for one beyond).
        const TileDecoder* For(const TileCoding& coding);
    }
}

#endif
