/*
 * Encodes 8-bit RGB, RGBA or grey pixels as WebP through libwebp. Encode builds the configuration,
 * imports the pixels into a libwebp picture, has them coded into a memory writer, and lets
 * Assemble produce the final bytes. Assemble copies the coded picture as it is when there is no
 * metadata, and otherwise wraps it with its chunks through the mux library. The libwebp objects
 * sit in owning wrappers declared in the functions that use them, so an exception at any step
 * leaves their release to scope exit.
 */
#include "encoding/webp/LibWebPEncoder.hpp"

#include <new>
#include <string>

#include "Tessalume/Error.hpp"
#include "encoding/webp/WebPResources.hpp"
#include "metadata/EXIFEditor.hpp"

namespace HEIC
{
    namespace
    {
        [[noreturn]] void ThrowConversionFailed(const std::string& cause)
        {
            throw Error(ErrorCode::Internal, "WebP conversion failed: " + cause);
        }

        constexpr int LosslessLevel = 6;

        WebPConfig ConfigFor(const WebPFormat::Settings& settings)
        {
            WebPConfig config;
            // The preset fills the whole structure, which starts uninitialised, so it has to come
            // before the lossless preset and the single fields set below.
            if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(settings.quality)))
                ThrowConversionFailed("libwebp's version does not match");
            // For the lossless coder libwebp's quality is its effort, which the quality asked
            // for (a lossy one) should not set: it takes cwebp -lossless's (level 6: method 4,
            // effort 75), as ImageMagick and vips do; the file's pixels are the same at any effort.
            if (settings.lossless)
            {
                if (!WebPConfigLosslessPreset(&config, LosslessLevel))
                    ThrowConversionFailed("libwebp's version does not match");
                config.exact = 1;  // the colour under transparent pixels kept too
            }
            // libwebp's setting is a switch and not a count: 8 threads and 2 threads both give 1.
            config.thread_level = settings.threads > 1 ? 1 : 0;
            return config;
        }

        // The picture's pixels, imported as libwebp takes them; grey as RGB.
        void Import(const ImageView& image, WebPPicture& picture)
        {
            const PixelLayout pixels = image.layout.pixels;
            // libwebp takes the stride as an int, as it does the picture's width and height.
            const int stride = static_cast<int>(image.pixels.stride);
            int imported = 0;
            if (pixels == PixelLayout::RGBA8)
                imported = WebPPictureImportRGBA(&picture, image.pixels.data, stride);
            else if (pixels == PixelLayout::RGB8)
                imported = WebPPictureImportRGB(&picture, image.pixels.data, stride);
            else
            {
                // Takes lets only three layouts through, so what remains here is Grey8. A 100x2
                // picture needs 600 bytes, with its second row starting at 300. The import copies
                // the pixels into the picture, so this buffer may go at the end of the branch.
                std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.size.width * image.size.height * 3));
                for (std::uint64_t y = 0; y < image.size.height; ++y)
                {
                    const std::uint8_t* grey = image.pixels.Row(y);
                    std::uint8_t* to = rgb.data() + y * image.size.width * 3;
                    for (std::uint64_t x = 0; x < image.size.width; ++x, to += 3)
                        to[0] = to[1] = to[2] = grey[x];
                }
                imported = WebPPictureImportRGB(&picture, rgb.data(), static_cast<int>(image.size.width * 3));
            }
            if (!imported)
                throw std::bad_alloc();  // importing fails only for want of memory
        }

        // The encoded picture with the metadata chunks that there are.
        void Assemble(const WebPMemoryWriter& written, const MetadataBlocks& metadata, std::vector<std::uint8_t>& out)
        {
            // The chunk is filled from the TIFF part of the block, and a block without one counts
            // as no EXIF at all in the test below.
            const std::vector<std::uint8_t> exif = EXIF::TIFFPart(metadata.exifData);
            if (metadata.iccProfile.empty() && exif.empty() && metadata.xmpPacket.empty())
            {
                out.assign(written.mem, written.mem + written.size);
                return;
            }
            OwnedWebPMux mux;
            if (mux.mux == nullptr)
                throw std::bad_alloc();
            // The final 0 passed with the image and the chunks tells the mux to borrow the bytes
            // instead of copying them. The writer's memory, exif and the metadata must therefore
            // outlive the assembling.
            const WebPData image = {written.mem, written.size};
            bool ok = WebPMuxSetImage(mux.mux, &image, 0) == WEBP_MUX_OK;
            // Empty blocks are skipped without counting as a failure; once ok is false, the later
            // chunks are not tried.
            const auto chunk = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
                const WebPData data = {bytes.data(), bytes.size()};
                ok = ok && (bytes.empty() || WebPMuxSetChunk(mux.mux, name, &data, 0) == WEBP_MUX_OK);
            };
            chunk("ICCP", metadata.iccProfile);
            chunk("EXIF", exif);
            // Chunk names are four characters long, so the space at the end of this one is part of
            // the name.
            chunk("XMP ", metadata.xmpPacket);
            OwnedWebPData assembled;
            if (!ok || WebPMuxAssemble(mux.mux, &assembled.data) != WEBP_MUX_OK)
                ThrowConversionFailed("its metadata chunks could not be added");
            // The assembled file lies in a buffer of its own, so it is copied out before its owner
            // goes out of scope.
            out.assign(assembled.data.bytes, assembled.data.bytes + assembled.data.size);
        }
    }

    bool LibWebPEncoder::Takes(const ImageLayout& layout) const
    {
        // Samples of 16 bits are refused here, which Import relies on: its last branch reads one
        // byte a pixel.
        return !layout.planar && layout.model == ColourModel::RGB &&
               (layout.pixels == PixelLayout::RGB8 || layout.pixels == PixelLayout::RGBA8 || layout.pixels == PixelLayout::Grey8);
    }

    void LibWebPEncoder::Encode(const EncoderInput& input, std::vector<std::uint8_t>& out) const
    {
        out.clear();
        const ImageView& image = input.image;
        // The size is checked against the format's description before the dimensions are narrowed
        // to int further down.
        CheckFormatHolds(WebPFormat::Description(), image.size);
        if (image.layout.planar || image.size.width == 0 || image.size.height == 0)
            throw Error(ErrorCode::InvalidArgument, "Invalid image dimensions or data size");
        input.log.Log("Creating a " + std::to_string(image.size.width) + "x" + std::to_string(image.size.height) + " WebP file");

        const WebPConfig config = ConfigFor(settings);
        OwnedWebPPicture owned;
        if (!owned.ready)
            ThrowConversionFailed("libwebp's version does not match");
        WebPPicture& picture = owned.picture;
        picture.width = static_cast<int>(image.size.width);
        picture.height = static_cast<int>(image.size.height);
        // Must be set before Import, because it decides what the import fills: ARGB pixels for the
        // lossless coder, or YUV planes for the lossy one.
        picture.use_argb = settings.lossless ? 1 : 0;
        Import(image, picture);

        OwnedWebPWriter writer;
        // WebPMemoryWrite appends the coded bytes to the writer that custom_ptr points to. The
        // writer has to live through WebPEncode and until Assemble has read its memory.
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &writer.writer;
        if (!WebPEncode(&config, &picture))
        {
            // Both codes mean that memory ran out, in the encoder or while its output grew, and
            // become std::bad_alloc; other codes go into the error text as numbers.
            if (picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY || picture.error_code == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY)
                throw std::bad_alloc();
            ThrowConversionFailed("libwebp error " + std::to_string(static_cast<int>(picture.error_code)));
        }
        Assemble(writer.writer, metadata, out);
        input.log.Log("WebP data is " + std::to_string(out.size()) + " bytes");
    }
}
