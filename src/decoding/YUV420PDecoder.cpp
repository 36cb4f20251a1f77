// The public YUV 4:2:0 converter: the conversion of TileConversion, logged at once, on a
// buffer, one tile or a list.
#include "Tessalume/YUV420PDecoder.hpp"

#include "decoding/TileConversion.hpp"
#include "foundation/PIMPL.hpp"

namespace HEIC
{
    // Keeps no state between calls.
    class YUV420PDecoder::IMPL
    {
    };

    namespace
    {
        void ConvertTile(const Tile& in, Tile& out, PixelTarget target)
        {
            // The conversion needs two different tiles, so a call in place reads from a copy. The
            // copy has its own address, so the second call passes this test and goes no deeper.
            if (&in == &out)
            {
                const Tile source = in;
                ConvertTile(source, out, target);
                return;
            }
            TileConversion::Convert(in, out, target, LogSink());
        }

        void ConvertTiles(const std::vector<Tile>& in, std::vector<Tile>& out, PixelTarget target)
        {
            // Without the copy, the clear below would empty the input before a tile of it was
            // read.
            if (&in == &out)
            {
                const std::vector<Tile> source = in;
                ConvertTiles(source, out, target);
                return;
            }
            // Earlier results are dropped, so out[i] belongs to in[i]; an empty input leaves an
            // empty list.
            out.clear();
            // Room for the whole list up front keeps emplace_back from reallocating and moving the
            // tiles already converted.
            out.reserve(in.size());
            for (const Tile& tile : in)
            {
                // Each tile is converted straight into its place in the list; if a conversion
                // throws, the tiles before it stay in `out`.
                out.emplace_back();
                TileConversion::Convert(tile, out.back(), target, LogSink());
            }
        }
    }

    YUV420PDecoder::YUV420PDecoder() = default;

    void YUV420PDecoder::DecodeToRGB(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const
    {
        // `data` is this call's own copy, so the caller may pass the same vector as input and as
        // `out`.
        TileConversion::Convert(data, size, out, PixelTarget::RGB, LogSink());
    }

    void YUV420PDecoder::DecodeToRGB(const Tile& in, Tile& out) const { ConvertTile(in, out, PixelTarget::RGB); }

    void YUV420PDecoder::DecodeToRGB(const std::vector<Tile>& in, std::vector<Tile>& out) const
    {
        ConvertTiles(in, out, PixelTarget::RGB);
    }

    void YUV420PDecoder::DecodeToYCbCr(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const
    {
        TileConversion::Convert(data, size, out, PixelTarget::YCbCr, LogSink());
    }

    void YUV420PDecoder::DecodeToYCbCr(const Tile& in, Tile& out) const { ConvertTile(in, out, PixelTarget::YCbCr); }

    void YUV420PDecoder::DecodeToYCbCr(const std::vector<Tile>& in, std::vector<Tile>& out) const
    {
        ConvertTiles(in, out, PixelTarget::YCbCr);
    }
}

TESSALUME_DEFINE_HANDLE(YUV420PDecoder)
