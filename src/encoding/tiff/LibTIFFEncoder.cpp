/*
 * Writes an image as a TIFF in memory through one libtiff handle held by a TIFFMemoryFile. Encode
 * first decides between classic and BigTIFF, since that choice settles how much of the EXIF block
 * can be carried and what bytes the file starts with. It then sets the directory's tags, writes
 * the rows in order from the top and closes the handle, which completes the file. Rows are waited
 * for and given back a strip at a time through the input's callbacks. A failed libtiff call ends
 * in ThrowConversionFailed, which reads the cause from the memory file.
 */
#include "encoding/tiff/LibTIFFEncoder.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Tessalume/Error.hpp"
#include "encoding/tiff/TIFFEXIF.hpp"
#include "encoding/tiff/TIFFMemoryFile.hpp"

namespace HEIC
{
    namespace
    {
        // Strips of about this many bytes before compression: large enough for deflate and LZW
        // to find their matches, small enough that a reader can seek.
        constexpr std::uint64_t StripBytes = 256 * 1024;

        // Memory is checked first because a write that ran out of it also reaches libtiff as an
        // ordinary write error, and the caller should see std::bad_alloc rather than that message.
        [[noreturn]] void ThrowConversionFailed(const TIFFMemoryFile& file)
        {
            if (file.OutOfMemory())
                throw std::bad_alloc();
            const std::string& cause = file.ErrorText();
            throw Error(ErrorCode::Internal, cause.empty() ? std::string("TIFF conversion failed") : "TIFF conversion failed: " + cause);
        }

        // Deflate falls under the default, so a value without a case of its own is deflated too.
        std::uint16_t CompressionTag(TIFFCompression compression)
        {
            switch (compression)
            {
            case TIFFCompression::LZW: return COMPRESSION_LZW;
            case TIFFCompression::None: return COMPRESSION_NONE;
            default: return COMPRESSION_ADOBE_DEFLATE;
            }
        }

        // The first directory's description of the pixels and how they are stored.
        bool DescribePixels(TIFF* tiff, const ImageView& image, const TIFFFormat::Settings& settings, std::uint32_t rowsPerStrip)
        {
            const PixelLayout pixels = image.layout.pixels;
            // Alpha is included in the sample count: RGBA gives 4, and the extra-samples tag below
            // then says what the fourth one means.
            const std::uint16_t samples = static_cast<std::uint16_t>(SamplesPerPixel(pixels));
            bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.size.width)) &&
                      TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.size.height)) &&
                      TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples) &&
                      TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(IsSixteenBit(pixels) ? 16 : 8)) &&
                      TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, IsGrey(pixels) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) &&
                      TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                      TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) &&
                      TIFFSetField(tiff, TIFFTAG_COMPRESSION, CompressionTag(settings.compression));
            if (ok && HasAlpha(pixels))
            {
                const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
                ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
            }
            // The predictor and the deflate level belong to the codec, and libtiff knows these
            // tags only once the compression tag is set, so they must stay after it.
            if (ok && settings.compression != TIFFCompression::None)
                ok = TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            // A negative level leaves the codec's default in place; 0 is raised to 1 and 12 is
            // lowered to 9.
            if (ok && settings.compression == TIFFCompression::Deflate && settings.level >= 0)
                ok = TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, std::clamp(settings.level, 1, 9));
            return ok;
        }

        // Sets a tag only for metadata that exists, and stops setting them after the first failure
        // because ok short-circuits the rest.
        bool DescribeMetadata(TIFF* tiff, const MetadataBlocks& metadata, const TIFFEXIF& exif)
        {
            bool ok = true;
            if (!metadata.iccProfile.empty())
                ok = ok && TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(metadata.iccProfile.size()), metadata.iccProfile.data());
            if (!metadata.xmpPacket.empty())
                ok = ok && TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(metadata.xmpPacket.size()), metadata.xmpPacket.data());
            for (const auto& text : exif.texts)
                ok = ok && TIFFSetField(tiff, text.first, text.second.c_str());
            // TIFFSetField is variadic, so nothing converts its arguments: the casts here and
            // above must give the exact width that libtiff reads for the tag.
            if (exif.exifDirectory != 0)
                ok = ok && TIFFSetField(tiff, TIFFTAG_EXIFIFD, static_cast<std::uint64_t>(exif.exifDirectory));
            if (exif.gpsDirectory != 0)
                ok = ok && TIFFSetField(tiff, TIFFTAG_GPSIFD, static_cast<std::uint64_t>(exif.gpsDirectory));
            return ok;
        }
    }

    bool LibTIFFEncoder::Takes(const ImageLayout& layout) const
    {
        return !layout.planar && layout.model == ColourModel::RGB;
    }

    bool LibTIFFEncoder::NeedsBigTIFF(const ImageView& image) const
    {
        // For 4000x3000 RGB of 8 bits a row is 12,000 bytes and the pixels 36,000,000; the coded
        // size is then taken as 54,000,000 for LZW or 36,036,000 for deflate.
        const std::uint64_t rowBytes = image.size.width * BytesPerPixel(image.layout.pixels);
        const std::uint64_t pixels = rowBytes * image.size.height;
        // Each coding's worst case: LZW's 12-bit codes for bytes that never repeat; deflate's
        // stored blocks; strip tables and the directory besides.
        std::uint64_t coded = pixels;
        if (settings.compression == TIFFCompression::LZW)
            coded = pixels + pixels / 2;
        else if (settings.compression == TIFFCompression::Deflate)
            coded = pixels + pixels / 1000;
        // Sixteen bytes a row, room for a 64-bit offset and a 64-bit byte count, cover the strip
        // tables even when every strip holds a single row.
        const std::uint64_t strips = image.size.height * 16;
        const std::uint64_t blocks = metadata.iccProfile.size() + metadata.exifData.size() + metadata.xmpPacket.size();
        const std::uint64_t bound = coded + strips + blocks + 64 * 1024;
        // A sum that wrapped round 64 bits comes out smaller than one of its parts, and also
        // counts as too large for a classic file.
        return bound < coded || bound > settings.classicTIFFBound;
    }

    void LibTIFFEncoder::Encode(const EncoderInput& input, std::vector<std::uint8_t>& out) const
    {
        out.clear();
        const ImageView& image = input.image;
        const ImageSize& size = image.size;
        // An empty width would make rowBytes zero and the division for rowsPerStrip invalid; the
        // upper limits keep the 32-bit casts of the tags from cutting a dimension short.
        if (image.layout.planar || size.width == 0 || size.height == 0 || size.width > 0xFFFFFFFFu || size.height > 0xFFFFFFFFu)
            throw Error(ErrorCode::InvalidArgument, "Invalid image dimensions or data size");
        const bool bigTIFF = NeedsBigTIFF(image);
        const TIFFEXIF exif = TIFFEXIF::Place(metadata.exifData, bigTIFF);
        TIFFMemoryFile file(exif.prefix);
        input.log.Log("Creating a " + std::to_string(size.width) + "x" + std::to_string(size.height) + " TIFF file");
        if (!file.Open(bigTIFF, exif.bigEndian))
            ThrowConversionFailed(file);
        TIFF* tiff = file.Handle();

        const std::size_t rowBytes = static_cast<std::size_t>(size.width * BytesPerPixel(image.layout.pixels));
        // With 12,000-byte rows a strip gets 262,144 / 12,000 = 21 rows. A row longer than
        // StripBytes gives 0, raised to 1, and an image of 10 such rows gets one strip of 10.
        const std::uint64_t rowsPerStrip = std::clamp<std::uint64_t>(StripBytes / rowBytes, 1, size.height);
        if (!DescribePixels(tiff, image, settings, static_cast<std::uint32_t>(rowsPerStrip)) || !DescribeMetadata(tiff, metadata, exif))
            ThrowConversionFailed(file);

        // libtiff changes the row it is given (the predictor, the byte order): a copy each.
        std::vector<std::uint8_t> row(rowBytes);
        for (std::uint64_t y = 0; y < size.height; ++y)
        {
            // Waits once a strip, for the strip's last row: with 21 rows a strip and a height of
            // 50 it asks for 21, 42 and then 50. A false answer ends the encoding.
            if (y % rowsPerStrip == 0 && input.rowsReady != nullptr && !(*input.rowsReady)(std::min(size.height, y + rowsPerStrip)))
                ThrowConversionFailed(file);
            std::memcpy(row.data(), image.pixels.Row(y), rowBytes);
            if (TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) != 1)
                ThrowConversionFailed(file);
            // Rows are given back only after the whole strip has been written, at 21, 42 and 50 in
            // the same example; the second test covers a last strip that is short.
            if (input.rowsDone != nullptr && ((y + 1) % rowsPerStrip == 0 || y + 1 == size.height))
                (*input.rowsDone)(y + 1);
        }
        // Closing writes the directory, so the bytes are a complete file only after this succeeds.
        if (!file.Close())
            ThrowConversionFailed(file);
        input.log.Log("TIFF data is " + std::to_string(file.Bytes().size()) + " bytes");
        // The file's buffer moves to the caller without a copy; the memory file is left with the
        // emptied out.
        out.swap(file.Bytes());
    }
}
