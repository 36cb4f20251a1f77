// Owner of one libdeflate compressor. libdeflate compresses a whole buffer at once, several
// times faster than zlib at the same ratio; one compressor serves one thread at a time.
#ifndef TESSALUME_ENCODING_PNG_DEFLATECOMPRESSOR_HPP
#define TESSALUME_ENCODING_PNG_DEFLATECOMPRESSOR_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_compressor;

namespace HEIC
{
    class DeflateCompressor
    {
    public:
        // Levels as zlib counts them: 0 stores, 1 is fastest, 9 compresses most. Throws
        // std::bad_alloc when libdeflate cannot allocate its state.
        explicit DeflateCompressor(int level);
        ~DeflateCompressor();
        DeflateCompressor(const DeflateCompressor&) = delete;
        DeflateCompressor& operator=(const DeflateCompressor&) = delete;

        // Replaces `out` with the raw deflate stream (no zlib header) of the bytes: complete,
        // its last block marked final.
        void Deflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);
        // Replaces `out` with the zlib stream of the bytes (header, deflate stream, Adler-32).
        void Zlib(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

    private:
        libdeflate_compressor* compressor;
    };
}

#endif
