// The three arguments shared by the encoders and the buffer form of the YUV converter: input
// bytes and size taken by value, output bytes filled in place; tested in that order.
#ifndef TESSALINK_ENCODERARGUMENTS_HPP
#define TESSALINK_ENCODERARGUMENTS_HPP

#include "Frame.hpp"
#include "Messages.hpp"

namespace Tessalink
{
    inline bool IsAnyBufferArgumentMissing(void* data, void* size, void* out) noexcept
    {
        return IsMissing(data, Messages::InputBytesValue) || IsMissing(size, Messages::ImageSizeValue)
            || IsMissing(out, Messages::OutputBytesReference);
    }
}

#endif
