// WebP: files through libwebp (LibWebPEncoder), lossy at the quality asked for or lossless,
// with alpha; the ICC profile, the EXIF block and the XMP packet in their chunks (WebPMux).
// A WebP picture is at most 16383 pixels on either side.
#ifndef TESSALUME_ENCODING_WEBP_WEBPFORMAT_HPP
#define TESSALUME_ENCODING_WEBP_WEBPFORMAT_HPP

#include "encoding/Format.hpp"

namespace HEIC
{
    class WebPFormat
    {
    public:
        static constexpr std::uint64_t MaxSide = 16383;  // the 14 bits of its header's fields
        // A RIFF chunk's length has 32 bits; the file's own length field covers all chunks.
        static constexpr std::uint64_t MaxChunk = 0xFFFFFFFFull - 1024 * 1024;

        struct Settings
        {
            unsigned int quality = EncodingRequest::MaxQuality;
            bool lossless = false;
            unsigned int threads = 1;
        };

        static const FormatDescription& Description()
        {
            static const FormatDescription description = [] {
                FormatDescription webp;
                webp.id = Converter::OutputFormat::WebP;
                webp.name = "webp";
                webp.title = "WebP";
                webp.extensions = {"webp"};
                webp.readsQuality = true;
                webp.readsLossless = true;
                webp.maxSide = MaxSide;
                MetadataCapacity& metadata = webp.metadata;
                metadata.maxICCProfile = Limits::MaxItemDataSize;
                metadata.maxEXIFBlock = Limits::MaxItemDataSize;
                metadata.exifNeedsTIFF = true;  // the EXIF chunk holds the TIFF structure alone
                metadata.maxXMPPacket = Limits::MaxItemDataSize;
                // libwebp holds the picture as its own copy (4 bytes a pixel for ARGB, 1.5 for
                // YUV) besides the encoded file: about the canvas again and a half.
                webp.encodedBytesPerCanvasByte[0] = 3;
                webp.encodedBytesPerCanvasByte[1] = 2;
                return webp;
            }();
            return description;
        }

        static std::shared_ptr<const Encoder> MakeEncoder(const EncodingRequest& request, const MetadataBlocks& metadata);
    };
}

#endif
