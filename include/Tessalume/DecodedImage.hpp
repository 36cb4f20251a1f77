// An image item decoded into memory pixels (Converter::Decode), for a caller that works on the
// pixels itself (an array library, an image editor) rather than on an encoded file.
#ifndef TESSALUME_DECODEDIMAGE_HPP
#define TESSALUME_DECODEDIMAGE_HPP

#include <cstdint>
#include <vector>

#include "Types.hpp"

namespace HEIC
{
    // Interleaved samples, rows top first and packed (a row is width x channels x bytes).
    struct DecodedImage
    {
        ImageSize size;
        unsigned int channels = 3;  // 1 grey, 3 RGB, 4 RGBA (not premultiplied)
        // 8, or 16 for samples deeper than 8 bits, scaled to the whole range
        // (round(v * 65535 / (2^n - 1))) and stored in the machine's byte order.
        unsigned int bitsPerSample = 8;
        std::vector<std::uint8_t> pixels;
    };

    // What Converter::Decode makes of the item.
    struct DecodeOptions
    {
        bool keepAlpha = true;     // false: opaque pixels, the alpha plane not read
        bool keepDepth = true;     // false: 8 bits a sample whatever the coded depth
        bool applyTransforms = true;  // false: the stored pixels, unturned, uncropped, unmirrored
    };
}

#endif
