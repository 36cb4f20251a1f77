/*
 * Takes JPEG and PNG files apart for tests, both as lists of segments or chunks and as decoded
 * pixels, and measures how far two buffers differ. The listing functions parse the bytes on their
 * own, without libjpeg or libpng, and throw std::runtime_error on malformed structure. The
 * decoders wrap each library in a class with two stages, ReadHeader and then ReadRows: the caller
 * sizes the pixel buffer between them from what the first stage learned. A library error jumps
 * back into the running stage, which returns false, and the outer function turns that into an
 * exception carrying the library's message.
 */
#include "support/ImageDecoding.hpp"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace TessalumeTest
{
    // DecodeJPEG hands out libjpeg's own colour space number in jpegColorSpace, so this constant
    // has to match the enum; a mismatch stops the build.
    static_assert(JPEGColorSpaceYCbCr == JCS_YCbCr, "libjpeg colour space numbering");

    // ---- JPEG segments ----

    std::vector<JPEGSegment> ListJPEGSegments(const std::vector<std::uint8_t>& file)
    {
        // The size test comes first so that the two bytes can be read; SOI has no length field,
        // which is why it is handled outside the loop.
        if (file.size() < 2 || file[0] != 0xFF || file[1] != JPEGMarker::SOI)
        {
            throw std::runtime_error("JPEG does not start with SOI");
        }
        std::vector<JPEGSegment> segments;
        JPEGSegment soi;
        soi.marker = JPEGMarker::SOI;
        segments.push_back(soi);

        std::size_t position = 2;
        for (;;)
        {
            // Four bytes are needed for the marker and its length field. A file that runs out here
            // has no scan, because reaching SOS returns from inside the loop.
            if (position + 4 > file.size())
            {
                throw std::runtime_error("JPEG ends before its start of scan");
            }
            if (file[position] != 0xFF)
            {
                throw std::runtime_error("JPEG marker expected at offset " + std::to_string(position));
            }
            JPEGSegment segment;
            segment.offset = position;
            segment.marker = file[position + 1];
            // SOI and EOI carry no length field, so the next two bytes could not be read as one. A
            // second 0xFF is a fill byte, which this parser rejects instead of skipping.
            if (segment.marker == JPEGMarker::EOI || segment.marker == JPEGMarker::SOI || segment.marker == 0xFF)
            {
                throw std::runtime_error("Unexpected JPEG marker before start of scan at offset " + std::to_string(position));
            }
            // The length is big-endian and counts its own two bytes but not the marker. For FF E1
            // 00 08 at offset 2 it is 8: the payload is the 6 bytes at offsets 6 to 11 and the
            // next marker sits at 12. A length of 2 means an empty payload; anything smaller is
            // rejected, as it would make the payload range run backwards.
            segment.length = static_cast<std::uint16_t>((file[position + 2] << 8) | file[position + 3]);
            if (segment.length < 2 || position + 2 + segment.length > file.size())
            {
                throw std::runtime_error("JPEG segment length runs past the end at offset " + std::to_string(position));
            }
            segment.payload.assign(file.begin() + static_cast<std::ptrdiff_t>(position + 4),
                                   file.begin() + static_cast<std::ptrdiff_t>(position + 2 + segment.length));
            position += 2 + segment.length;
            // Taken before the move, so that the test below does not rely on a moved-from segment.
            const bool isScan = segment.marker == JPEGMarker::SOS;
            segments.push_back(std::move(segment));
            // Entropy-coded data follows SOS without a length, so the walk ends here and SOS is
            // the last segment listed.
            if (isScan)
            {
                return segments;
            }
        }
    }

    std::vector<std::uint8_t> JPEGMarkers(const std::vector<std::uint8_t>& file)
    {
        std::vector<std::uint8_t> markers;
        for (const JPEGSegment& segment : ListJPEGSegments(file))
        {
            markers.push_back(segment.marker);
        }
        return markers;
    }

    namespace
    {
        const char ICCSignature[] = "ICC_PROFILE";  // followed by its terminating zero byte
        constexpr std::size_t ICCHeaderSize = 14;   // signature, zero, sequence number, count
        const std::uint8_t EXIFSignature[6] = {'E', 'x', 'i', 'f', 0, 0};

        bool IsICCSegment(const JPEGSegment& segment)
        {
            // The comparison covers 12 bytes, since sizeof counts the terminating zero. The size
            // test keeps it within the payload and also guarantees that the sequence number and
            // count at indexes 12 and 13 exist.
            return segment.marker == JPEGMarker::APP2 && segment.payload.size() >= ICCHeaderSize &&
                   std::memcmp(segment.payload.data(), ICCSignature, sizeof(ICCSignature)) == 0;
        }
    }

    // Joins the profile parts in the order of their sequence numbers, whatever their order in the
    // file. The result is empty when no ICC segment exists, and also when the segments hold
    // nothing after their headers.
    std::vector<std::uint8_t> ExtractICCProfile(const std::vector<JPEGSegment>& segments)
    {
        // Keyed by sequence number, so iteration yields the parts in order. The pointers refer to
        // the caller's segments, which stay unchanged during the call.
        std::map<int, const JPEGSegment*> bySequence;
        int count = -1;
        for (const JPEGSegment& segment : segments)
        {
            if (!IsICCSegment(segment))
            {
                continue;
            }
            const int sequence = segment.payload[12];
            const int total = segment.payload[13];
            if (count != -1 && total != count)
            {
                throw std::runtime_error("ICC segments disagree on their count");
            }
            count = total;
            // Numbers run from 1 to the count. emplace refuses a key it already holds, which is
            // how a repeat is noticed; a count of 0 fails for any sequence number.
            if (sequence < 1 || sequence > total || !bySequence.emplace(sequence, &segment).second)
            {
                throw std::runtime_error("Bad or repeated ICC segment number " + std::to_string(sequence));
            }
        }
        if (count == -1)
        {
            return {};
        }
        // The numbers are distinct and within 1 to count by now, so an equal size proves that none
        // is absent. Parts 1 and 3 of 3 give a size of 2 and throw.
        if (static_cast<int>(bySequence.size()) != count)
        {
            throw std::runtime_error("ICC segments missing");
        }
        std::vector<std::uint8_t> profile;
        for (const auto& entry : bySequence)
        {
            const std::vector<std::uint8_t>& payload = entry.second->payload;
            profile.insert(profile.end(), payload.begin() + ICCHeaderSize, payload.end());
        }
        return profile;
    }

    // Returns the whole payload of the first matching APP1 segment, with the six signature bytes
    // still in front; a caller that wants the TIFF data has to skip them. APP1 segments with other
    // content are passed over.
    std::vector<std::uint8_t> ExtractEXIFBlock(const std::vector<JPEGSegment>& segments)
    {
        for (const JPEGSegment& segment : segments)
        {
            if (segment.marker == JPEGMarker::APP1 && segment.payload.size() >= sizeof(EXIFSignature) &&
                std::memcmp(segment.payload.data(), EXIFSignature, sizeof(EXIFSignature)) == 0)
            {
                return segment.payload;
            }
        }
        return {};
    }

    // ---- JPEG decoding ----

    namespace
    {
        // libjpeg's fatal errors jump back to the stage under way; each stage keeps no C++
        // object with a destructor alive across libjpeg calls.
        class JPEGDecompression
        {
        public:
            JPEGDecompression()
            {
                std::memset(&info, 0, sizeof(info));
                std::memset(&errors, 0, sizeof(errors));
                // The error manager has to be in place before the decompressor is created, because
                // creation can already report errors. jpeg_std_error fills in the defaults, and
                // the three overrides must follow it: the default error_exit ends the process and
                // the default output_message writes to stderr.
                info.err = jpeg_std_error(&errors.library);
                errors.library.error_exit = JumpBack;
                errors.library.emit_message = RecordWarning;
                errors.library.output_message = [](j_common_ptr) {};
            }
            ~JPEGDecompression()
            {
                if (created)
                {
                    jpeg_destroy_decompress(&info);
                }
            }
            JPEGDecompression(const JPEGDecompression&) = delete;
            JPEGDecompression& operator=(const JPEGDecompression&) = delete;

            bool ReadHeader(const std::vector<std::uint8_t>& file, J_COLOR_SPACE output)
            {
                // setjmp returns 0 when called directly and 1 when JumpBack lands here. A jump
                // target is valid only while the function that set it is still running, so each
                // stage sets its own before calling libjpeg.
                if (setjmp(errors.jumpBuffer) != 0)
                {
                    return false;
                }
                // Set before the call, so the destructor also cleans up after a creation that
                // failed partway. The constructor's zeroing of info keeps that destroy call well
                // defined.
                created = true;
                jpeg_create_decompress(&info);
                // libjpeg reads straight from the caller's bytes without copying them, so the file
                // must stay alive and unchanged until ReadRows is done.
                jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
                jpeg_save_markers(&info, JPEG_APP0, 0xFFFF);
                jpeg_read_header(&info, TRUE);
                // jpeg_read_header picks a default output colour space and jpeg_start_decompress
                // acts on it, so the choice has to be made between the two.
                info.out_color_space = output;
                // Fixes the output size and component count that ReadRows and DecodeJPEG use. For
                // a multi-scan file, such as a progressive one, it also reads the scans, so damage
                // in their data can already surface in this stage.
                jpeg_start_decompress(&info);
                return true;
            }

            // Needs a successful ReadHeader, and a buffer of output_width * output_components *
            // output_height bytes.
            bool ReadRows(std::uint8_t* pixels)
            {
                if (setjmp(errors.jumpBuffer) != 0)
                {
                    return false;
                }
                const std::size_t rowBytes = static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components);
                while (info.output_scanline < info.output_height)
                {
                    // jpeg_read_scanlines advances output_scanline, so both the row address and
                    // the loop condition follow libjpeg's own counter.
                    JSAMPROW row = pixels + static_cast<std::size_t>(info.output_scanline) * rowBytes;
                    jpeg_read_scanlines(&info, &row, 1);
                }
                jpeg_finish_decompress(&info);
                return true;
            }

            // A recorded warning takes precedence over a later fatal error, as it tells where the
            // trouble began. Without one, the text is formatted from the last error left in the
            // error manager.
            std::string Message()
            {
                if (errors.hadWarning)
                {
                    return errors.warning;
                }
                char text[JMSG_LENGTH_MAX] = {};
                errors.library.format_message(reinterpret_cast<j_common_ptr>(&info), text);
                return text;
            }

            bool HadWarning() const { return errors.hadWarning; }

            jpeg_decompress_struct info;

        private:
            struct ErrorManager
            {
                // Must stay the first member: libjpeg hands back a pointer to this part, and the
                // callbacks cast it to the whole ErrorManager.
                jpeg_error_mgr library;
                std::jmp_buf jumpBuffer;
                char warning[JMSG_LENGTH_MAX];  // the first warning; no allocation inside libjpeg's frames
                bool hadWarning;
            };

            // libjpeg requires error_exit not to return. The jump skips destructors on its way,
            // which is why the stages keep no such objects across libjpeg calls.
            [[noreturn]] static void JumpBack(j_common_ptr common)
            {
                std::longjmp(reinterpret_cast<ErrorManager*>(common->err)->jumpBuffer, 1);
            }

            static void RecordWarning(j_common_ptr common, int level)
            {
                // libjpeg passes -1 for a warning about damaged data and 0 or more for trace
                // messages.
                if (level >= 0)
                {
                    return;  // trace messages
                }
                ErrorManager& manager = *reinterpret_cast<ErrorManager*>(common->err);
                if (!manager.hadWarning)
                {
                    manager.library.format_message(common, manager.warning);
                    manager.hadWarning = true;
                }
            }

            ErrorManager errors;
            bool created = false;
        };
    }

    DecodedJPEG DecodeJPEG(const std::vector<std::uint8_t>& file, JPEGOutput output)
    {
        JPEGDecompression decompression;
        if (!decompression.ReadHeader(file, output == JPEGOutput::YCbCr ? JCS_YCbCr : JCS_RGB))
        {
            throw std::runtime_error("libjpeg could not read the JPEG header: " + decompression.Message());
        }
        const jpeg_decompress_struct& info = decompression.info;
        DecodedJPEG decoded;
        decoded.width = info.output_width;
        decoded.height = info.output_height;
        decoded.jpegColorSpace = info.jpeg_color_space;
        // This is the number of components in the file, while output_components further down
        // describes the decoded rows; the two can differ, as when a grey file is decoded to RGB.
        decoded.components = info.num_components;
        decoded.progressive = info.progressive_mode != 0;
        decoded.sawJFIFMarker = info.saw_JFIF_marker != 0;
        // Factors are listed in component order; a usual 4:2:0 file gives 2, 1, 1 in both
        // directions.
        for (int i = 0; i < info.num_components; ++i)
        {
            decoded.horizontalSampling.push_back(info.comp_info[i].h_samp_factor);
            decoded.verticalSampling.push_back(info.comp_info[i].v_samp_factor);
        }
        // The buffer is sized for three bytes a pixel, whereas ReadRows steps by
        // output_components, so this check must come before the rows are read.
        if (info.output_components != 3)
        {
            throw std::runtime_error("JPEG does not decode to three components");
        }
        decoded.pixels.assign(static_cast<std::size_t>(decoded.width * decoded.height * 3), 0);
        // libjpeg carries on after a warning and fills in damaged areas; a truncated file, for
        // instance, still yields a full picture. Treating warnings as failures keeps such pixels
        // out of test results. The test comes after ReadRows so that warnings from any row, or
        // from finishing, count too.
        if (!decompression.ReadRows(decoded.pixels.data()) || decompression.HadWarning())
        {
            throw std::runtime_error("libjpeg could not decode the JPEG: " + decompression.Message());
        }
        return decoded;
    }

    // ---- PNG chunks ----

    namespace
    {
        const std::uint8_t PNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

        std::uint32_t ReadBigEndian32(const std::uint8_t* bytes)
        {
            // The casts matter: a byte promotes to int, and shifting 0x80 or more by 24 would
            // reach the sign bit. Bytes 00 00 00 0D give 13.
            return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
                   (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
        }

        // The CRC-32 that PNG uses, least significant bit first, one table lookup a byte. No bytes
        // at all give 0, as the initial and final inversions cancel.
        std::uint32_t CRC32(const std::uint8_t* bytes, std::size_t count)
        {
            static const std::array<std::uint32_t, 256> table = [] {
                std::array<std::uint32_t, 256> entries{};
                for (std::uint32_t n = 0; n < 256; ++n)
                {
                    std::uint32_t c = n;
                    for (int k = 0; k < 8; ++k)
                    {
                        // Each step divides by the reflected polynomial for one bit. For n = 128
                        // seven shifts bring c to 1, and the eighth gives 0xEDB88320.
                        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                    }
                    entries[n] = c;
                }
                return entries;
            }();
            std::uint32_t crc = 0xFFFFFFFFu;
            for (std::size_t i = 0; i < count; ++i)
            {
                crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
            }
            return crc ^ 0xFFFFFFFFu;
        }
    }

    std::vector<PNGChunk> ListPNGChunks(const std::vector<std::uint8_t>& file)
    {
        if (file.size() < sizeof(PNGSignature) || std::memcmp(file.data(), PNGSignature, sizeof(PNGSignature)) != 0)
        {
            throw std::runtime_error("PNG signature missing");
        }
        std::vector<PNGChunk> chunks;
        std::size_t position = sizeof(PNGSignature);
        while (position < file.size())
        {
            // Twelve bytes is the smallest chunk: length, type and CRC of four bytes each, with no
            // data.
            if (file.size() - position < 12)
            {
                throw std::runtime_error("PNG chunk header runs past the end at offset " + std::to_string(position));
            }
            const std::uint32_t length = ReadBigEndian32(&file[position]);
            // Subtracting on the right cannot wrap after the check above, and it avoids adding a
            // file-supplied length to the position.
            if (length > file.size() - position - 12)
            {
                throw std::runtime_error("PNG chunk runs past the end at offset " + std::to_string(position));
            }
            PNGChunk chunk;
            chunk.offset = position;
            chunk.type.assign(reinterpret_cast<const char*>(&file[position + 4]), 4);
            // The length counts the data alone. An IHDR at offset 8 with length 13 has its data at
            // 16 to 28 and its CRC at 29, and the next chunk starts at 33.
            chunk.data.assign(file.begin() + static_cast<std::ptrdiff_t>(position + 8), file.begin() + static_cast<std::ptrdiff_t>(position + 8 + length));
            // The CRC covers type and data but not the length field. A mismatch is recorded and
            // does not throw, so tests can inspect damaged chunks.
            chunk.crcValid = CRC32(&file[position + 4], 4 + length) == ReadBigEndian32(&file[position + 8 + length]);
            position += 12 + length;
            const bool isEnd = chunk.type == "IEND";
            chunks.push_back(std::move(chunk));
            if (isEnd)
            {
                // IEND has to be the last thing in the file; a file that stops before it falls out
                // of the loop and throws below.
                if (position != file.size())
                {
                    throw std::runtime_error("Bytes after the PNG IEND chunk");
                }
                return chunks;
            }
        }
        throw std::runtime_error("PNG ends without IEND");
    }

    std::vector<std::string> PNGChunkTypes(const std::vector<std::uint8_t>& file)
    {
        std::vector<std::string> types;
        for (const PNGChunk& chunk : ListPNGChunks(file))
        {
            types.push_back(chunk.type);
        }
        return types;
    }

    // ---- PNG decoding ----

    namespace
    {
        // State shared with the libpng callbacks: PNGRead consumes the file through it and
        // PNGJumpBack leaves its text in it. It must outlive the PNGReader, so the decoders
        // declare it first.
        struct PNGSource
        {
            const std::vector<std::uint8_t>* file = nullptr;
            std::size_t position = 0;
            char message[256] = {};
        };

        [[noreturn]] void PNGJumpBack(png_structp png, png_const_charp message)
        {
            auto* source = static_cast<PNGSource*>(png_get_error_ptr(png));
            // The text is copied because it has to survive the jump; snprintf cuts it to 255
            // characters and terminates it.
            std::snprintf(source->message, sizeof(source->message), "%s", message != nullptr ? message : "");
            png_longjmp(png, 1);
        }

        void PNGIgnoreWarning(png_structp, png_const_charp) {}

        void PNGRead(png_structp png, png_bytep data, png_size_t length)
        {
            auto* source = static_cast<PNGSource*>(png_get_io_ptr(png));
            // position never exceeds the file size, so the subtraction cannot wrap. libpng expects
            // the full length or an error, and png_error does not return.
            if (length > source->file->size() - source->position)
            {
                png_error(png, "read past the end of the file");
            }
            std::memcpy(data, source->file->data() + source->position, length);
            source->position += length;
        }

        // Owns the read and info structures; stages jump back on libpng errors.
        class PNGReader
        {
        public:
            explicit PNGReader(PNGSource& source)
            {
                png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, PNGJumpBack, PNGIgnoreWarning);
                if (png == nullptr)
                {
                    throw std::runtime_error("libpng could not create a read struct");
                }
                info = png_create_info_struct(png);
                if (info == nullptr)
                {
                    // A constructor that throws gets no destructor call, so the read struct has to
                    // be released here.
                    png_destroy_read_struct(&png, nullptr, nullptr);
                    throw std::runtime_error("libpng could not create an info struct");
                }
                png_set_read_fn(png, &source, PNGRead);
            }
            ~PNGReader() { png_destroy_read_struct(&png, &info, nullptr); }
            PNGReader(const PNGReader&) = delete;
            PNGReader& operator=(const PNGReader&) = delete;

            // asStored: no transform, the rows as the file holds them.
            bool ReadHeader(DecodedPNG& decoded, bool asStored = false)
            {
                if (setjmp(png_jmpbuf(png)) != 0)
                {
                    return false;
                }
                png_read_info(png, info);
                // Read before the transforms are applied, so these fields describe the file as
                // stored, even when the pixels come out as 8-bit RGB.
                decoded.width = png_get_image_width(png, info);
                decoded.height = png_get_image_height(png, info);
                decoded.bitDepth = png_get_bit_depth(png, info);
                decoded.colorType = png_get_color_type(png, info);
                decoded.interlace = png_get_interlace_type(png, info);
                if (!asStored)
                {
                    // Together these bring every colour type to three bytes a pixel: palettes and
                    // low bit depths are expanded, 16-bit samples reduced to 8, and grey is
                    // repeated into RGB. Alpha is dropped, not blended with a background.
                    png_set_expand(png);
                    png_set_strip_16(png);
                    png_set_strip_alpha(png);
                    png_set_gray_to_rgb(png);
                }
                // Gives 7 passes for an Adam7 file and 1 otherwise. It has to precede
                // png_read_update_info, after which rowBytes reflects the chosen transforms.
                passes = png_set_interlace_handling(png);
                png_read_update_info(png, info);
                rowBytes = png_get_rowbytes(png, info);
                return true;
            }

            bool ReadRows(std::uint8_t* pixels, std::uint64_t height)
            {
                if (setjmp(png_jmpbuf(png)) != 0)
                {
                    return false;
                }
                // Each pass runs over all rows of the same buffer, since a later pass adds its
                // pixels to those already there.
                for (int pass = 0; pass < passes; ++pass)
                {
                    for (std::uint64_t y = 0; y < height; ++y)
                    {
                        png_read_row(png, pixels + y * rowBytes, nullptr);
                    }
                }
                // Reads on through IEND, so an error after the last row also makes this stage
                // fail.
                png_read_end(png, nullptr);
                return true;
            }

            std::size_t rowBytes = 0;

        private:
            png_structp png = nullptr;
            png_infop info = nullptr;
            int passes = 1;
        };
    }

    DecodedPNG DecodePNG(const std::vector<std::uint8_t>& file)
    {
        PNGSource source;
        source.file = &file;
        PNGReader reader(source);
        DecodedPNG decoded;
        if (!reader.ReadHeader(decoded))
        {
            throw std::runtime_error(std::string("libpng could not read the PNG header: ") + source.message);
        }
        // The buffer below is sized for width * 3 bytes a row and ReadRows steps by rowBytes, so
        // the two must agree. A 64-pixel row needs 192.
        if (reader.rowBytes != decoded.width * 3)
        {
            throw std::runtime_error("PNG does not decode to 8-bit RGB rows");
        }
        decoded.pixels.assign(static_cast<std::size_t>(decoded.width * decoded.height * 3), 0);
        if (!reader.ReadRows(decoded.pixels.data(), decoded.height))
        {
            throw std::runtime_error(std::string("libpng could not decode the PNG: ") + source.message);
        }
        return decoded;
    }

    DecodedPNG DecodePNGAsStored(const std::vector<std::uint8_t>& file)
    {
        PNGSource source;
        source.file = &file;
        PNGReader reader(source);
        DecodedPNG decoded;
        if (!reader.ReadHeader(decoded, true))
        {
            throw std::runtime_error(std::string("libpng could not read the PNG header: ") + source.message);
        }
        // Sized from rowBytes because pixels can be packed or wide: ten 1-bit grey pixels take 2
        // bytes a row, ten 16-bit RGB pixels take 60.
        decoded.pixels.assign(static_cast<std::size_t>(reader.rowBytes * decoded.height), 0);
        if (!reader.ReadRows(decoded.pixels.data(), decoded.height))
        {
            throw std::runtime_error(std::string("libpng could not decode the PNG: ") + source.message);
        }
        return decoded;
    }

    // ---- comparing ----

    namespace
    {
        void CheckSameSize(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
        {
            if (a.size() != b.size())
            {
                throw std::runtime_error("Buffers differ in size: " + std::to_string(a.size()) + " and " + std::to_string(b.size()));
            }
        }
    }

    // Throws when the sizes differ; two empty buffers give 0. The bytes are widened to int so that
    // 0 against 255 gives 255 in either order.
    int MaxAbsoluteDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
    {
        CheckSameSize(a, b);
        int largest = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            largest = std::max(largest, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
        }
        return largest;
    }

    double MeanAbsoluteDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
    {
        CheckSameSize(a, b);
        // Avoids dividing zero by zero. Otherwise {10, 20} against {13, 19} gives (3 + 1) / 2 =
        // 2.0.
        if (a.empty())
        {
            return 0.0;
        }
        double sum = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
        }
        return sum / static_cast<double>(a.size());
    }
}
