// JPEG files in memory from interleaved pixels or from 4:2:0 planes, through JPEGCompression.
#include <stdexcept>
#include <string>

#include "imaging/EncoderAccess.hpp"
#include "imaging/JPEGCompression.hpp"
#include "imaging/PixelBuffer.hpp"

namespace HEIC
{
    namespace
    {
        // Gives the compression failures below one exception and message; being noreturn, it lets
        // callers go on without a return value.
        [[noreturn]] void ThrowConversionFailed()
        {
            throw std::runtime_error("JPEG conversion failed");
        }

        // The encoding, with the rows handed to libjpeg by `write`; raw: 4:2:0 planes.
        template <typename Write>
        void EncodeRows(const JPEGSettings& settings, std::size_t byteCount, const ImageSize& size, JPEGEncoder::ColorSpace colorSpace,
                        bool raw, std::vector<std::uint8_t>& out, Write write, const LogSink& log, const EncoderAccess::RowsReady* rowsReady)
        {
            // Cleared before any check, so a caller that catches an exception does not find an
            // earlier JPEG here.
            out.clear();
            if (!PixelBuffer::Matches(size, byteCount))
            {
                throw std::runtime_error("Invalid image dimensions or data size");
            }

            // YCbCr input is handed over as it is: libjpeg then converts no colours of its own.
            JPEGCompression compression;
            // The colour space named here describes the input samples. For the raw planes it is
            // YCbCr as well, since EncodeJPEGPlanes passes that.
            if (!compression.Create(size.width, size.height, colorSpace == JPEGEncoder::ColorSpace::YCbCr ? JCS_YCbCr : JCS_RGB))
            {
                ThrowConversionFailed();
            }
            log.Log("Creating a " + std::to_string(size.width) + "x" + std::to_string(size.height) + " JPEG file");
            // Raw mode and the rows-ready hook are set between Create and Start, so they are in
            // place before the first row is written.
            if (raw)
            {
                compression.UseRawPlanes();
            }
            if (rowsReady != nullptr)
            {
                compression.WaitForRows(rowsReady);
            }
            // The short circuit matters: `write` runs only once Start has succeeded.
            if (!compression.Start(settings.quality, settings.iccProfile, settings.exifData) || !write(compression))
            {
                ThrowConversionFailed();
            }
            // Logged before Finish and Destroy, while the compression is still in progress.
            log.Log("Wrote " + std::to_string(compression.ScanlineCalls()) + " JPEG scanlines");
            if (!compression.Finish())
            {
                ThrowConversionFailed();
            }
            compression.Destroy();

            // The result is read after Destroy, so this relies on JPEGCompression keeping its
            // output buffer past that call. A null or empty buffer counts as a failed conversion
            // even though each step reported success.
            if (compression.Data() == nullptr || compression.Size() == 0)
            {
                ThrowConversionFailed();
            }
            log.Log("JPEG data is " + std::to_string(compression.Size()) + " bytes");
            // Copies the bytes, so `out` does not depend on `compression`, which goes away on
            // return.
            out.assign(compression.Data(), compression.Data() + compression.Size());
        }
    }

    // Interleaved input. The lambda keeps just the pointer, so the pixels must stay valid until
    // this returns; with `rowsReady` given, they may still be being filled when the call begins.
    // The const_cast is there because WriteScanlines takes a non-const pointer.
    void EncoderAccess::EncodeJPEG(const JPEGSettings& settings, const std::uint8_t* pixels, std::size_t byteCount, const ImageSize& size,
                                   JPEGEncoder::ColorSpace colorSpace, std::vector<std::uint8_t>& out, const LogSink& log,
                                   const RowsReady* rowsReady)
    {
        // libjpeg only reads the rows it is given.
        EncodeRows(
            settings, byteCount, size, colorSpace, false, out,
            [pixels](JPEGCompression& compression) { return compression.WriteScanlines(const_cast<std::uint8_t*>(pixels)); }, log, rowsReady);
    }

    // Planar 4:2:0 input. No plane lengths are passed, so the caller must supply planes that cover
    // `size`; nothing here can check them.
    void EncoderAccess::EncodeJPEGPlanes(const JPEGSettings& settings, const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                                         const ImageSize& size, std::vector<std::uint8_t>& out, const LogSink& log, const RowsReady* rowsReady)
    {
        // EncodeRows expects the byte count of an interleaved picture. The planes have no such
        // number, so it is derived from the size, which also refuses sizes whose count cannot be
        // computed.
        std::uint64_t byteCount = 0;
        if (size.width == 0 || size.height == 0 || !PixelBuffer::ByteCount(size, byteCount))
        {
            throw std::runtime_error("Invalid image dimensions or data size");
        }
        EncodeRows(settings, static_cast<std::size_t>(byteCount), size, JPEGEncoder::ColorSpace::YCbCr, true, out,
                   [=](JPEGCompression& compression) { return compression.WriteRawPlanes(luma, cb, cr); }, log, rowsReady);
    }
}
