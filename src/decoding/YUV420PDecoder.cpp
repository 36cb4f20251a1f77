// Planar YUV 4:2:0 samples to interleaved 3-byte RGB or YCbCr pixels.
#include "Tessalume/YUV420PDecoder.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Tessalume/Task.hpp"
#include "decoding/TileDecoding.hpp"
#include "decoding/YUV420PConversion.hpp"
#include "foundation/PIMPL.hpp"

namespace HEIC
{
    // Keeps no state between calls.
    class YUV420PDecoder::IMPL
    {
    };

    namespace
    {
        using Bytes = std::vector<std::uint8_t>;
        using Conversion = void (*)(const std::uint8_t*, std::uint64_t, std::uint64_t, std::uint8_t*);
        using PlanesConversion = void (*)(const std::uint8_t*, std::uint64_t, const std::uint8_t*, const std::uint8_t*, std::uint64_t,
                                          std::uint64_t, std::uint64_t, std::uint8_t*);

        struct Target
        {
            Conversion convert;
            PlanesConversion convertPlanes;
            const char* name;  // ends the log line
        };

        const Target toRGB{YUV420P::ToRGB, YUV420P::ToRGB, " bytes of RGB data"};
        const Target toYCbCr{YUV420P::ToYCbCr, YUV420P::ToYCbCr, " bytes of YCbCr data"};

        // Rows converted at a time from planes: a band that stays in the cache on its way to
        // the canvas.
        constexpr std::uint64_t BandRows = 16;

        // The checks and the line of a conversion of `n` bytes of that size into `outputSize`.
        void Announce(std::size_t n, const ImageSize& size, std::size_t outputSize, const Target& target, const StageLog& log)
        {
            // Twelve bits a pixel: 8n a multiple of 12, that is n a multiple of 3.
            if (n % 3 != 0)
                throw std::runtime_error("Invalid YUV420p pixel count");
            // Fewer bytes than the planes of this size need, or than its pixels fill, would
            // make the conversion read or write past the buffers.
            if (!YUV420P::Fits(size.width, size.height, n, outputSize))
                throw std::runtime_error("YUV420p data too short for the image size");
            log.Log("Decoding " + std::to_string(n) + " bytes of YUV420p data (" + std::to_string(size.width) + "x" +
                    std::to_string(size.height) + ") into " + std::to_string(outputSize) + target.name);
        }

        void ConvertBuffer(const Bytes& data, const ImageSize& size, Bytes& out, const Target& target, const StageLog& log = StageLog())
        {
            out.clear();
            const std::size_t n = data.size();
            if (n % 3 == 0 && YUV420P::Fits(size.width, size.height, n, 2 * n))
                out.resize(2 * n);
            Announce(n, size, 2 * n, target, log);
            if (size.width != 0 && size.height != 0)
                target.convert(data.data(), size.width, size.height, out.data());
        }

        void ConvertTile(const Tile& in, Tile& out, const Target& target)
        {
            if (&in == &out)
            {
                const Tile source = in;
                ConvertTile(source, out, target);
                return;
            }
            out.first = ImageSize();
            out.second.clear();
            ConvertBuffer(in.second, in.first, out.second, target);
            out.first = in.first;
        }

        void ConvertTiles(const std::vector<Tile>& in, std::vector<Tile>& out, const Target& target)
        {
            if (&in == &out)
            {
                const std::vector<Tile> source = in;
                ConvertTiles(source, out, target);
                return;
            }
            out.clear();
            out.reserve(in.size());
            for (const Tile& tile : in)
            {
                out.emplace_back();
                ConvertBuffer(tile.second, tile.first, out.back().second, target);
                out.back().first = tile.first;
            }
        }
    }

    void TileDecoding::ToRGB(const Tile& in, Tile& out, const StageLog& log)
    {
        out.first = ImageSize();
        ConvertBuffer(in.second, in.first, out.second, toRGB, log);
        out.first = in.first;
    }

    void TileDecoding::ToYCbCr(const Tile& in, Tile& out, const StageLog& log)
    {
        out.first = ImageSize();
        ConvertBuffer(in.second, in.first, out.second, toYCbCr, log);
        out.first = in.first;
    }

    void TileDecoding::CheckConversion(std::uint64_t byteCount, const ImageSize& size, bool toYCbCr, const StageLog& log)
    {
        const std::size_t n = static_cast<std::size_t>(byteCount);
        Announce(n, size, 2 * n, toYCbCr ? HEIC::toYCbCr : HEIC::toRGB, log);
    }

    void TileDecoding::ConvertPlanes(const Planes& planes, bool toYCbCr, const StageLog& log,
                                     const std::function<void(const Tile& band, std::uint64_t firstRow)>& place)
    {
        const Target& target = toYCbCr ? HEIC::toYCbCr : HEIC::toRGB;
        const std::size_t n = static_cast<std::size_t>(planes.byteCount);
        Announce(n, planes.size, 2 * n, target, log);
        const std::uint64_t width = planes.size.width;
        const std::uint64_t height = planes.size.height;
        Tile band{{width, std::min(BandRows, height)}, Bytes(static_cast<std::size_t>(3 * width * std::min(BandRows, height)))};
        for (std::uint64_t row = 0; row < height; row += BandRows)
        {
            band.first.height = std::min(BandRows, height - row);  // even: the sides are even
            target.convertPlanes(planes.plane[0] + row * planes.stride[0], planes.stride[0], planes.plane[1] + (row / 2) * planes.stride[1],
                                 planes.plane[2] + (row / 2) * planes.stride[2], planes.stride[1], width, band.first.height, band.second.data());
            place(band, row);
        }
    }

    YUV420PDecoder::YUV420PDecoder() = default;

    void YUV420PDecoder::DecodeToRGB(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const
    {
        ConvertBuffer(data, size, out, toRGB);
    }

    void YUV420PDecoder::DecodeToRGB(const Tile& in, Tile& out) const { ConvertTile(in, out, toRGB); }

    void YUV420PDecoder::DecodeToRGB(const std::vector<Tile>& in, std::vector<Tile>& out) const
    {
        ConvertTiles(in, out, toRGB);
    }

    void YUV420PDecoder::DecodeToYCbCr(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const
    {
        ConvertBuffer(data, size, out, toYCbCr);
    }

    void YUV420PDecoder::DecodeToYCbCr(const Tile& in, Tile& out) const { ConvertTile(in, out, toYCbCr); }

    void YUV420PDecoder::DecodeToYCbCr(const std::vector<Tile>& in, std::vector<Tile>& out) const
    {
        ConvertTiles(in, out, toYCbCr);
    }
}

TESSALUME_DEFINE_HANDLE(YUV420PDecoder)
