// PNG: libpng's documented file (LibPNGEncoder), or with a compression level the parallel
// writer (ParallelPNGEncoder); the ICC profile as iCCP, the EXIF block as eXIf, the XMP packet
// as iTXt. It keeps alpha and 16-bit samples where the wide mode gives them.
#ifndef TESSALUME_ENCODING_PNG_PNGFORMAT_HPP
#define TESSALUME_ENCODING_PNG_PNGFORMAT_HPP

#include "encoding/Format.hpp"
#include "encoding/png/PNGChunks.hpp"

namespace HEIC
{
    class PNGFormat
    {
    public:
        // The compression level that keeps libpng's documented file (Converter's).
        static constexpr int DocumentedPNG = Converter::DocumentedPNG;

        struct Settings
        {
            // The deflate level (0 stores, 9 compresses most) of the writer that compresses
            // on the threads below; DocumentedPNG, the default, keeps libpng's documented file.
            int compressionLevel = DocumentedPNG;
            unsigned int threads = 1;  // that the encoding may use, the calling one counted
        };

        static const FormatDescription& Description()
        {
            // A chunk holds less than 2^31 bytes; an iTXt's keyword and fields take 22 of them.
            constexpr std::uint64_t blockLimit = PNGChunks::MaxChunkLength - 22;
            static const FormatDescription description = [] {
                FormatDescription png;
                png.id = Converter::OutputFormat::PNG;
                png.name = "png";
                png.title = "PNG";
                png.extensions = {"png"};
                png.readsCompressionLevel = true;
                png.documentedWriter = "libpng's documented PNG";
                MetadataCapacity& metadata = png.metadata;
                metadata.maxICCProfile = PNGChunks::MaxChunkLength;  // deflated in one iCCP chunk
                metadata.maxEXIFBlock = blockLimit;
                metadata.exifNeedsTIFF = true;  // eXIf holds the TIFF structure alone
                metadata.maxXMPPacket = blockLimit;
                metadata.codingPoints = true;
                // Deflated photos keep about half their bytes, flat ones far less.
                png.encodedBytesPerCanvasByte[0] = 1;
                png.encodedBytesPerCanvasByte[1] = 1;
                return png;
            }();
            return description;
        }

        static std::shared_ptr<const Encoder> MakeEncoder(const EncodingRequest& request, const MetadataBlocks& metadata);
    };
}

#endif
