/*
 * Turns one image and its metadata blocks into a PNG in memory. Encode fills three PNGWriter
 * structures, the picture, the metadata chunks and the settings, and a single Write call then
 * produces the bytes in out. The pixels reach the writer in one of two ways: as a pointer into the
 * caller's buffer, or through a row source that makes them on demand. Coded planes have only the
 * second way, which is why Takes and ReadsRowSource treat them apart.
 */
#include "encoding/png/ParallelPNGEncoder.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "encoding/png/PNGWriter.hpp"

namespace HEIC
{
    bool ParallelPNGEncoder::Takes(const ImageLayout& layout) const
    {
        if (layout.planar)
            return layout.model == ColourModel::RGB && layout.planes == PictureFormat{ChromaFormat::YUV420, 8};
        return layout.model == ColourModel::RGB;
    }

    bool ParallelPNGEncoder::ReadsRowSource(const ImageLayout& layout) const { return !layout.planar && Takes(layout); }

    void ParallelPNGEncoder::Encode(const EncoderInput& input, std::vector<std::uint8_t>& out) const
    {
        out.clear();
        const ImageView& image = input.image;
        input.log.Log("Creating a " + std::to_string(image.size.width) + "x" + std::to_string(image.size.height) + " PNG file");

        PNGWriter::Picture picture;
        picture.width = image.size.width;
        picture.height = image.size.height;
        if (image.layout.planar)
        {
            // Coded planes: each band turns its own rows into RGB.
            if (input.rows == nullptr)
                throw std::logic_error("PNG rows of planes need a row source");
            picture.source = *input.rows;
        }
        else
        {
            // Rows held in another form are made by the source as each band reads them.
            if (input.rows != nullptr)
                picture.source = *input.rows;
            else
            {
                // The writer is given the caller's own rows and stride, without a copy here, so
                // the image must stay valid until Write returns.
                picture.rows = image.pixels.data;
                picture.stride = static_cast<std::size_t>(image.pixels.stride);
            }
            picture.channels = SamplesPerPixel(image.layout.pixels);
            picture.bitDepth = IsSixteenBit(image.layout.pixels) ? 16 : 8;
        }

        PNGWriter::Metadata chunks;
        chunks.iccProfile = metadata.iccProfile;
        // eXIf holds the TIFF block itself, without the "Exif\0\0" that a JPEG segment puts
        // before it.
        static const std::uint8_t exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
        // The size test comes first because std::equal reads six bytes of the block. A block of
        // exactly those six bytes passes and leaves an empty eXIf.
        const bool headed = metadata.exifData.size() >= 6 && std::equal(exifHeader, exifHeader + 6, metadata.exifData.begin());
        chunks.exif.assign(metadata.exifData.begin() + (headed ? 6 : 0), metadata.exifData.end());
        chunks.xmp.assign(metadata.xmpPacket.begin(), metadata.xmpPacket.end());
        chunks.codingPoints = metadata.codingPoints;
        chunks.texts = metadata.texts;

        PNGWriter::Settings writing;
        writing.threads = settings.threads;
        // Levels outside the range go to the nearer end: 12 becomes 9 and -1 becomes 0.
        writing.level = std::clamp(settings.compressionLevel, 0, 9);
        if (input.rowsReady != nullptr)
            writing.rowsReady = *input.rowsReady;
        if (input.rowsDone != nullptr)
            writing.rowsDone = *input.rowsDone;
        PNGWriter::Write(picture, chunks, writing, out);
        input.log.Log("PNG data is " + std::to_string(out.size()) + " bytes");
    }
}
