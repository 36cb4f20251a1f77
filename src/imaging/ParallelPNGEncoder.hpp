// PNG files in memory through PNGWriter: bands of rows deflated on the encoding's threads,
// the same bytes for any number of them. Takes interleaved RGB or RGBA of 8 or 16 bits, and
// writes the metadata blocks it is given (ICC profile, EXIF, XMP) as iCCP, eXIf and iTXt.
// The log lines and failures are LibPNGEncoder's.
#ifndef TESSALUME_IMAGING_PARALLELPNGENCODER_HPP
#define TESSALUME_IMAGING_PARALLELPNGENCODER_HPP

#include "imaging/Encoder.hpp"

namespace HEIC
{
    class ParallelPNGEncoder : public Encoder
    {
    public:
        explicit ParallelPNGEncoder(const EncoderSettings& settings) : settings(settings) {}

        bool Takes(const ImageLayout& layout) const override;
        // Each band waits for its rows, so the bands at the top are compressed while the
        // tiles below are still being decoded.
        bool ReadsRowsInOrder() const override { return true; }
        const char* ProgressText() const override { return " - Converting bitmap image to PNG"; }
        void Encode(const EncoderInput& input, std::vector<std::uint8_t>& out) const override;

    private:
        EncoderSettings settings;
    };
}

#endif
