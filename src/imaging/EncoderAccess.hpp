// The encoders' work on pixels that the caller keeps (the conversion pipeline's canvas), so
// that they need not be copied into a vector first. Same checks, log lines, failures and
// bytes as JPEGEncoder::Encode and PNGEncoder::Encode, which call them.
#ifndef TESSALUME_IMAGING_ENCODERACCESS_HPP
#define TESSALUME_IMAGING_ENCODERACCESS_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Tessalume/JPEGEncoder.hpp"
#include "Tessalume/Types.hpp"
#include "foundation/LogSink.hpp"

namespace HEIC
{
    // What a JPEGEncoder carries.
    struct JPEGSettings
    {
        static constexpr unsigned int MaxQuality = 100;

        unsigned int quality = MaxQuality;  // never above MaxQuality
        std::vector<std::uint8_t> exifData;
        std::vector<std::uint8_t> iccProfile;
    };

    namespace EncoderAccess
    {
        // Encoding while the pixels are still being placed: the top `rows` are waited for
        // before they are read (false: they will not come, and the encoding fails).
        using RowsReady = std::function<bool(std::uint64_t rows)>;

        void EncodeJPEG(const JPEGSettings& settings, const std::uint8_t* pixels, std::size_t byteCount, const ImageSize& size,
                        JPEGEncoder::ColorSpace colorSpace, std::vector<std::uint8_t>& out, const LogSink& log = LogSink(),
                        const RowsReady* rowsReady = nullptr);
        // YCbCr pixels given as 4:2:0 planes (Y of the image's size, Cb and Cr of
        // ceil(width / 2) x ceil(height / 2), rows packed): the file that EncodeJPEG makes of
        // the interleaved pixels in which each 2x2 block (cut at the edges) has one chroma
        // value. The size must not be empty.
        void EncodeJPEGPlanes(const JPEGSettings& settings, const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                              const ImageSize& size, std::vector<std::uint8_t>& out, const LogSink& log = LogSink(),
                              const RowsReady* rowsReady = nullptr);
        void EncodePNG(const std::uint8_t* pixels, std::size_t byteCount, const ImageSize& size, std::vector<std::uint8_t>& out);
    }
}

#endif
