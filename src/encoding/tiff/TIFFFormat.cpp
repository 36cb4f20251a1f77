/*
 * Builds the TIFF encoder for a request from its compression method and level, leaving the BigTIFF
 * bound at its default.
 */
#include "encoding/tiff/TIFFFormat.hpp"

#include "encoding/tiff/LibTIFFEncoder.hpp"

namespace HEIC
{
    std::shared_ptr<const Encoder> TIFFFormat::MakeEncoder(const EncodingRequest& request, const MetadataBlocks& metadata)
    {
        Settings settings;
        settings.compression = request.tiffCompression;
        settings.level = request.tiffCompressionLevel;
        return std::make_shared<LibTIFFEncoder>(settings, metadata);
    }
}
