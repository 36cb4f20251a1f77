/*
 * Walks a run of AV1 OBUs from first byte to last, checks the framing of each and decodes the
 * first sequence header it meets. Scan reads the header byte, the optional extension and the size,
 * then hands the payload to ReadSequenceHeader or steps over it. The header's fields are read in
 * bitstream order through one BitReader whose position the helpers share, so a field left out or
 * read twice would shift all that follow.
 */
#include "container/AV1Units.hpp"

#include <string>

#include "Tessalume/Error.hpp"

namespace HEIC
{
    namespace AV1Units
    {
        namespace
        {
            constexpr unsigned SequenceHeaderType = 1;
            constexpr unsigned LargestLEB128 = 8;  // bytes of a size field

            // Being noreturn, it lets the checks below carry on without an else or a dummy return.
            [[noreturn]] void Damaged(const std::string& name, const std::string& what)
            {
                throw Error(ErrorCode::CorruptData, name + ": " + what);
            }

            // Big-endian bits of a bounded run of bytes; reading past its end is damage.
            class BitReader
            {
            public:
                // Nothing is copied: the bytes and the name must outlive the reader.
                BitReader(const std::uint8_t* bytes, std::size_t size, const std::string& name) : bytes(bytes), size(size), name(name) {}

                // Bits come most significant first, and callers here ask for at most 32 at once. A
                // lenient read that hits the end drops the bits it had gathered and returns 0. The
                // position then stays at the end, so later reads give 0 too.
                std::uint64_t Bits(unsigned count)
                {
                    std::uint64_t value = 0;
                    for (unsigned i = 0; i < count; ++i)
                    {
                        if (position / 8 >= size)
                        {
                            if (!lenient)
                                Damaged(name, "sequence header cut short");
                            overran = true;
                            return 0;
                        }
                        // Position 10, for example, is byte 1 shifted right by 5, its third bit
                        // from the top.
                        value = value << 1 | ((bytes[position / 8] >> (7 - position % 8)) & 1u);
                        ++position;
                    }
                    return value;
                }
                bool Flag() { return Bits(1) != 0; }

                // From here on a read past the end gives zeros and is remembered, not damage.
                void Lenient() { lenient = true; }
                bool Overran() const { return overran; }

                // Exp-Golomb-like code of the timing info: leading zeros, a one, that many bits.
                void SkipUVLC()
                {
                    // The code 001 is followed by two more bits, so five are consumed in all.
                    unsigned leadingZeros = 0;
                    while (!Flag())
                        if (++leadingZeros >= 32)
                            return;  // the value saturates; its bits are not read
                    Bits(leadingZeros);
                }

            private:
                const std::uint8_t* bytes;
                std::size_t size;
                const std::string& name;
                std::size_t position = 0;  // in bits
                bool lenient = false;
                bool overran = false;
            };

            // The tools flags between the frame size and the colour config.
            void SkipSequenceTools(BitReader& bits, bool reduced)
            {
                // A reduced header does not store this flag, so the test of reduced must come
                // first to keep the bit unread.
                if (!reduced && bits.Flag())  // frame id numbers
                    bits.Bits(7);
                bits.Bits(3);  // 128x128 superblocks, filter intra, intra edge filter
                if (!reduced)
                {
                    bits.Bits(4);  // inter-intra, masked compound, warped motion, dual filter
                    // Kept because two separate fields depend on it: the pair read next and the
                    // three bits after the screen content flags.
                    const bool orderHint = bits.Flag();
                    if (orderHint)
                        bits.Bits(2);  // jnt comp, ref frame mvs
                    // Stays 2 when the flag is set, otherwise becomes the 0 or 1 that is stored.
                    // At 0 the integer mv flags are absent from the stream and must not be read.
                    unsigned screenContentTools = 2;  // chosen per frame
                    if (!bits.Flag())
                        screenContentTools = static_cast<unsigned>(bits.Bits(1));
                    if (screenContentTools > 0 && !bits.Flag())
                        bits.Bits(1);  // integer mv forced one way
                    if (orderHint)
                        bits.Bits(3);
                }
                bits.Bits(3);  // superres, cdef, restoration
            }

            // Reads only as far as the colour range; the bit depth flags are consumed just to
            // reach the fields behind them.
            ColourConfig ReadColourConfig(BitReader& bits, unsigned profile)
            {
                ColourConfig colour;
                const bool highBitDepth = bits.Flag();
                if (profile == 2 && highBitDepth)
                    bits.Flag();  // twelve bits
                // Profile 1 stores no monochrome bit, so none is consumed.
                const bool monochrome = profile == 1 ? false : bits.Flag();
                colour.described = bits.Flag();
                if (colour.described)
                {
                    colour.primaries = static_cast<unsigned>(bits.Bits(8));
                    colour.transfer = static_cast<unsigned>(bits.Bits(8));
                    colour.matrix = static_cast<unsigned>(bits.Bits(8));
                }
                // sRGB 4:4:4 states no range: it is full.
                const bool srgb = !monochrome && colour.primaries == 1 && colour.transfer == 13 && colour.matrix == 0;
                // For sRGB the short circuit leaves the range bit unread, so a header that ends
                // right here does not count as overrun.
                colour.fullRange = srgb || bits.Flag();
                return colour;
            }

            SequenceFacts ReadSequenceHeader(const std::uint8_t* payload, std::size_t size, const std::string& name)
            {
                BitReader bits(payload, size, name);
                SequenceFacts facts;
                const unsigned profile = static_cast<unsigned>(bits.Bits(3));
                bits.Flag();   // still_picture
                const bool reduced = bits.Flag();
                if (reduced)
                    bits.Bits(5);  // the one level
                else
                {
                    // Both values are carried into the loop over operating points, where they
                    // decide whether the delay fields exist and how wide they are, 1 to 32 bits.
                    bool decoderModel = false;
                    unsigned bufferDelayLength = 0;
                    if (bits.Flag())  // timing info
                    {
                        bits.Bits(32);
                        bits.Bits(32);
                        if (bits.Flag())  // equal picture interval
                            bits.SkipUVLC();
                        decoderModel = bits.Flag();
                        if (decoderModel)
                        {
                            bufferDelayLength = static_cast<unsigned>(bits.Bits(5)) + 1;
                            bits.Bits(32);
                            bits.Bits(5);
                            bits.Bits(5);
                        }
                    }
                    const bool displayDelay = bits.Flag();
                    facts.operatingPoints = static_cast<unsigned>(bits.Bits(5)) + 1;
                    for (unsigned point = 0; point < facts.operatingPoints; ++point)
                    {
                        bits.Bits(12);  // idc
                        // The tier bit is present only for level values above 7.
                        if (bits.Bits(5) > 7)
                            bits.Flag();  // tier
                        if (decoderModel && bits.Flag())
                        {
                            bits.Bits(bufferDelayLength);
                            bits.Bits(bufferDelayLength);
                            bits.Flag();
                        }
                        if (displayDelay && bits.Flag())
                            bits.Bits(4);
                    }
                }
                // The two lengths come first, then the two sizes, each stored less one. A width of
                // 64 can be a length field of 5, meaning 6 bits, holding 63.
                const unsigned widthBits = static_cast<unsigned>(bits.Bits(4)) + 1;
                const unsigned heightBits = static_cast<unsigned>(bits.Bits(4)) + 1;
                facts.maxFrameWidth = bits.Bits(widthBits) + 1;
                facts.maxFrameHeight = bits.Bits(heightBits) + 1;
                // Must come after the frame size, whose loss is still damage, and before the
                // tools, whose loss costs only the colour.
                bits.Lenient();
                SkipSequenceTools(bits, reduced);
                const ColourConfig colour = ReadColourConfig(bits, profile);
                // One read past the end discards the whole description, since the zeros it
                // produced would look like stated values.
                if (!bits.Overran())
                    facts.colour = colour;
                return facts;
            }
        }

        std::optional<SequenceFacts> Scan(const std::vector<std::uint8_t>& bytes, const std::string& name)
        {
            std::optional<SequenceFacts> sequence;
            std::size_t position = 0;
            while (position < bytes.size())
            {
                // The byte 0x0A, for instance, is type 1 with a size field and no extension.
                const std::uint8_t header = bytes[position++];
                if ((header & 0x80) != 0)
                    Damaged(name, "OBU with its forbidden bit set");
                const unsigned type = (header >> 3) & 0x0F;
                if ((header & 0x04) != 0)  // an extension byte of temporal and spatial layer
                {
                    if (position == bytes.size())
                        Damaged(name, "OBU cut short");
                    ++position;
                }
                if ((header & 0x02) == 0)
                    Damaged(name, "OBU without its size");
                std::uint64_t size = 0;
                // Seven bits a byte, lowest group first: 0xE5 0x01 gives 101 + 128 = 229. Eight
                // bytes make at most 56 bits, so the shift cannot overflow.
                for (unsigned i = 0;; ++i)
                {
                    if (i == LargestLEB128 || position == bytes.size())
                        Damaged(name, "OBU size cut short");
                    const std::uint8_t byte = bytes[position++];
                    size |= std::uint64_t(byte & 0x7F) << (7 * i);
                    if ((byte & 0x80) == 0)
                        break;
                }
                // Comparing with what remains avoids a sum that could wrap; position never exceeds
                // the size, so the subtraction cannot either.
                if (size > bytes.size() - position)
                    Damaged(name, "OBU of " + std::to_string(size) + " bytes runs past the end of its data");
                // Later sequence headers are only framed, not decoded or compared with the first.
                if (type == SequenceHeaderType && !sequence)
                    sequence = ReadSequenceHeader(bytes.data() + position, static_cast<std::size_t>(size), name);
                position += static_cast<std::size_t>(size);
            }
            // Empty when no sequence header was met, which includes empty input.
            return sequence;
        }

        // The temporary name lives until the call returns, as long as the reader that refers to
        // it.
        std::optional<SequenceFacts> Scan(const std::vector<std::uint8_t>& bytes, ItemID item)
        {
            return Scan(bytes, "AV1 image " + std::to_string(item));
        }
    }
}
