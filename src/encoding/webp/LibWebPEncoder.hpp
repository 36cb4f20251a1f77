// WebP files in memory through libwebp, from 8-bit RGB, RGBA or grey pixels (grey goes as RGB,
// which WebP stores it as); the metadata chunks added by libwebpmux.
#ifndef TESSALUME_ENCODING_WEBP_LIBWEBPENCODER_HPP
#define TESSALUME_ENCODING_WEBP_LIBWEBPENCODER_HPP

#include "encoding/Encoder.hpp"
#include "encoding/webp/WebPFormat.hpp"

namespace HEIC
{
    class LibWebPEncoder : public Encoder
    {
    public:
        LibWebPEncoder(const WebPFormat::Settings& settings, const MetadataBlocks& metadata) : settings(settings), metadata(metadata) {}

        bool Takes(const ImageLayout& layout) const override;
        // libwebp takes the picture whole.
        bool ReadsRowsInOrder() const override { return false; }
        const char* ProgressText() const override { return " - Converting bitmap image to WebP"; }
        void Encode(const EncoderInput& input, std::vector<std::uint8_t>& out) const override;

    private:
        WebPFormat::Settings settings;
        MetadataBlocks metadata;
    };
}

#endif
