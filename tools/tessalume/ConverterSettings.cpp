#include "ConverterSettings.hpp"

namespace Tool
{
    namespace
    {
        // The longer side of a thumbnail made from the primary image of a file that stores none.
        constexpr unsigned int fallbackThumbnailSide = 320;
    }

    void ApplySettings(HEIC::Converter& converter, const Arguments& arguments)
    {
        if (!arguments.strict)
        {
            converter.SetWideMode(true);
            converter.SetThumbnailFallback(fallbackThumbnailSide);
            converter.SetPNGCompressionLevel(arguments.compression);
            converter.SetMetadataMode(arguments.strip ? HEIC::MetadataMode::Strip : HEIC::MetadataMode::Carry);
            converter.SetHDRMode(arguments.hdr ? HEIC::HDRMode::HDR : HEIC::HDRMode::ToneMap);
            converter.SetMaxSide(arguments.maxSide);
            converter.SetThumbnailSize(arguments.thumbnailSize);
            converter.SetSRGBConversion(arguments.srgb);
            converter.SetUltraHDR(!arguments.sdr);
        }
        // Asked for by name, so in either mode; TIFF and WebP have no earlier file to keep.
        converter.SetTIFFCompression(arguments.tiffCompression, arguments.compressionGiven ? arguments.compression : -1);
        converter.SetWebPLossless(arguments.lossless);
    }
}
