// The conversion of one decoded tile to interleaved pixels, as YUV420PDecoder does it, with
// its checks and log line sent to a LogSink; and the same for a picture left where the
// decoder put it, converted a band of rows at a time.
#ifndef TESSALUME_DECODING_TILECONVERSION_HPP
#define TESSALUME_DECODING_TILECONVERSION_HPP

#include <cstdint>
#include <functional>
#include <vector>

#include "Tessalume/Types.hpp"
#include "foundation/LogSink.hpp"
#include "foundation/PictureView.hpp"

namespace HEIC
{
    // What the YUV samples become: RGB by the fixed full-range formula, or the same samples
    // upsampled and interleaved.
    enum class PixelTarget
    {
        RGB,
        YCbCr
    };

    namespace TileConversion
    {
        // YUV420PDecoder's buffer form: `out` is replaced by 2 * data.size() bytes.
        void Convert(const std::vector<std::uint8_t>& data, const ImageSize& size, std::vector<std::uint8_t>& out, PixelTarget target,
                     const LogSink& log);
        // Its tile form; `in` and `out` must be different tiles.
        void Convert(const Tile& in, Tile& out, PixelTarget target, const LogSink& log);

        // The checks and the line of Convert of a tile of `byteCount` bytes of that size,
        // without converting: for YCbCr kept as 4:2:0 planes, whose samples stay as they are.
        void Check(std::uint64_t byteCount, const ImageSize& size, PixelTarget target, const LogSink& log);

        // As Convert of the packed copy of an 8-bit 4:2:0 picture of even sides, with the same
        // checks and line; the pixels are handed over a few rows at a time: `place` gets each
        // band as a tile of the picture's width and the index of its first row.
        void ConvertBands(const PictureView& picture, PixelTarget target, const LogSink& log,
                          const std::function<void(const Tile& band, std::uint64_t firstRow)>& place);

        // The same three for samples of any range and matrix: RGB, or for YCbCr the
        // full-range BT.601 YCbCr that JPEG files hold. Full-range BT.601 (matrix 5, 6, 2 and
        // those without weights of their own) gives exactly what the forms above give.
        void Convert(const Tile& in, Tile& out, PixelTarget target, const ColourSignal& signal, const LogSink& log);
        void ConvertBands(const PictureView& picture, PixelTarget target, const ColourSignal& signal, const LogSink& log,
                          const std::function<void(const Tile& band, std::uint64_t firstRow)>& place);

        // For YCbCr kept as 4:2:0 planes: whether samples of this signal go onto them as they
        // are. If not, MapPlanes hands the picture's samples in JPEG's YCbCr over a band of
        // rows at a time, as planes of the band's size.
        bool KeepsSamples(const ColourSignal& signal);
        void MapPlanes(const PictureView& picture, const ColourSignal& signal,
                       const std::function<void(const PictureView& band, std::uint64_t firstRow)>& place);

        // The bytes of the packed copy of such a picture.
        std::uint64_t PackedByteCount(const PictureView& picture);
    }
}

#endif
