// The one-tile stages of HEVCDecoder and YUV420PDecoder with their log lines sent to a
// StageLog, for the conversion pipeline. Same results, failures and lines as the public
// one-tile operations; `in` and `out` must be different tiles.
#ifndef TESSALUME_DECODING_TILEDECODING_HPP
#define TESSALUME_DECODING_TILEDECODING_HPP

#include <cstdint>
#include <functional>

#include "Tessalume/Types.hpp"
#include "decoding/StageLog.hpp"
#include "foundation/PictureView.hpp"

namespace HEIC
{
    namespace TileDecoding
    {
        void DecodeHEVC(const Tile& in, Tile& out, const StageLog& log);
        void ToRGB(const Tile& in, Tile& out, const StageLog& log);
        void ToYCbCr(const Tile& in, Tile& out, const StageLog& log);

        // A decoded picture left in the decoder's own planes: what DecodeHEVC would have
        // copied into a tile of `byteCount` bytes, Y then Cb then Cr, rows packed.
        struct Planes
        {
            ImageSize size;  // even sides
            std::uint64_t byteCount;
            const std::uint8_t* plane[3];
            std::uint64_t stride[3];
        };

        // As DecodeHEVC, with the same lines and failures; but a planar 4:2:0 picture of the
        // tile's size with even sides is handed to `use` in place of being copied into `out`,
        // which then stays empty. Returns whether `use` was called.
        bool DecodeHEVC(const Tile& in, Tile& out, const StageLog& log, const std::function<void(const Planes&)>& use);

        // As ToRGB or ToYCbCr of the tile that the planes stand for, with the same checks and
        // line; the pixels are handed over a few rows at a time: `place` gets each band as a
        // tile of the picture's width and the index of its first row.
        // The checks and the line of ToRGB or ToYCbCr of a tile of `byteCount` bytes of that
        // size, without converting: for YCbCr kept as 4:2:0 planes, whose samples stay as
        // they are.
        void CheckConversion(std::uint64_t byteCount, const ImageSize& size, bool toYCbCr, const StageLog& log);

        // A decoded picture of any format that the wide mode takes, left in the decoder's
        // planes and cut to the tile's declared size, with the range and matrix that the
        // stream's VUI gives (limited range and matrix 2, unspecified, without one).
        struct DecodedPicture
        {
            PictureView view;
            ColourSignal streamSignal;
        };

        // As DecodeHEVC, with the same lines and library failures, for the wide mode: the
        // picture goes to `use` while the decoder still holds it. A format that
        // PixelFormats does not take fails with "Unsupported pixel format " and its name, a
        // picture smaller than the tile's declared size with "Invalid data size".
        void DecodePicture(const Tile& in, const StageLog& log, const std::function<void(const DecodedPicture&)>& use);

        void ConvertPlanes(const Planes& planes, bool toYCbCr, const StageLog& log,
                           const std::function<void(const Tile& band, std::uint64_t firstRow)>& place);
    }
}

#endif
