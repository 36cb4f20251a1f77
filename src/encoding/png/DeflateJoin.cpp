#include "encoding/png/DeflateJoin.hpp"

#include <cstring>

namespace HEIC
{
    namespace
    {
        // Bits of the stream, lowest bit of each byte first. At least 56 bits are ready after
        // Refill, enough for a length code, its extra bits, a distance code and its extra
        // bits. Past the end it reads zeros; Position then passes the stream's length.
        class BitReader
        {
        public:
            BitReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

            void Refill()
            {
                if (count > 56)
                    return;
                if (next + 8 <= size)
                {
                    std::uint64_t word = 0;
                    for (unsigned i = 0; i < 8; ++i)
                        word |= static_cast<std::uint64_t>(data[next + i]) << (8 * i);
                    // The bytes that fill the buffer are taken; the part of the one after them
                    // that also landed in it is the same bits that the next refill puts there.
                    buffer |= word << count;
                    next += (63 - count) >> 3;
                    count |= 56;
                    return;
                }
                while (count <= 56)
                {
                    const std::uint64_t byte = next < size ? data[next] : 0;
                    buffer |= byte << count;
                    ++next;
                    count += 8;
                }
            }

            std::uint32_t Peek(unsigned bits) const { return static_cast<std::uint32_t>(buffer & ((std::uint64_t(1) << bits) - 1)); }
            void Consume(unsigned bits)
            {
                buffer >>= bits;
                count -= bits;
            }
            std::uint32_t Take(unsigned bits)
            {
                const std::uint32_t value = Peek(bits);
                Consume(bits);
                return value;
            }

            unsigned Available() const { return count; }
            std::uint64_t Position() const { return 8 * static_cast<std::uint64_t>(next) - count; }
            bool Overrun() const { return Position() > 8 * static_cast<std::uint64_t>(size); }

            // Continues at a byte of the stream, dropping what was buffered.
            void Seek(std::size_t byte)
            {
                next = byte;
                buffer = 0;
                count = 0;
            }

        private:
            const std::uint8_t* data;
            std::size_t size;
            std::size_t next = 0;  // bytes loaded into the buffer
            std::uint64_t buffer = 0;
            unsigned count = 0;  // bits in the buffer
        };

        constexpr unsigned MaxCodeLength = 15;
        constexpr unsigned LiteralLengthSymbols = 288;
        constexpr unsigned FastBits = 12;

        // A canonical Huffman code: codes of up to FastBits bits are looked up in one step,
        // longer ones (rare by construction) are read bit by bit.
        class HuffmanCode
        {
        public:
            // False when the lengths ask for more codes than there are (an incomplete code is
            // allowed: deflate uses one for a single distance).
            bool Build(const std::uint8_t* lengths, unsigned symbols)
            {
                std::memset(counts, 0, sizeof counts);
                std::memset(fast, 0, sizeof fast);
                for (unsigned s = 0; s < symbols; ++s)
                    ++counts[lengths[s]];
                counts[0] = 0;
                int left = 1;
                for (unsigned length = 1; length <= MaxCodeLength; ++length)
                {
                    left = 2 * left - counts[length];
                    if (left < 0)
                        return false;
                }
                std::uint16_t offsets[MaxCodeLength + 2] = {};
                std::uint32_t nextCode[MaxCodeLength + 2] = {};
                std::uint32_t code = 0;
                for (unsigned length = 1; length <= MaxCodeLength; ++length)
                {
                    offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + counts[length]);
                    code = (code + counts[length - 1]) << 1;
                    nextCode[length] = code;
                }
                for (unsigned s = 0; s < symbols; ++s)
                {
                    const unsigned length = lengths[s];
                    if (length == 0)
                        continue;
                    sorted[offsets[length]++] = static_cast<std::uint16_t>(s);
                    const std::uint32_t assigned = nextCode[length]++;
                    if (length > FastBits)
                        continue;
                    std::uint32_t reversed = 0;
                    for (unsigned bit = 0; bit < length; ++bit)
                        reversed |= ((assigned >> bit) & 1u) << (length - 1 - bit);
                    for (std::uint32_t index = reversed; index < (1u << FastBits); index += 1u << length)
                        fast[index] = static_cast<std::uint16_t>((s << 4) | length);
                }
                return true;
            }

            // The next symbol, or -1 for bits that are no code. Needs MaxCodeLength bits ready.
            inline __attribute__((always_inline)) int Decode(BitReader& bits) const
            {
                const std::uint16_t entry = fast[bits.Peek(FastBits)];
                if (entry != 0)
                {
                    bits.Consume(entry & 15u);
                    return entry >> 4;
                }
                int code = 0;
                int first = 0;
                int index = 0;
                for (unsigned length = 1; length <= MaxCodeLength; ++length)
                {
                    code |= static_cast<int>(bits.Take(1));
                    const int count = counts[length];
                    if (code - first < count)
                        return sorted[index + code - first];
                    index += count;
                    first = (first + count) << 1;
                    code <<= 1;
                }
                return -1;
            }

        private:
            std::uint16_t fast[1u << FastBits];  // symbol << 4 | length; 0: a longer code
            std::uint16_t counts[MaxCodeLength + 1];
            std::uint16_t sorted[LiteralLengthSymbols];  // by length, then by symbol
        };

        // Extra bits of the length codes 257 to 285 and of the distance codes 0 to 29.
        constexpr std::uint8_t LengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        constexpr std::uint8_t DistanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        constexpr unsigned EndOfBlock = 256;

        // Reads the codes of one Huffman-coded block up to its end-of-block code. The reader
        // is worked on as a local copy, so that it stays in registers; literals, most of a
        // photo's codes, are read several to a refill.
        bool WalkCodes(BitReader& reader, const HuffmanCode& literals, const HuffmanCode& distances)
        {
            BitReader bits = reader;
            bool walked = false;
            for (;;)
            {
                bits.Refill();
                if (bits.Overrun())
                    break;
                int symbol = literals.Decode(bits);
                while (static_cast<unsigned>(symbol) < EndOfBlock && bits.Available() >= MaxCodeLength)
                    symbol = literals.Decode(bits);
                if (symbol < 0)
                    break;
                if (symbol < static_cast<int>(EndOfBlock))
                    continue;
                if (symbol == static_cast<int>(EndOfBlock))
                {
                    walked = true;
                    break;
                }
                const unsigned length = static_cast<unsigned>(symbol) - 257;
                if (length >= sizeof LengthExtraBits)
                    break;
                bits.Refill();
                bits.Consume(LengthExtraBits[length]);
                const int distance = distances.Decode(bits);
                if (distance < 0 || distance >= static_cast<int>(sizeof DistanceExtraBits))
                    break;
                bits.Consume(DistanceExtraBits[distance]);
            }
            reader = bits;
            return walked;
        }

        struct FixedCodes
        {
            HuffmanCode literals;
            HuffmanCode distances;

            FixedCodes()
            {
                std::uint8_t lengths[LiteralLengthSymbols];
                for (unsigned s = 0; s < LiteralLengthSymbols; ++s)
                    lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
                literals.Build(lengths, LiteralLengthSymbols);
                std::memset(lengths, 5, 30);
                distances.Build(lengths, 30);
            }
        };

        bool WalkDynamicBlock(BitReader& bits)
        {
            bits.Refill();
            const unsigned literalCount = bits.Take(5) + 257;
            const unsigned distanceCount = bits.Take(5) + 1;
            const unsigned lengthCodeCount = bits.Take(4) + 4;
            if (literalCount > 286 || distanceCount > 30)
                return false;
            static constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
            std::uint8_t lengthCodeLengths[19] = {};
            for (unsigned i = 0; i < lengthCodeCount; ++i)
            {
                bits.Refill();
                lengthCodeLengths[order[i]] = static_cast<std::uint8_t>(bits.Take(3));
            }
            HuffmanCode lengthCode;
            if (!lengthCode.Build(lengthCodeLengths, 19))
                return false;
            std::uint8_t lengths[286 + 30] = {};
            const unsigned total = literalCount + distanceCount;
            unsigned filled = 0;
            while (filled < total)
            {
                bits.Refill();
                if (bits.Overrun())
                    return false;
                const int symbol = lengthCode.Decode(bits);
                if (symbol < 0)
                    return false;
                if (symbol < 16)
                {
                    lengths[filled++] = static_cast<std::uint8_t>(symbol);
                    continue;
                }
                std::uint8_t value = 0;
                unsigned repeat = 0;
                if (symbol == 16)
                {
                    if (filled == 0)
                        return false;
                    value = lengths[filled - 1];
                    repeat = 3 + bits.Take(2);
                }
                else if (symbol == 17)
                    repeat = 3 + bits.Take(3);
                else
                    repeat = 11 + bits.Take(7);
                if (repeat > total - filled)
                    return false;
                std::memset(lengths + filled, value, repeat);
                filled += repeat;
            }
            if (lengths[EndOfBlock] == 0)
                return false;
            HuffmanCode literals;
            HuffmanCode distances;
            if (!literals.Build(lengths, literalCount) || !distances.Build(lengths + literalCount, distanceCount))
                return false;
            return WalkCodes(bits, literals, distances);
        }
    }

    bool DeflateJoin::FindFinalBlock(const std::uint8_t* data, std::size_t size, FinalBlock& final)
    {
        static const FixedCodes fixed;
        BitReader bits(data, size);
        for (;;)
        {
            bits.Refill();
            const std::uint64_t header = bits.Position();
            const bool last = bits.Take(1) != 0;
            const unsigned type = bits.Take(2);
            bool walked = false;
            if (type == 0)
            {
                // Stored: from the next byte boundary, LEN, its complement, LEN bytes.
                bits.Consume(static_cast<unsigned>((8 - bits.Position() % 8) % 8));
                const std::uint32_t length = bits.Take(16);
                const std::uint32_t complement = bits.Take(16);
                const std::uint64_t end = bits.Position() / 8 + length;
                walked = length == (~complement & 0xFFFFu) && !bits.Overrun() && end <= size;
                if (walked)
                    bits.Seek(static_cast<std::size_t>(end));
            }
            else if (type == 1)
                walked = WalkCodes(bits, fixed.literals, fixed.distances);
            else if (type == 2)
                walked = WalkDynamicBlock(bits);
            if (!walked || bits.Overrun())
                return false;
            if (last)
            {
                final.headerBit = header;
                final.endBit = bits.Position();
                return true;
            }
        }
    }

    bool DeflateJoin::MakeContinuable(std::vector<std::uint8_t>& stream)
    {
        FinalBlock final;
        if (!FindFinalBlock(stream.data(), stream.size(), final))
            return false;
        stream[final.headerBit / 8] &= static_cast<std::uint8_t>(~(1u << (final.headerBit % 8)));
        // The empty stored block: a three-bit header of zeros right after the last block, zero
        // bits up to the byte boundary, then LEN 0 and its complement.
        const std::size_t kept = static_cast<std::size_t>((final.endBit + 7) / 8);
        stream.resize(kept);
        if (final.endBit % 8 != 0)
            stream[kept - 1] &= static_cast<std::uint8_t>((1u << (final.endBit % 8)) - 1);
        stream.resize(static_cast<std::size_t>((final.endBit + 3 + 7) / 8), 0);
        const std::uint8_t marker[4] = {0x00, 0x00, 0xFF, 0xFF};
        stream.insert(stream.end(), marker, marker + 4);
        return true;
    }

    std::uint32_t DeflateJoin::Adler32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength)
    {
        // A = 1 + the sum of the bytes, B = the sum of A after each byte, both modulo 65521:
        // after `first`, each byte of `second` adds A(first) - 1 more to B than it did alone.
        constexpr std::uint64_t Base = 65521;
        const std::uint64_t a1 = first & 0xFFFFu;
        const std::uint64_t b1 = first >> 16;
        const std::uint64_t a2 = second & 0xFFFFu;
        const std::uint64_t b2 = second >> 16;
        const std::uint64_t a = (a1 + a2 + Base - 1) % Base;
        const std::uint64_t b = (b1 + b2 + (secondLength % Base) * ((a1 + Base - 1) % Base)) % Base;
        return static_cast<std::uint32_t>((b << 16) | a);
    }
}
