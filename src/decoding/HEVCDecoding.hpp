// The decoding of one HEVC tile through libavcodec, as HEVCDecoder::Decode does it, with its log
// lines sent to a LogSink: the HEVC TileDecoder. `in` and `out` must be different tiles.
#ifndef TESSALUME_DECODING_HEVCDECODING_HPP
#define TESSALUME_DECODING_HEVCDECODING_HPP

#include <functional>

#include "Tessalume/Types.hpp"
#include "decoding/TileDecoder.hpp"
#include "foundation/LogSink.hpp"
#include "foundation/PictureView.hpp"

namespace HEIC
{
    namespace HEVCDecoding
    {
        // The picture copied into `out`, Y then Cb then Cr, rows packed.
        void Decode(const Tile& in, Tile& out, const LogSink& log);

        // The same lines and failures; but a planar 8-bit 4:2:0 picture of the tile's size
        // with even sides is handed to `use` where the decoder left it, in place of being
        // copied into `out`, which then stays empty but for its size. Returns whether `use`
        // was called. The view is valid during the call only.
        bool Decode(const Tile& in, Tile& out, const LogSink& log, const std::function<void(const PictureView&)>& use);
        // The same, with the range and matrix of the stream's VUI (as DecodedPicture has
        // them) set before `use` is called or the copy is made.
        bool Decode(const Tile& in, Tile& out, const LogSink& log, const std::function<void(const PictureView&)>& use,
                    ColourSignal& streamSignal);

        using HEIC::DecodedPicture;

        // As Decode, with the same lines and library failures, for the wide mode: the
        // picture goes to `use` while the decoder still holds it. A format that
        // PixelFormats does not take fails with "Unsupported pixel format " and its name, a
        // picture smaller than the tile's declared size with "Invalid data size".
        void DecodePicture(const Tile& in, const LogSink& log, const std::function<void(const DecodedPicture&)>& use);

        // These as the decoder of HEVC tiles (TileDecoders::For(Codec::HEVC)).
        const TileDecoder& Decoder();
    }
}

#endif
