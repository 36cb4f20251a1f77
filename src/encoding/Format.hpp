// An output format as the conversion and the tool see it: its names and extensions, the
// settings it reads, the metadata it has places for and how large they may be. Each format is
// one class (JPEGFormat, PNGFormat) with a Description() and a MakeEncoder(), registered once in
// Formats.hpp; nothing outside the encoders names a format. The descriptions are plain data,
// shared with the tool; MakeEncoder is the library's alone.
#ifndef TESSALUME_ENCODING_FORMAT_HPP
#define TESSALUME_ENCODING_FORMAT_HPP

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "Tessalume/Limits.hpp"
#include "Tessalume/Options.hpp"
#include "encoding/Encoder.hpp"

namespace HEIC
{
    // The metadata that a format's file can carry, and the largest block each place holds.
    // A block beyond its bound is trimmed or left out by the conversion, never written.
    struct MetadataCapacity
    {
        // The documented file carries the item's ICC profile; the wider modes give every
        // format's file its profile.
        bool documentedICCProfile = false;
        // It can carry the EXIF block as stored, with its orientation, beside pixels that are
        // left unturned (keepEXIF).
        bool storedEXIF = false;
        std::uint64_t maxICCProfile = 0;
        std::uint64_t maxEXIFBlock = 0;  // with the "Exif\0\0" header that the block starts with
        // LimitSettings::maxEXIFSize lowers maxEXIFBlock, as it is documented to for JPEG.
        bool exifBoundByLimits = false;
        // Its EXIF place holds a TIFF structure and nothing else: a block without one is
        // left out.
        bool exifNeedsTIFF = false;
        std::uint64_t maxXMPPacket = 0;
        // It has a place for coding-independent code points (an HDR signal's cICP).
        bool codingPoints = false;

        // The largest EXIF block carried under the limits' maxEXIFSize.
        std::uint64_t EXIFBound(std::uint64_t maxEXIFSize) const
        {
            return exifBoundByLimits ? std::min(maxEXIFSize, maxEXIFBlock) : maxEXIFBlock;
        }
    };

    // What a conversion asks of its encoder, whatever the format; each format reads the
    // settings that apply to it (FormatDescription says which) and leaves the others.
    struct EncodingRequest
    {
        static constexpr unsigned int MaxQuality = 100;  // the public scale: 0 to 100

        unsigned int quality = MaxQuality;  // never above MaxQuality
        int compressionLevel = Converter::DocumentedPNG;  // Converter::SetPNGCompressionLevel's
        TIFFCompression tiffCompression = TIFFCompression::Deflate;  // Converter::SetTIFFCompression's
        int tiffCompressionLevel = -1;                               // and its level; negative: zlib's default
        bool lossless = false;                                       // Converter::SetWebPLossless's
        unsigned int threads = 1;                         // that the encoding may use, the calling one counted
        std::uint64_t maxICCProfileSize = Limits::MaxICCProfileSize;  // LimitSettings'
    };

    struct FormatDescription
    {
        Converter::OutputFormat id = Converter::OutputFormat::JPEG;
        const char* name = "";   // as the tool's -f takes it and its messages write it: "jpeg"
        const char* title = "";  // as messages name the files: "JPEG"
        // Without the dot, the one written first; the unused places are null.
        std::array<const char*, 3> extensions = {};
        bool readsQuality = false;            // EncodingRequest::quality
        bool readsCompressionLevel = false;   // the tool's -z: EncodingRequest::compressionLevel or its own
        bool readsCompressionMethod = false;  // EncodingRequest::tiffCompression
        bool readsLossless = false;           // EncodingRequest::lossless
        // The writer that the library's defaults keep whatever the compression level asked
        // ("libpng's documented PNG"), for the tool to say why its -z goes unused; null where
        // the level is always read.
        const char* documentedWriter = nullptr;
        // The longest side a file of the format holds; 0 for no bound of its own.
        std::uint64_t maxSide = 0;
        MetadataCapacity metadata;
        // Its file can carry an HDR gain map after the picture (Ultra HDR JPEG).
        bool carriesGainMap = false;
        // The encoded file's bytes for each byte of the canvas, numerator over denominator,
        // as the memory estimate counts them: deliberately on the high side.
        std::uint64_t encodedBytesPerCanvasByte[2] = {1, 1};
    };

    // Refuses a picture of `size` that the format cannot hold, naming its bound, before
    // anything is decoded (the plan) and again before it is encoded.
    inline void CheckFormatHolds(const FormatDescription& format, const ImageSize& size)
    {
        if (format.maxSide != 0 && (size.width > format.maxSide || size.height > format.maxSide))
            throw Error(ErrorCode::LimitExceeded, std::string(format.title) + " holds at most " + std::to_string(format.maxSide) + "x" +
                                                      std::to_string(format.maxSide) + " pixels: the image is " + std::to_string(size.width) +
                                                      "x" + std::to_string(size.height));
    }

    // The formats of a table, in the order it lists them. Only MakeEncoder reaches the
    // encoders, so the tool, which never calls it, needs nothing of them.
    template <typename... Formats>
    struct FormatList
    {
        static const std::vector<const FormatDescription*>& Descriptions()
        {
            static const std::vector<const FormatDescription*> descriptions = {&Formats::Description()...};
            return descriptions;
        }

        // Null for an id that no format of the list has.
        static std::shared_ptr<const Encoder> MakeEncoder(Converter::OutputFormat id, const EncodingRequest& request, const MetadataBlocks& metadata)
        {
            std::shared_ptr<const Encoder> encoder;
            ((Formats::Description().id == id ? (void)(encoder = Formats::MakeEncoder(request, metadata)) : (void)0), ...);
            return encoder;
        }
    };
}

#endif
