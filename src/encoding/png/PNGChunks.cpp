/*
 * Appends the parts of a PNG file to a caller's byte vector and builds chunk payloads; no state is
 * kept between calls. AppendChunk writes a whole chunk at once. A payload that comes piece by
 * piece needs the order AppendChunkStart, TypeCRC, CRC over each piece as it is appended, then
 * AppendBigEndian32 with the result. The payload functions return bare payloads, which still need
 * a chunk around them.
 */
#include "encoding/png/PNGChunks.hpp"

#include <stdexcept>

#include <libdeflate.h>

namespace HEIC
{
    namespace
    {
        // Shifts make the order independent of the host's: 640 becomes 00 00 02 80. Four bytes
        // must be writable at the target.
        void Put32(std::uint8_t* at, std::uint32_t value)
        {
            at[0] = static_cast<std::uint8_t>(value >> 24);
            at[1] = static_cast<std::uint8_t>(value >> 16);
            at[2] = static_cast<std::uint8_t>(value >> 8);
            at[3] = static_cast<std::uint8_t>(value);
        }
    }

    void PNGChunks::AppendSignature(std::vector<std::uint8_t>& file)
    {
        static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        file.insert(file.end(), signature, signature + 8);
    }

    void PNGChunks::AppendBigEndian32(std::vector<std::uint8_t>& file, std::uint32_t value)
    {
        std::uint8_t bytes[4];
        Put32(bytes, value);
        file.insert(file.end(), bytes, bytes + 4);
    }

    std::uint32_t PNGChunks::CRC(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
    {
        // Takes and returns a finished CRC, so chained calls over pieces give the same value as
        // one call over them joined.
        return libdeflate_crc32(crc, data, size);
    }

    std::uint32_t PNGChunks::TypeCRC(const char type[4])
    {
        // 0 is the CRC of no bytes. The length field is left out of the checksum.
        return libdeflate_crc32(0, type, 4);
    }

    void PNGChunks::AppendChunkStart(std::vector<std::uint8_t>& file, const char type[4], std::uint64_t length)
    {
        // Checked before anything is appended, so a throw leaves the file as it was and the cast
        // below loses nothing.
        if (length > MaxChunkLength)
            throw std::length_error("PNG chunk too long");
        AppendBigEndian32(file, static_cast<std::uint32_t>(length));
        file.insert(file.end(), type, type + 4);
    }

    void PNGChunks::AppendChunk(std::vector<std::uint8_t>& file, const char type[4], std::initializer_list<Piece> pieces)
    {
        // Summed in 64 bits, so that a total past 4 GiB reaches the limit check instead of
        // wrapping below it.
        std::uint64_t length = 0;
        for (const Piece& piece : pieces)
            length += piece.size;
        AppendChunkStart(file, type, length);
        std::uint32_t crc = TypeCRC(type);
        for (const Piece& piece : pieces)
        {
            // A piece must not point into the file itself, since growing the vector may move its
            // bytes.
            file.insert(file.end(), piece.data, piece.data + piece.size);
            crc = CRC(crc, piece.data, piece.size);
        }
        AppendBigEndian32(file, crc);
    }

    std::vector<std::uint8_t> PNGChunks::HeaderPayload(std::uint32_t width, std::uint32_t height, unsigned bitDepth, unsigned colorType)
    {
        std::vector<std::uint8_t> payload(13, 0);
        Put32(payload.data(), width);
        Put32(payload.data() + 4, height);
        payload[8] = static_cast<std::uint8_t>(bitDepth);
        payload[9] = static_cast<std::uint8_t>(colorType);
        // Compression 0 (deflate), filter method 0 (adaptive), interlace 0 (none).
        return payload;
    }

    std::vector<std::uint8_t> PNGChunks::ICCProfilePayload(const std::string& name, const std::vector<std::uint8_t>& zlibProfile)
    {
        std::vector<std::uint8_t> payload(name.begin(), name.end());
        payload.push_back(0);  // end of the name
        payload.push_back(0);  // deflate
        payload.insert(payload.end(), zlibProfile.begin(), zlibProfile.end());
        return payload;
    }

    std::vector<std::uint8_t> PNGChunks::XMPPayload(const std::string& packet)
    {
        static const std::string keyword = "XML:com.adobe.xmp";
        std::vector<std::uint8_t> payload(keyword.begin(), keyword.end());
        // End of keyword, not compressed, method 0, empty language tag, empty translated keyword.
        const std::uint8_t fields[5] = {0, 0, 0, 0, 0};
        // With the 17 bytes of the keyword these make 22 ahead of the packet, the amount PNGFormat
        // takes off its block limit.
        payload.insert(payload.end(), fields, fields + 5);
        payload.insert(payload.end(), packet.begin(), packet.end());
        return payload;
    }

    bool PNGChunks::ValidKeyword(const std::string& keyword)
    {
        if (keyword.empty() || keyword.size() > 79 || keyword.front() == ' ' || keyword.back() == ' ')
            return false;
        for (std::size_t i = 0; i < keyword.size(); ++i)
        {
            // Unsigned, because a signed char would make Latin-1 letters negative and fail both
            // ranges.
            const auto c = static_cast<unsigned char>(keyword[i]);
            if (!((c >= 32 && c <= 126) || c >= 161))
                return false;
            if (c == ' ' && i > 0 && keyword[i - 1] == ' ')
                return false;
        }
        return true;
    }
}
