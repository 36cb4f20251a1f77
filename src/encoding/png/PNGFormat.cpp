/*
 * Picks the writer for a request: LibPNGEncoder when the level equals DocumentedPNG, with the
 * thread count unused, otherwise ParallelPNGEncoder with both level and threads handed over in its
 * settings.
 */
#include "encoding/png/PNGFormat.hpp"

#include "encoding/png/LibPNGEncoder.hpp"
#include "encoding/png/ParallelPNGEncoder.hpp"

namespace HEIC
{
    std::shared_ptr<const Encoder> PNGFormat::MakeEncoder(const EncodingRequest& request, const MetadataBlocks& metadata)
    {
        if (request.compressionLevel == DocumentedPNG)
            return std::make_shared<LibPNGEncoder>(metadata);
        Settings settings;
        settings.compressionLevel = request.compressionLevel;
        settings.threads = request.threads;
        return std::make_shared<ParallelPNGEncoder>(settings, metadata);
    }
}
