// JPEG files in memory through libjpeg, from interleaved 3-byte RGB or YCbCr pixels or from
// YCbCr 4:2:0 planes, with the ICC profile as APP2 segments and the EXIF block as one APP1
// segment. YCbCr goes to libjpeg as it is, which then converts no colours of its own.
#ifndef TESSALUME_ENCODING_JPEG_LIBJPEGENCODER_HPP
#define TESSALUME_ENCODING_JPEG_LIBJPEGENCODER_HPP

#include "encoding/Encoder.hpp"
#include "encoding/jpeg/JPEGFormat.hpp"

namespace HEIC
{
    class LibJPEGEncoder : public Encoder
    {
    public:
        LibJPEGEncoder(const JPEGFormat::Settings& settings, const MetadataBlocks& metadata) : settings(settings), metadata(metadata) {}

        bool Takes(const ImageLayout& layout) const override;
        bool ReadsRowsInOrder() const override { return true; }
        const char* ProgressText() const override { return " - Converting bitmap image to JPEG"; }
        // Planes give the file that their interleaved pixels, each 2x2 block (cut at the
        // edges) with one chroma value, give; their size must not be empty.
        void Encode(const EncoderInput& input, std::vector<std::uint8_t>& out) const override;

    private:
        JPEGFormat::Settings settings;
        MetadataBlocks metadata;
    };
}

#endif
