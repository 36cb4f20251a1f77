// PNGEncoder: RGB pixels to PNG files in memory.
#include <vector>

#include <Tessalume/PNGEncoder.hpp>

#include "EncoderArguments.hpp"

using namespace Tessalink;
using HEIC::ImageSize;
using HEIC::PNGEncoder;

// Each call allocates a new encoder that belongs to the caller until it is handed to
// CSharp_delete_PNGEncoder.
TESSALINK_EXPORT void* CSharp_new_PNGEncoder()
{
    return Guard([]() -> void* { return new PNGEncoder(); });
}

TESSALINK_EXPORT void CSharp_PNGEncoder_Encode(void* self, void* data, void* size, void* out)
{
    using Bytes = std::vector<std::uint8_t>;
    Guard([&] {
        // The three buffer pointers are checked before ObjectAt turns them into references; if one
        // is missing, Encode is not called.
        if (!IsAnyBufferArgumentMissing(data, size, out))
            ObjectAt<PNGEncoder>(self).Encode(ObjectAt<Bytes>(data), ObjectAt<ImageSize>(size), ObjectAt<Bytes>(out));
    });
}

TESSALINK_EXPORT void CSharp_delete_PNGEncoder(void* self)
{
    delete static_cast<PNGEncoder*>(self);
}
