// TIFF files in memory through libtiff, a strip at a time from the top as the rows are
// placed, from interleaved RGB, RGBA (unassociated alpha) or grey pixels of 8 or 16 bits.
#ifndef TESSALUME_ENCODING_TIFF_LIBTIFFENCODER_HPP
#define TESSALUME_ENCODING_TIFF_LIBTIFFENCODER_HPP

#include "encoding/Encoder.hpp"
#include "encoding/tiff/TIFFFormat.hpp"

namespace HEIC
{
    class LibTIFFEncoder : public Encoder
    {
    public:
        LibTIFFEncoder(const TIFFFormat::Settings& settings, const MetadataBlocks& metadata) : settings(settings), metadata(metadata) {}

        bool Takes(const ImageLayout& layout) const override;
        bool ReadsRowsInOrder() const override { return true; }
        const char* ProgressText() const override { return " - Converting bitmap image to TIFF"; }
        void Encode(const EncoderInput& input, std::vector<std::uint8_t>& out) const override;

        // Whether a file of these pixels and this metadata could pass the classic bound.
        bool NeedsBigTIFF(const ImageView& image) const;

    private:
        TIFFFormat::Settings settings;
        MetadataBlocks metadata;
    };
}

#endif
