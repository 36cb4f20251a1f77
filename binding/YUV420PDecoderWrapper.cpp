// YUV420PDecoder: planar YUV 4:2:0 to interleaved RGB or YCbCr, on tile lists, tiles or buffers.
#include <vector>

#include <Tessalume/YUV420PDecoder.hpp>

#include "EncoderArguments.hpp"

using namespace Tessalink;
using HEIC::ImageSize;
using HEIC::Tile;
using HEIC::YUV420PDecoder;

namespace
{
    using Bytes = std::vector<std::uint8_t>;
    using Tiles = std::vector<Tile>;
}

// Hands the caller a raw pointer that it then owns. It serves as self in the conversions below and
// has to go to CSharp_delete_YUV420PDecoder once, after the last of them.
TESSALINK_EXPORT void* CSharp_new_YUV420PDecoder()
{
    // The spelled-out return type makes the lambda give void* rather than YUV420PDecoder*, so
    // Guard works with the same type that the export returns.
    return Guard([]() -> void* { return new YUV420PDecoder(); });
}

// Overload 0 on tile lists, 1 on single tiles, 2 on one buffer with its size, for each target.
#define TESSALINK_DEFINE_YUV_CONVERSION(Operation)                                                                      \
    TESSALINK_EXPORT void CSharp_YUV420PDecoder_##Operation##__SWIG_0(void* self, void* in, void* out)                  \
    {                                                                                                                   \
        Guard([&] {                                                                                                     \
            if (IsMissing(in, Messages::TileListConstReference) || IsMissing(out, Messages::TileListReference))        \
                return;                                                                                                 \
            ObjectAt<YUV420PDecoder>(self).Operation(ObjectAt<const Tiles>(in), ObjectAt<Tiles>(out));                  \
        });                                                                                                             \
    }                                                                                                                   \
    TESSALINK_EXPORT void CSharp_YUV420PDecoder_##Operation##__SWIG_1(void* self, void* in, void* out)                  \
    {                                                                                                                   \
        Guard([&] {                                                                                                     \
            if (IsMissing(in, Messages::TileConstReference) || IsMissing(out, Messages::TileReference))                \
                return;                                                                                                 \
            ObjectAt<YUV420PDecoder>(self).Operation(ObjectAt<const Tile>(in), ObjectAt<Tile>(out));                    \
        });                                                                                                             \
    }                                                                                                                   \
    TESSALINK_EXPORT void CSharp_YUV420PDecoder_##Operation##__SWIG_2(void* self, void* data, void* size, void* out)    \
    {                                                                                                                   \
        Guard([&] {                                                                                                     \
            if (!IsAnyBufferArgumentMissing(data, size, out))                                                           \
                ObjectAt<YUV420PDecoder>(self).Operation(ObjectAt<Bytes>(data), ObjectAt<ImageSize>(size),              \
                                                         ObjectAt<Bytes>(out));                                         \
        });                                                                                                             \
    }

// Each use defines three complete functions, hence no semicolon; this one gives
// CSharp_YUV420PDecoder_DecodeToRGB__SWIG_0 to __SWIG_2. The argument is pasted into the exported
// name and is also the member called, so it must be spelled exactly like a YUV420PDecoder method
// that has overloads for the three argument forms. Input is tested before output, and a missing
// input ends the call without a test of the output. In either case the decoder is not called. Self
// is not tested, so it must be a live decoder.
TESSALINK_DEFINE_YUV_CONVERSION(DecodeToRGB)
TESSALINK_DEFINE_YUV_CONVERSION(DecodeToYCbCr)

TESSALINK_EXPORT void CSharp_delete_YUV420PDecoder(void* self)
{
    // The cast back to the type made by new is needed for the destructor to run, which a delete
    // through void* would not do. A null pointer is a no-op; a second delete of the same pointer
    // is undefined behaviour.
    delete static_cast<YUV420PDecoder*>(self);
}
