// The bytes of a PNG file around its image data: the signature, chunks with their length and
// CRC, and the payloads of the header and metadata chunks.
#ifndef TESSALUME_ENCODING_PNG_PNGCHUNKS_HPP
#define TESSALUME_ENCODING_PNG_PNGCHUNKS_HPP

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace HEIC
{
    namespace PNGChunks
    {
        // Largest chunk payload the format allows (2^31 - 1 bytes).
        constexpr std::uint64_t MaxChunkLength = 0x7FFFFFFFu;

        void AppendSignature(std::vector<std::uint8_t>& file);

        // Length, type, the pieces one after the other, CRC of type and pieces. Throws
        // std::length_error when they exceed MaxChunkLength.
        struct Piece
        {
            const std::uint8_t* data;
            std::size_t size;
        };
        void AppendChunk(std::vector<std::uint8_t>& file, const char type[4], std::initializer_list<Piece> pieces);
        inline void AppendChunk(std::vector<std::uint8_t>& file, const char type[4], const std::vector<std::uint8_t>& payload)
        {
            AppendChunk(file, type, {{payload.data(), payload.size()}});
        }
        // The CRC of the chunk's type and payload, continued over more of the payload.
        std::uint32_t CRC(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
        std::uint32_t TypeCRC(const char type[4]);
        // The length and type that begin a chunk, and the CRC that ends it, for payloads that
        // are written piece by piece.
        void AppendChunkStart(std::vector<std::uint8_t>& file, const char type[4], std::uint64_t length);
        void AppendBigEndian32(std::vector<std::uint8_t>& file, std::uint32_t value);

        // IHDR: width, height, bit depth, colour type (2 RGB, 6 RGBA), deflate, the five
        // adaptive filters, no interlace.
        std::vector<std::uint8_t> HeaderPayload(std::uint32_t width, std::uint32_t height, unsigned bitDepth, unsigned colorType);
        // iCCP: the profile's name, deflate, and the profile as a zlib stream.
        std::vector<std::uint8_t> ICCProfilePayload(const std::string& name, const std::vector<std::uint8_t>& zlibProfile);
        // iTXt holding an XMP packet: keyword "XML:com.adobe.xmp", uncompressed, no language.
        std::vector<std::uint8_t> XMPPayload(const std::string& packet);

        // Whether a text can name a profile: 1 to 79 printable Latin-1 characters, no space
        // at either end and no two spaces in a row.
        bool ValidKeyword(const std::string& keyword);
    }
}

#endif
