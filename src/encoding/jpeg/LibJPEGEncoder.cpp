/*
 * Turns one image view into a complete JPEG file in memory. Encode creates a JPEGCompression,
 * tells it where its data will come from, starts it, feeds it and copies the result out. The data
 * are interleaved scanlines, raw 4:2:0 planes or, for large planar images on enough threads,
 * coefficients from a JPEGBandCoder. That choice has to be made before Start. Failures of a stage
 * surface as exceptions, and the output is filled only as the last step, so it stays empty after
 * them.
 */
#include "encoding/jpeg/LibJPEGEncoder.hpp"

#include <memory>
#include <stdexcept>
#include <string>

#include "Tessalume/Error.hpp"
#include "encoding/jpeg/JPEGBandCoder.hpp"
#include "encoding/jpeg/JPEGCompression.hpp"
#include "imaging/PixelBuffer.hpp"

namespace HEIC
{
    namespace
    {
        [[noreturn]] void ThrowConversionFailed()
        {
            throw Error(ErrorCode::Internal, "JPEG conversion failed");
        }

        // On two threads the decoders hold both cores while the rows land, and the bands
        // measured no faster than one compressor there.
        constexpr unsigned BandedFromThreads = 3;
    }

    namespace
    {
        void WriteInOneGo(JPEGCompression& compression, const EncoderInput& input, const ImageView& image)
        {
            const bool written = image.layout.planar ? compression.WriteRawPlanes(image.planes) : compression.WriteScanlines(image.pixels);
            if (!written)
                ThrowConversionFailed();
            input.log.Log("Wrote " + std::to_string(compression.ScanlineCalls()) + " JPEG scanlines");
            if (!compression.Finish())
                ThrowConversionFailed();
        }

        // The bands are taken in as the coder reaches them, while it writes the file.
        void WriteBanded(JPEGBandCoder& bands, JPEGCompression& compression, const EncoderInput& input, const ImageSize& size)
        {
            // The coder is started first because compression.Finish is what asks it for
            // coefficients.
            bands.Start();
            input.log.Log("Wrote " + std::to_string(size.height) + " JPEG scanlines");
            const bool finished = compression.Finish();
            // This runs before `finished` is examined, so the coder is also finished when the
            // compression has failed.
            bands.Finish();
            if (!finished)
                ThrowConversionFailed();
        }
    }

    bool LibJPEGEncoder::Takes(const ImageLayout& layout) const
    {
        if (layout.planar)
            return layout.model == ColourModel::YCbCr && layout.planes == PictureFormat{ChromaFormat::YUV420, 8};
        return layout.pixels == PixelLayout::RGB8 || layout.pixels == PixelLayout::Grey8;
    }

    void LibJPEGEncoder::Encode(const EncoderInput& input, std::vector<std::uint8_t>& out) const
    {
        out.clear();
        const ImageView& image = input.image;
        const ImageSize& size = image.size;
        std::uint64_t byteCount = 0;
        if (image.layout.planar && (size.width == 0 || size.height == 0 || !PixelBuffer::ByteCount(size, byteCount)))
            throw Error(ErrorCode::InvalidArgument, "Invalid image dimensions or data size");

        JPEGCompression compression;
        // Grey is tested before the model because it takes one sample a pixel whatever the model
        // says. Planar images skip that test: their `pixels` field does not describe them.
        const J_COLOR_SPACE space = image.layout.pixels == PixelLayout::Grey8 && !image.layout.planar ? JCS_GRAYSCALE
                                    : image.layout.model == ColourModel::YCbCr                  ? JCS_YCbCr
                                                                                                 : JCS_RGB;
        if (!compression.Create(size.width, size.height, space))
            ThrowConversionFailed();
        input.log.Log("Creating a " + std::to_string(size.width) + "x" + std::to_string(size.height) + " JPEG file");
        std::unique_ptr<JPEGBandCoder> bands;
        // With the default threshold, 12000x9000 planes (108,000,000 pixels) on 3 threads go
        // through the bands, while 8000x6000 ones (48,000,000) do not. An image no taller than one
        // band has nothing to divide.
        if (image.layout.planar && settings.threads >= BandedFromThreads && size.width * size.height >= settings.bandedFromPixels &&
            size.height > settings.bandRows)
        {
            JPEGBandCoder::Settings banding;
            banding.quality = settings.quality;
            banding.threads = settings.threads;
            banding.bandRows = settings.bandRows;
            banding.rowsReady = input.rowsReady;
            banding.rowsDone = input.rowsDone;
            bands = std::make_unique<JPEGBandCoder>(image.planes, banding);
            // The compression keeps a plain pointer to the coder, so `bands` has to stay alive
            // until Finish has returned.
            compression.TakeCoefficients(bands.get());
        }
        else if (image.layout.planar)
            compression.UseRawPlanes();
        if (input.rowsReady != nullptr)
            compression.WaitForRows(input.rowsReady);
        if (input.rowsDone != nullptr)
            compression.ReleaseRowsAsWritten(input.rowsDone);
        // A profile beyond the bound fails as one beyond the 255 segments that JPEG can hold.
        if (metadata.iccProfile.size() > settings.maxICCProfileSize ||
            !compression.Start(settings.quality, metadata.iccProfile, metadata.exifData, metadata.xmpPacket))
            ThrowConversionFailed();
        if (bands)
            WriteBanded(*bands, compression, input, size);
        else
            WriteInOneGo(compression, input, image);
        // Releases libjpeg's working memory before the copy below, when the compressed buffer and
        // `out` exist side by side. The buffer itself survives until `compression` is destroyed.
        compression.Destroy();

        if (compression.Data() == nullptr || compression.Size() == 0)
            ThrowConversionFailed();
        input.log.Log("JPEG data is " + std::to_string(compression.Size()) + " bytes");
        out.assign(compression.Data(), compression.Data() + compression.Size());
    }
}
