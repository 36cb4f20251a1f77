// TIFF: files through libtiff (LibTIFFEncoder): 8 or 16 bits a sample, RGB, RGBA with
// unassociated alpha, or grey; strips deflated, LZW-coded or stored; the ICC profile, the EXIF
// block's directories (TIFFEXIF) and the XMP packet in the first directory's tags.
#ifndef TESSALUME_ENCODING_TIFF_TIFFFORMAT_HPP
#define TESSALUME_ENCODING_TIFF_TIFFFORMAT_HPP

#include "encoding/Format.hpp"

namespace HEIC
{
    class TIFFFormat
    {
    public:
        struct Settings
        {
            TIFFCompression compression = TIFFCompression::Deflate;
            int level = -1;  // deflate's, 1 to 9; negative: zlib's default
            // A file that could pass this many bytes is written as BigTIFF, whose offsets
            // have 64 bits; classic TIFF's have 32.
            std::uint64_t classicTIFFBound = 0xFFFFFFFFull;
        };

        static const FormatDescription& Description()
        {
            static const FormatDescription description = [] {
                FormatDescription tiff;
                tiff.id = Converter::OutputFormat::TIFF;
                tiff.name = "tiff";
                tiff.title = "TIFF";
                tiff.extensions = {"tif", "tiff"};
                tiff.readsCompressionLevel = true;
                tiff.readsCompressionMethod = true;
                MetadataCapacity& metadata = tiff.metadata;
                // A tag's value takes up to 4 GB; the bounds keep a block from crowding the
                // classic file's offsets.
                metadata.maxICCProfile = Limits::MaxItemDataSize;
                metadata.maxEXIFBlock = Limits::MaxItemDataSize;
                metadata.exifNeedsTIFF = true;  // the block's own directories become the file's
                metadata.maxXMPPacket = Limits::MaxItemDataSize;
                // Deflated photos keep about half their bytes, LZW's up to all of them; the
                // file is held whole beside the canvas.
                tiff.encodedBytesPerCanvasByte[0] = 1;
                tiff.encodedBytesPerCanvasByte[1] = 1;
                return tiff;
            }();
            return description;
        }

        static std::shared_ptr<const Encoder> MakeEncoder(const EncodingRequest& request, const MetadataBlocks& metadata);
    };
}

#endif
