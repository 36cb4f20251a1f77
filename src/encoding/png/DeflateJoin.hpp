// Joining raw deflate streams compressed apart into one stream, as a PNG's IDAT needs when
// bands of rows are compressed on several threads.
//
// libdeflate compresses whole buffers only: each band comes out as a complete stream whose
// last block is marked final and whose last byte is padded. To let the next band's blocks
// follow, the final block is found by walking the stream's block structure (every block's
// codes are read, nothing is written out), its final bit is cleared, and an empty stored
// block follows it, which ends the stream on a byte boundary as a zlib sync flush does.
#ifndef TESSALUME_ENCODING_PNG_DEFLATEJOIN_HPP
#define TESSALUME_ENCODING_PNG_DEFLATEJOIN_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HEIC
{
    namespace DeflateJoin
    {
        // Where the final block of a raw deflate stream lies, in bits from the stream's start
        // (bit 0 is the lowest bit of the first byte).
        struct FinalBlock
        {
            std::uint64_t headerBit = 0;  // its final flag, the first bit of its header
            std::uint64_t endBit = 0;     // just past its end-of-block code (or stored bytes)
        };

        // Walks the blocks of a raw deflate stream up to its final one. False when the bytes
        // are not a well-formed stream (a reserved block type, a bad code, a stored length
        // that does not match its complement, or the stream running past the bytes).
        bool FindFinalBlock(const std::uint8_t* data, std::size_t size, FinalBlock& final);

        // Rewrites a complete raw deflate stream so that other blocks may follow it: its final
        // flag cleared, whatever followed its last block dropped, and an empty stored block
        // (ending in 00 00 FF FF) appended. It inflates to the same bytes. False, leaving the
        // stream as it was, when FindFinalBlock fails.
        bool MakeContinuable(std::vector<std::uint8_t>& stream);

        // The Adler-32 checksum of the bytes of `first` followed by those of `second`, from
        // the checksum of each and the length of the second.
        std::uint32_t Adler32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);
    }
}

#endif
