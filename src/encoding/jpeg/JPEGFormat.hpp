// JPEG: files through libjpeg (LibJPEGEncoder), with the quality asked for, the ICC profile in
// APP2 segments and the EXIF block and the XMP packet in one APP1 segment each.
#ifndef TESSALUME_ENCODING_JPEG_JPEGFORMAT_HPP
#define TESSALUME_ENCODING_JPEG_JPEGFORMAT_HPP

#include "encoding/Format.hpp"

namespace HEIC
{
    class JPEGFormat
    {
    public:
        static constexpr unsigned int MaxQuality = EncodingRequest::MaxQuality;

        struct Settings
        {
            unsigned int quality = MaxQuality;  // never above MaxQuality
            // The largest ICC profile carried (LimitSettings::maxICCProfileSize); a larger one
            // fails the encoding.
            std::uint64_t maxICCProfileSize = Limits::MaxICCProfileSize;
            // That the encoding of 4:2:0 planes may use, the calling one counted: bands of
            // rows of a large image are transformed on them (the same file on any number).
            unsigned int threads = 1;
            std::uint64_t bandRows = 64;  // of those bands; a multiple of 16
            // Smaller images are written by one compressor: at 12 and 48 megapixels the bands
            // measured no faster, with more CPU time and a higher peak (bench/RESULTS.md).
            std::uint64_t bandedFromPixels = 100000000;
        };

        static const FormatDescription& Description()
        {
            static const FormatDescription description = [] {
                FormatDescription jpeg;
                jpeg.id = Converter::OutputFormat::JPEG;
                jpeg.name = "jpeg";
                jpeg.title = "JPEG";
                jpeg.extensions = {"jpg", "jpeg"};
                jpeg.readsQuality = true;
                jpeg.carriesGainMap = true;
                MetadataCapacity& metadata = jpeg.metadata;
                metadata.documentedICCProfile = true;
                metadata.storedEXIF = true;
                metadata.maxICCProfile = Limits::MaxICCProfileSize;  // 255 numbered APP2 segments
                metadata.maxEXIFBlock = Limits::MaxEXIFSize;         // one APP1 segment
                metadata.exifBoundByLimits = true;
                metadata.maxXMPPacket = Limits::MaxXMPPacketSize;  // one APP1 segment after its namespace
                // Photos compress to a tenth of their 3 bytes a pixel at quality 90, to a third
                // at 100; the writer gives the canvas back as it goes, which is larger.
                jpeg.encodedBytesPerCanvasByte[0] = 1;
                jpeg.encodedBytesPerCanvasByte[1] = 4;
                return jpeg;
            }();
            return description;
        }

        static std::shared_ptr<const Encoder> MakeEncoder(const EncodingRequest& request, const MetadataBlocks& metadata);
    };
}

#endif
