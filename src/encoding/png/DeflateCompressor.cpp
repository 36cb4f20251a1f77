/*
 * Compresses whole buffers with libdeflate, as raw deflate or zlib streams. Both methods size the
 * output for the worst case, compress in one call, then trim it to the bytes written.
 */
#include "encoding/png/DeflateCompressor.hpp"

#include <new>
#include <stdexcept>

#include <libdeflate.h>

namespace HEIC
{
    DeflateCompressor::DeflateCompressor(int level) : compressor(libdeflate_alloc_compressor(level))
    {
        // Throwing here skips the destructor, and with a null pointer there is nothing to free.
        if (compressor == nullptr)
            throw std::bad_alloc();
    }

    DeflateCompressor::~DeflateCompressor()
    {
        libdeflate_free_compressor(compressor);
    }

    void DeflateCompressor::Deflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out)
    {
        out.resize(libdeflate_deflate_compress_bound(compressor, size));
        const std::size_t written = libdeflate_deflate_compress(compressor, data, size, out.data(), out.size());
        // The bound always holds the stream; 0 would mean it did not.
        if (written == 0)
            throw std::logic_error("deflate output exceeded its bound");
        out.resize(written);
    }

    void DeflateCompressor::Zlib(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out)
    {
        // The zlib format needs its own bound, since its 2-byte header and 4-byte checksum
        // surround the deflate data.
        out.resize(libdeflate_zlib_compress_bound(compressor, size));
        const std::size_t written = libdeflate_zlib_compress(compressor, data, size, out.data(), out.size());
        if (written == 0)
            throw std::logic_error("zlib output exceeded its bound");
        out.resize(written);
    }
}
