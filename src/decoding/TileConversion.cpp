/*
 * Turns decoded YUV420p tiles into RGB or YCbCr bytes, whole or in bands of a few rows handed to a
 * callback, and maps 4:2:0 planes to JPEG's YCbCr planes band by band. The byte-producing ways
 * share one order: check the sizes, write the log line, then touch pixels. Overloads without a
 * colour signal use the classic loops; those with one build a SignalConversion from it.
 */
#include "decoding/TileConversion.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Tessalume/Error.hpp"
#include "decoding/SignalConversion.hpp"
#include "decoding/YUV420PConversion.hpp"

namespace HEIC
{
    namespace
    {
        using Bytes = std::vector<std::uint8_t>;
        using Conversion = void (*)(const PictureView&, std::uint8_t*);

        // Must agree with ConversionTo on what each target means, or the overloads with and
        // without a signal would give different layouts.
        YUV420P::Target SignalTarget(PixelTarget target) { return target == PixelTarget::YCbCr ? YUV420P::Target::JPEGYCbCr : YUV420P::Target::RGB; }

        Conversion ConversionTo(PixelTarget target) { return target == PixelTarget::YCbCr ? YUV420P::ToYCbCr : YUV420P::ToRGB; }

        // Ends the log line.
        const char* TargetName(PixelTarget target) { return target == PixelTarget::YCbCr ? " bytes of YCbCr data" : " bytes of RGB data"; }

        // Rows converted at a time from planes: a band that stays in the cache on its way to
        // the canvas.
        constexpr std::uint64_t BandRows = 16;

        // The checks and the line of a conversion of `n` bytes of that size into `outputSize`.
        void Announce(std::size_t n, const ImageSize& size, std::size_t outputSize, PixelTarget target, const LogSink& log)
        {
            // Twelve bits a pixel: 8n a multiple of 12, that is n a multiple of 3.
            if (n % 3 != 0)
                throw Error(ErrorCode::InvalidArgument, "Invalid YUV420p pixel count");
            // Fewer bytes than the planes of this size need, or than its pixels fill, would
            // make the conversion read or write past the buffers.
            if (!YUV420P::Fits(size.width, size.height, n, outputSize))
                throw Error(ErrorCode::InvalidArgument, "YUV420p data too short for the image size");
            // Comes after the checks, so refused input leaves no line.
            log.Log("Decoding " + std::to_string(n) + " bytes of YUV420p data (" + std::to_string(size.width) + "x" +
                    std::to_string(size.height) + ") into " + std::to_string(outputSize) + TargetName(target));
        }
    }

    void TileConversion::Convert(const Bytes& data, const ImageSize& size, Bytes& out, PixelTarget target, const LogSink& log)
    {
        // Emptied before `data` is read, so the two must be different vectors; after a refusal
        // `out` is left empty.
        out.clear();
        const std::size_t n = data.size();
        // The same tests as in Announce, made ahead of it: memory is taken only for input that
        // will be accepted, and an allocation that fails does so before the line is logged. Twelve
        // bits a pixel become 24, hence 2 * n: a 4x2 tile has 12 bytes and gives 24.
        if (n % 3 == 0 && YUV420P::Fits(size.width, size.height, n, 2 * n))
            out.resize(2 * n);
        Announce(n, size, 2 * n, target, log);
        if (size.width != 0 && size.height != 0)
            ConversionTo(target)(YUV420P::Packed(data.data(), size), out.data());
    }

    void TileConversion::Convert(const Tile& in, Tile& out, PixelTarget target, const LogSink& log)
    {
        // The size is reset first and set last, so a failure never leaves a size beside missing
        // pixels.
        out.first = ImageSize();
        Convert(in.second, in.first, out.second, target, log);
        out.first = in.first;
    }

    // Refuses and logs just as a conversion would, for a caller that has a byte count but converts
    // nothing here.
    void TileConversion::Check(std::uint64_t byteCount, const ImageSize& size, PixelTarget target, const LogSink& log)
    {
        const std::size_t n = static_cast<std::size_t>(byteCount);
        Announce(n, size, 2 * n, target, log);
    }

    std::uint64_t TileConversion::PackedByteCount(const PictureView& picture)
    {
        // The size the picture would have without row padding: 4x2 gives 8 + 2 * 2 = 12. Announce
        // can then check and log planes in the same terms as a packed tile.
        const std::uint64_t area = picture.size.width * picture.size.height;
        return area + 2 * (area / 4);
    }

    void TileConversion::ConvertBands(const PictureView& picture, PixelTarget target, const LogSink& log,
                                      const std::function<void(const Tile& band, std::uint64_t firstRow)>& place)
    {
        const std::size_t n = static_cast<std::size_t>(PackedByteCount(picture));
        Announce(n, picture.size, 2 * n, target, log);
        const Conversion convert = ConversionTo(target);
        const std::uint64_t width = picture.size.width;
        const std::uint64_t height = picture.size.height;
        // One buffer, made for the tallest band and reused: `place` must take what it needs before
        // it returns. It does not shrink for a shorter last band, so go by band.first, not by the
        // vector's length.
        Tile band{{width, std::min(BandRows, height)}, Bytes(static_cast<std::size_t>(3 * width * std::min(BandRows, height)))};
        // BandRows is even, so each band starts on a whole chroma row. A height of 40 gives bands
        // at rows 0, 16 and 32, the last 8 rows high.
        for (std::uint64_t row = 0; row < height; row += BandRows)
        {
            band.first.height = std::min(BandRows, height - row);  // even: the sides are even
            convert(picture.Band(row, band.first.height), band.second.data());
            place(band, row);
        }
    }

    void TileConversion::Convert(const Tile& in, Tile& out, PixelTarget target, const ColourSignal& signal, const LogSink& log)
    {
        // Both parts of `out` are emptied before `in` is read, so they must be different tiles.
        out.first = ImageSize();
        out.second.clear();
        const std::size_t n = in.second.size();
        const ImageSize& size = in.first;
        if (n % 3 == 0 && YUV420P::Fits(size.width, size.height, n, 2 * n))
            out.second.resize(2 * n);
        Announce(n, size, 2 * n, target, log);
        if (size.width != 0 && size.height != 0)
            YUV420P::SignalConversion(signal, SignalTarget(target)).Convert(YUV420P::Packed(in.second.data(), size), out.second.data());
        out.first = in.first;
    }

    void TileConversion::ConvertBands(const PictureView& picture, PixelTarget target, const ColourSignal& signal, const LogSink& log,
                                      const std::function<void(const Tile& band, std::uint64_t firstRow)>& place)
    {
        const std::size_t n = static_cast<std::size_t>(PackedByteCount(picture));
        Announce(n, picture.size, 2 * n, target, log);
        // Built once for all bands, and after Announce, so refused input does not pay for the
        // tables.
        const YUV420P::SignalConversion conversion(signal, SignalTarget(target));
        const std::uint64_t width = picture.size.width;
        const std::uint64_t height = picture.size.height;
        // Reused from band to band as in the overload above, with the same limits for `place`.
        Tile band{{width, std::min(BandRows, height)}, Bytes(static_cast<std::size_t>(3 * width * std::min(BandRows, height)))};
        for (std::uint64_t row = 0; row < height; row += BandRows)
        {
            band.first.height = std::min(BandRows, height - row);  // even: the sides are even
            conversion.Convert(picture.Band(row, band.first.height), band.second.data());
            place(band, row);
        }
    }

    bool TileConversion::KeepsSamples(const ColourSignal& signal)
    {
        // Builds a whole converter to ask it: at once for JPEG's own signal, but with all tables
        // filled for another one, so the answer is worth keeping.
        return YUV420P::SignalConversion(signal, YUV420P::Target::JPEGYCbCr).KeepsSamples();
    }

    void TileConversion::MapPlanes(const PictureView& picture, const ColourSignal& signal,
                                   const std::function<void(const PictureView& band, std::uint64_t firstRow)>& place)
    {
        const YUV420P::SignalConversion conversion(signal, YUV420P::Target::JPEGYCbCr);
        const std::uint64_t width = picture.size.width;
        const std::uint64_t height = picture.size.height;
        const std::uint64_t rows = std::min(BandRows, height);
        // Rounded up, so that an odd last column still has its chroma sample.
        const std::uint64_t chromaWidth = (width + 1) / 2;
        Bytes luma(static_cast<std::size_t>(width * rows));
        // Cb and Cr share one buffer, half each: width 5 and 16 rows need 2 * 3 * 8 = 48 bytes,
        // and Cr starts at 24.
        Bytes chroma(static_cast<std::size_t>(2 * chromaWidth * ((rows + 1) / 2)));
        MutablePictureView band;
        band.format = picture.format;
        band.plane[0] = {luma.data(), static_cast<std::ptrdiff_t>(width)};
        band.plane[1] = {chroma.data(), static_cast<std::ptrdiff_t>(chromaWidth)};
        band.plane[2] = {chroma.data() + chroma.size() / 2, static_cast<std::ptrdiff_t>(chromaWidth)};
        for (std::uint64_t row = 0; row < height; row += BandRows)
        {
            // Only the size changes for a shorter last band; the planes keep their places and
            // strides.
            band.size = {width, std::min(BandRows, height - row)};  // whole blocks but for the last band
            conversion.ConvertPlanes(picture.Band(row, band.size.height), band);
            // The view points into the two buffers above, which the next band overwrites, so it
            // holds only during the call.
            place(AsConst(band), row);
        }
    }
}
