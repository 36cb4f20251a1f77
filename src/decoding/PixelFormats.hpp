// The pixel formats of libavcodec's HEVC decoder that the wide mode takes, as picture formats.
#ifndef TESSALUME_DECODING_PIXELFORMATS_HPP
#define TESSALUME_DECODING_PIXELFORMATS_HPP

#include <string>

#include "foundation/PictureView.hpp"

namespace HEIC
{
    namespace PixelFormats
    {
        // Planar 8, 10 or 12 bits in 4:0:0, 4:2:0, 4:2:2 or 4:4:4, deeper samples in the
        // machine's order: what an HEVC stream of the Main, Main 10, Main 12 and range
        // extension profiles decodes to. False for anything else (RGB planes among them).
        bool FromLibAVCodec(int pixelFormat, PictureFormat& format);

        // The library's name of a pixel format, or its number.
        std::string Name(int pixelFormat);
    }
}

#endif
