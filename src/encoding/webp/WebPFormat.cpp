/*
 * Turns an encoding request into a libwebp encoder that keeps its own settings and metadata.
 */
#include "encoding/webp/WebPFormat.hpp"

#include <algorithm>

#include "encoding/webp/LibWebPEncoder.hpp"

namespace HEIC
{
    std::shared_ptr<const Encoder> WebPFormat::MakeEncoder(const EncodingRequest& request, const MetadataBlocks& metadata)
    {
        Settings settings;
        // A quality above MaxQuality is lowered to it; smaller values pass unchanged.
        settings.quality = std::min(request.quality, EncodingRequest::MaxQuality);
        settings.lossless = request.lossless;
        settings.threads = request.threads;
        return std::make_shared<LibWebPEncoder>(settings, metadata);
    }
}
