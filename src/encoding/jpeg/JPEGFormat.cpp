/*
 * Builds the libjpeg encoder for a conversion request, first bringing its quality, thread count
 * and profile limit into range.
 */
#include "encoding/jpeg/JPEGFormat.hpp"

#include <algorithm>

#include "encoding/jpeg/LibJPEGEncoder.hpp"

namespace HEIC
{
    std::shared_ptr<const Encoder> JPEGFormat::MakeEncoder(const EncodingRequest& request, const MetadataBlocks& metadata)
    {
        Settings settings;
        settings.quality = std::min(request.quality, MaxQuality);  // as the public encoder clamps it
        settings.threads = std::max(1u, request.threads);
        // The smaller limit wins, so a request can tighten the format's bound but not raise it.
        settings.maxICCProfileSize = std::min(request.maxICCProfileSize, Description().metadata.maxICCProfile);
        return std::make_shared<LibJPEGEncoder>(settings, metadata);
    }
}
