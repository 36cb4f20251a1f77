#include "encoding/png/LibPNGEncoder.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "Tessalume/Error.hpp"
#include "encoding/png/PNGWriteStructures.hpp"

namespace HEIC
{
    namespace
    {
        // Deflated photos keep roughly half their bytes; the vector grows geometrically past
        // this first estimate, which is capped so that a flat image does not reserve far more
        // than it needs.
        constexpr std::uint64_t MaxReservedBytes = 64ull * 1024 * 1024;
        constexpr std::uint64_t MinReservedBytes = 4096;

        std::size_t EstimatedFileSize(std::uint64_t pixelBytes)
        {
            return static_cast<std::size_t>(std::clamp(pixelBytes / 2, MinReservedBytes, MaxReservedBytes));
        }
    }

    bool LibPNGEncoder::Takes(const ImageLayout& layout) const
    {
        // 8-bit RGB is the documented file; RGBA and 16 bits a sample come only from the wide
        // mode.
        return !layout.planar && layout.model == ColourModel::RGB;
    }

    void LibPNGEncoder::Encode(const EncoderInput& input, std::vector<std::uint8_t>& out) const
    {
        out.clear();
        std::vector<std::uint8_t> collected;
        const ImageView& image = input.image;

        // The metadata chunks, as libpng takes them: eXIf without the identifier that a JPEG
        // segment puts first, the XMP packet as a zero-terminated text.
        static const std::uint8_t exifIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};
        const bool identified = metadata.exifData.size() >= 6 && std::equal(exifIdentifier, exifIdentifier + 6, metadata.exifData.begin());
        const std::vector<std::uint8_t> exif(metadata.exifData.begin() + (identified ? 6 : 0), metadata.exifData.end());
        std::vector<std::uint8_t> xmp;
        if (!metadata.xmpPacket.empty())
        {
            xmp = metadata.xmpPacket;
            xmp.push_back(0);
        }

        PNGWriteStructures structures;
        structures.SetMetadata(&metadata.iccProfile, &exif, &xmp);
        structures.SetCodingPoints(&metadata.codingPoints);
        structures.SetTexts(&metadata.texts);
        structures.SetRowsReady(input.rowsReady);
        input.log.Log("Creating a " + std::to_string(image.size.width) + "x" + std::to_string(image.size.height) + " PNG file");
        collected.reserve(EstimatedFileSize(BytesPerPixel(image.layout.pixels) * image.size.width * image.size.height));
        const bool written = structures.Write(image.pixels, image.size.width, image.size.height, collected, image.layout.pixels);
        structures.Release();
        if (!written)
        {
            if (structures.PendingException())
                std::rethrow_exception(structures.PendingException());
            throw Error(ErrorCode::Internal, "Unknown PNG error");
        }
        if (collected.empty())
            throw Error(ErrorCode::Internal, "PNG conversion failed");
        input.log.Log("PNG data is " + std::to_string(collected.size()) + " bytes");
        out.swap(collected);
    }
}
