// PNG files of the conversion pipeline, compressed on several threads.
//
// The rows are cut into bands of a fixed number of bytes (never of the thread count), and each
// band is filtered and deflated on its own; the bands' streams are joined into the file's one
// zlib stream (each ends on a byte boundary, their Adler-32 checksums combined), one IDAT chunk
// a band. The file is therefore the same byte for byte whatever the number of threads, one
// included. A band starts without the 32 KB of the band before as its dictionary (libdeflate
// has none to offer), which costs well under 0.1% of the file at this band size.
//
// Unlike PNGEncoder, which keeps libpng's exact bytes, this writer takes rows where they lie,
// 8 or 16 bits, RGB or RGBA, and writes the metadata chunks iCCP, eXIf and iTXt (XMP) before
// the image data, in that order: IHDR, iCCP, eXIf, iTXt, IDAT..., IEND.
#ifndef TESSALUME_ENCODING_PNG_PNGWRITER_HPP
#define TESSALUME_ENCODING_PNG_PNGWRITER_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace HEIC
{
    namespace PNGWriter
    {
        struct Picture
        {
            const std::uint8_t* rows = nullptr;  // the top row's first byte
            std::size_t stride = 0;              // bytes from one row's start to the next
            std::uint64_t width = 0;
            std::uint64_t height = 0;
            unsigned channels = 3;  // 1: grey; 3: R G B; 4: R G B A, alpha not premultiplied
            // 8: a byte a sample. 16: a std::uint16_t a sample, in the machine's byte order
            // (aligned to 2 bytes); the file holds them big-endian, as PNG stores them.
            unsigned bitDepth = 8;
            // When set, the rows are not read at `rows` but made by this as they are filtered:
            // it writes `count` rows from `first` on, packed (16-bit samples in the machine's
            // order), at `out`, and is
            // called from several threads at once. So the pixels can be kept in another form
            // and turned into rows as each band needs them, the row above it included.
            std::function<void(std::uint64_t first, std::uint64_t count, std::uint8_t* out)> source;
        };

        // Chunks written when not empty.
        struct Metadata
        {
            std::vector<std::uint8_t> iccProfile;  // the profile as it is; iCCP holds it deflated
            std::string iccProfileName = "ICC profile";  // 1 to 79 Latin-1 characters
            std::vector<std::uint8_t> exif;  // a TIFF block ("II*\0" or "MM\0*" first), as eXIf holds it
            std::string xmp;                 // an XMP packet, UTF-8
            std::vector<std::uint8_t> codingPoints;  // cICP's 4 bytes, before iCCP
            std::vector<std::pair<std::string, std::string>> texts;  // tEXt chunks: keyword, Latin-1 text
        };

        // libdeflate's level 6, zlib's default number: on photos 2 to 7% smaller than
        // libpng's default file (zlib level 6, filtered strategy), in a third of its time on
        // one thread; lower levels are faster but can be larger on smooth pictures. See
        // bench/RESULTS.md.
        constexpr int DefaultLevel = 6;
        // Each band holds whole rows, as many as fit this many bytes of filtered data (at
        // least one): enough for deflate to find its matches, small enough that many threads
        // share the work evenly.
        constexpr std::size_t BandBytes = 512 * 1024;

        struct Settings
        {
            unsigned threads = 1;  // the calling thread counts as one; 0 counts as 1
            int level = DefaultLevel;  // 0 (stored) to 9 (smallest)
            // When set, asked for the number of top rows needed before they are read (from
            // any of the writing threads, so it must be safe to call from several at once);
            // it waits until they are there, or answers false, which fails the writing.
            std::function<bool(std::uint64_t rows)> rowsReady;
            // When set, told how many top rows no band will read again, in increasing
            // numbers, one call at a time, so that their memory may go.
            std::function<void(std::uint64_t rows)> rowsDone;
        };

        // Replaces `out` with the complete file. Fails with "Unknown PNG error" for a width
        // or height of 0 or above 1000000, as libpng's writer refuses them, and when rowsReady
        // answers false (ErrorCode::Internal); with std::invalid_argument for channels, bit
        // depth, stride, level or profile name outside the above; std::bad_alloc passes
        // through. `out` is then empty.
        void Write(const Picture& picture, const Metadata& metadata, const Settings& settings, std::vector<std::uint8_t>& out);
    }
}

#endif
