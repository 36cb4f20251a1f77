// PNG files in memory through PNGWriter: bands of rows deflated on the encoding's threads,
// the same bytes for any number of them. The rows that are written go back to the system as
// the file grows (RowsDone), so the canvas and the file are not held whole at once. Takes
// interleaved RGB or RGBA of 8 or 16 bits, or 8-bit 4:2:0 coded planes with a row source that
// makes their RGB a band at a time (half the memory of the RGB canvas). Writes the metadata
// blocks it is given (ICC profile, EXIF, XMP) as iCCP, eXIf and iTXt. The log lines and
// failures are LibPNGEncoder's.
#ifndef TESSALUME_ENCODING_PNG_PARALLELPNGENCODER_HPP
#define TESSALUME_ENCODING_PNG_PARALLELPNGENCODER_HPP

#include "encoding/Encoder.hpp"
#include "encoding/png/PNGFormat.hpp"

namespace HEIC
{
    class ParallelPNGEncoder : public Encoder
    {
    public:
        ParallelPNGEncoder(const PNGFormat::Settings& settings, const MetadataBlocks& metadata) : settings(settings), metadata(metadata) {}

        bool Takes(const ImageLayout& layout) const override;
        bool ReadsRowSource(const ImageLayout& layout) const override;
        // It could wait for the rows band by band, but then every decoder and every
        // compressor would hold its memory at once, for little time gained when both use
        // every core: the bands are compressed once the tiles are placed, on the same threads.
        bool ReadsRowsInOrder() const override { return false; }
        const char* ProgressText() const override { return " - Converting bitmap image to PNG"; }
        void Encode(const EncoderInput& input, std::vector<std::uint8_t>& out) const override;

    private:
        PNGFormat::Settings settings;
        MetadataBlocks metadata;
    };
}

#endif
