// PNG files in memory through libpng, from interleaved 8-bit RGB pixels: IHDR, IDAT and IEND
// only.
#ifndef TESSALUME_ENCODING_PNG_LIBPNGENCODER_HPP
#define TESSALUME_ENCODING_PNG_LIBPNGENCODER_HPP

#include "encoding/Encoder.hpp"

namespace HEIC
{
    class LibPNGEncoder : public Encoder
    {
    public:
        explicit LibPNGEncoder(const MetadataBlocks& metadata) : metadata(metadata) {}

        bool Takes(const ImageLayout& layout) const override;
        bool ReadsRowsInOrder() const override { return false; }
        const char* ProgressText() const override { return " - Converting bitmap image to PNG"; }
        void Encode(const EncoderInput& input, std::vector<std::uint8_t>& out) const override;

    private:
        MetadataBlocks metadata;
    };
}

#endif
