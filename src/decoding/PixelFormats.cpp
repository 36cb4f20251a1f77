/*
 * Maps libavutil's pixel format numbers to the library's own picture formats by a linear search of
 * a fixed table, and to printable text by libavutil's names. The two functions share no state and
 * can be called in either order.
 */
#include "decoding/PixelFormats.hpp"

// FFmpeg's headers are plain C and declare no linkage of their own; without this block the C++
// compiler would mangle av_get_pix_fmt_name and the link would fail.
extern "C"
{
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

namespace HEIC
{
    namespace PixelFormats
    {
        // A YUVJ entry gives the same format as its YUV twin, so the full range that its name
        // implies is not carried over.
        bool FromLibAVCodec(int pixelFormat, PictureFormat& format)
        {
            struct Known
            {
                AVPixelFormat pixelFormat;
                ChromaFormat chroma;
                std::uint8_t bitDepth;
            };
            // The native-order names: a big-endian machine's decoder gives big-endian samples.
            static const Known known[] = {
                {AV_PIX_FMT_GRAY8, ChromaFormat::Monochrome, 8},     {AV_PIX_FMT_GRAY10, ChromaFormat::Monochrome, 10},
                {AV_PIX_FMT_GRAY12, ChromaFormat::Monochrome, 12},   {AV_PIX_FMT_YUV420P, ChromaFormat::YUV420, 8},
                {AV_PIX_FMT_YUVJ420P, ChromaFormat::YUV420, 8},      {AV_PIX_FMT_YUV420P10, ChromaFormat::YUV420, 10},
                {AV_PIX_FMT_YUV420P12, ChromaFormat::YUV420, 12},    {AV_PIX_FMT_YUV422P, ChromaFormat::YUV422, 8},
                {AV_PIX_FMT_YUVJ422P, ChromaFormat::YUV422, 8},      {AV_PIX_FMT_YUV422P10, ChromaFormat::YUV422, 10},
                {AV_PIX_FMT_YUV422P12, ChromaFormat::YUV422, 12},    {AV_PIX_FMT_YUV444P, ChromaFormat::YUV444, 8},
                {AV_PIX_FMT_YUVJ444P, ChromaFormat::YUV444, 8},      {AV_PIX_FMT_YUV444P10, ChromaFormat::YUV444, 10},
                {AV_PIX_FMT_YUV444P12, ChromaFormat::YUV444, 12},
            };
            for (const Known& entry : known)
                if (entry.pixelFormat == pixelFormat)
                {
                    format.chroma = entry.chroma;
                    format.bitDepth = entry.bitDepth;
                    return true;
                }
            // `format` is written on a match only; here it still holds what the caller put in.
            return false;
        }

        std::string Name(int pixelFormat)
        {
            // Null for a number that libavutil has no descriptor for; the number itself then
            // stands in as text.
            const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(pixelFormat));
            return name != nullptr ? name : std::to_string(pixelFormat);
        }
    }
}
