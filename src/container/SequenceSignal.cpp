/*
 * Walks an HEVC sequence parameter set bit by bit to reach the colour fields of its VUI. The
 * payload is first freed of its emulation prevention bytes, then a single bit reader passes
 * through the skipping functions in the order of the syntax. Since there is no index into the
 * unit, one field skipped with the wrong width shifts all that follow. Damage is signalled by an
 * internal exception, which the entry point turns into an empty result.
 */
#include "container/SequenceSignal.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace HEIC
{
    namespace Container
    {
        namespace
        {
            // Codec bounds that keep the walk short whatever the unit claims.
            constexpr unsigned MaxSubLayers = 7;
            // Also the length of the array of counts in SkipShortTermSets, so the count must be
            // checked against it before that call.
            constexpr std::uint32_t MaxShortTermSets = 64;
            constexpr std::uint32_t MaxPicturesEachWay = 16;
            constexpr std::uint32_t MaxLongTermPictures = 32;

            // Thrown both when the bits run out and when a value is out of bounds;
            // ReadSequenceSignal catches it, so it does not reach callers.
            struct Truncated
            {
            };

            // MSB-first bits of the unit's payload, emulation prevention bytes removed.
            class Bits
            {
            public:
                explicit Bits(std::vector<std::uint8_t> payload) : bytes(std::move(payload)) {}

                // The count may be at most 32, the width of the result. A count of 0 gives 0
                // without touching the data, which Unsigned relies on for the code "1".
                std::uint32_t Read(unsigned count)
                {
                    std::uint32_t value = 0;
                    for (unsigned i = 0; i < count; ++i)
                    {
                        if (position >= bytes.size() * 8)
                            throw Truncated();
                        // Bit 7 of a byte comes first: from the byte 0xA0, Read(3) takes 1, 0, 1
                        // and gives 5.
                        value = (value << 1) | ((bytes[position / 8] >> (7 - position % 8)) & 1u);
                        ++position;
                    }
                    return value;
                }
                bool Flag() { return Read(1) != 0; }
                void Skip(std::size_t count)
                {
                    // The position never passes the end, so the subtraction cannot wrap; skipping
                    // exactly to the end is allowed.
                    if (count > bytes.size() * 8 - position)
                        throw Truncated();
                    position += count;
                }
                // ue(v); codes beyond 32 bits are damage.
                std::uint32_t Unsigned()
                {
                    // Counts zeros up to the first 1, then reads as many bits again: 00101 has two
                    // zeros and the suffix 01, so it gives 3 + 1 = 4. With the 31 zeros allowed,
                    // the largest value is 2^32 - 2, which still fits the result.
                    unsigned zeros = 0;
                    while (!Flag())
                        if (++zeros > 31)
                            throw Truncated();
                    return static_cast<std::uint32_t>((std::uint64_t(1) << zeros) - 1 + Read(zeros));
                }
                // A signed code has the same length as an unsigned one and differs only in how its
                // value is mapped, so skipping needs no mapping.
                void SkipSigned() { Unsigned(); }

            private:
                std::vector<std::uint8_t> bytes;
                std::size_t position = 0;
            };

            // Starts after the two-byte header and drops each 3 that follows two zeros: 00 00 03
            // 01 becomes 00 00 01.
            std::vector<std::uint8_t> Payload(const std::uint8_t* unit, std::size_t size)
            {
                std::vector<std::uint8_t> payload;
                payload.reserve(size);
                unsigned zeros = 0;
                for (std::size_t i = 2; i < size; ++i)
                {
                    if (zeros >= 2 && unit[i] == 3)
                    {
                        // The run of zeros starts anew after a dropped byte, so 00 00 03 00 00 03
                        // 01 loses both its 3s and gives 00 00 00 00 01.
                        zeros = 0;
                        continue;
                    }
                    zeros = unit[i] == 0 ? zeros + 1 : 0;
                    payload.push_back(unit[i]);
                }
                return payload;
            }

            void SkipProfileTierLevel(Bits& bits, unsigned subLayers)
            {
                bits.Skip(88 + 8);  // the general profile and level
                // The flags of all sub-layers come before the data of the first, so they must be
                // kept until the second loop. The caller admits at most 6 sub-layers, which fits
                // the arrays.
                std::array<bool, MaxSubLayers> profile{}, level{};
                for (unsigned i = 0; i < subLayers; ++i)
                {
                    profile[i] = bits.Flag();
                    level[i] = bits.Flag();
                }
                // The flag pairs are padded to eight pairs once there is any sub-layer: two
                // sub-layers use 4 bits, and 12 more are skipped.
                if (subLayers > 0)
                    bits.Skip(2 * (8 - subLayers));
                for (unsigned i = 0; i < subLayers; ++i)
                {
                    if (profile[i])
                        bits.Skip(88);
                    if (level[i])
                        bits.Skip(8);
                }
            }

            void SkipScalingLists(Bits& bits)
            {
                // The largest size has only the matrices 0 and 3, hence the step of 3; the others
                // have six.
                for (unsigned sizeID = 0; sizeID < 4; ++sizeID)
                    for (unsigned matrixID = 0; matrixID < 6; matrixID += sizeID == 3 ? 3 : 1)
                    {
                        if (!bits.Flag())
                        {
                            // A list that is not coded itself holds just one code, naming what it
                            // is copied from.
                            bits.Unsigned();
                            continue;
                        }
                        // 16 coefficients for size 0 and 64 for the rest: size 2 would give 256
                        // but is capped. From size 2 on, a separate DC value precedes them.
                        const unsigned coefficients = std::min(64u, 1u << (4 + (sizeID << 1)));
                        if (sizeID > 1)
                            bits.SkipSigned();
                        for (unsigned i = 0; i < coefficients; ++i)
                            bits.SkipSigned();
                    }
            }

            // The short-term sets, each of which may be predicted from the one before it;
            // `deltas` holds each set's picture count.
            void SkipShortTermSets(Bits& bits, std::uint32_t count)
            {
                std::array<std::uint32_t, MaxShortTermSets> deltas{};
                for (std::uint32_t set = 0; set < count; ++set)
                {
                    // The first set has no predecessor, and the stream holds no prediction flag
                    // for it; the order of the test keeps that flag from being read.
                    if (set != 0 && bits.Flag())
                    {
                        bits.Flag();      // the sign
                        bits.Unsigned();  // the distance
                        // In the SPS a set is predicted from the one just before it.
                        std::uint32_t used = 0;
                        // One round more than the previous set has pictures, as that set's own
                        // picture counts too. The second flag is in the stream only when the first
                        // is 0, which the short circuit follows: after a set of 2, the bits 1, 01,
                        // 00 are three rounds and give 2 pictures.
                        for (std::uint32_t j = 0; j <= deltas[set - 1]; ++j)
                            if (bits.Flag() || bits.Flag())
                                ++used;
                        deltas[set] = used;
                        continue;
                    }
                    const std::uint32_t negative = bits.Unsigned();
                    const std::uint32_t positive = bits.Unsigned();
                    // Checked before the two are added, so the sum is at most 32 and cannot wrap.
                    if (negative > MaxPicturesEachWay || positive > MaxPicturesEachWay)
                        throw Truncated();
                    for (std::uint32_t i = 0; i < negative + positive; ++i)
                    {
                        bits.Unsigned();
                        bits.Flag();
                    }
                    deltas[set] = negative + positive;
                }
            }

            // The fields from the set's id to the VUI's flag; returns that flag.
            bool SkipToVUI(Bits& bits, unsigned subLayers)
            {
                bits.Unsigned();  // the set's id
                const std::uint32_t chroma = bits.Unsigned();
                if (chroma > 3)
                    throw Truncated();
                if (chroma == 3)
                    bits.Flag();
                bits.Unsigned();  // width
                bits.Unsigned();  // height
                if (bits.Flag())
                    for (int i = 0; i < 4; ++i)
                        bits.Unsigned();  // the conformance window
                bits.Unsigned();  // luma depth
                bits.Unsigned();  // chroma depth
                // Kept because each long-term picture below is stored with this many bits.
                const std::uint32_t pocBits = bits.Unsigned() + 4;
                if (pocBits > 16)
                    throw Truncated();
                const bool eachSubLayer = bits.Flag();
                // With the flag clear there is one triple of codes, for the highest sub-layer;
                // with it set there is one for each. For subLayers = 2 that is 3 or 9 codes.
                for (unsigned i = eachSubLayer ? 0 : subLayers; i <= subLayers; ++i)
                    for (int j = 0; j < 3; ++j)
                        bits.Unsigned();
                for (int i = 0; i < 6; ++i)
                    bits.Unsigned();  // block sizes and transform depths
                // The second flag exists only if the first is set; lists that are enabled but not
                // sent take no further bits.
                if (bits.Flag() && bits.Flag())
                    SkipScalingLists(bits);
                bits.Flag();  // asymmetric partitions
                bits.Flag();  // sample adaptive offset
                if (bits.Flag())
                {
                    bits.Read(8);  // PCM depths
                    bits.Unsigned();
                    bits.Unsigned();
                    bits.Flag();
                }
                const std::uint32_t shortTermSets = bits.Unsigned();
                if (shortTermSets > MaxShortTermSets)
                    throw Truncated();
                SkipShortTermSets(bits, shortTermSets);
                if (bits.Flag())
                {
                    const std::uint32_t longTerm = bits.Unsigned();
                    if (longTerm > MaxLongTermPictures)
                        throw Truncated();
                    // The picture's order count and one flag: a coded value of 4 gives pocBits 8,
                    // so 9 bits go for each picture.
                    for (std::uint32_t i = 0; i < longTerm; ++i)
                        bits.Skip(pocBits + 1);
                }
                bits.Flag();  // temporal motion vectors
                bits.Flag();  // strong intra smoothing
                return bits.Flag();
            }
        }

        std::optional<VideoSignal> ReadSequenceSignal(const std::uint8_t* unit, std::size_t size)
        {
            // The unit type is the six bits after the first: a first byte of 0x42 gives 33, an
            // SPS. The size must leave at least one byte after the header.
            if (unit == nullptr || size < 3 || ((unit[0] >> 1) & 0x3F) != 33)
                return std::nullopt;
            try
            {
                Bits bits(Payload(unit, size));
                bits.Read(4);
                const unsigned subLayers = bits.Read(3);
                // Must precede the profile walk, whose arrays are indexed by sub-layer.
                if (subLayers >= MaxSubLayers)
                    return std::nullopt;
                bits.Flag();
                SkipProfileTierLevel(bits, subLayers);
                if (!SkipToVUI(bits, subLayers))
                    return std::nullopt;  // no VUI
                // Only the value 255 is followed by an explicit ratio, two fields of 16 bits.
                if (bits.Flag() && bits.Read(8) == 255)
                    bits.Skip(32);  // the sample aspect ratio
                if (bits.Flag())
                    bits.Flag();  // overscan
                if (!bits.Flag())
                    return std::nullopt;  // no video signal type
                VideoSignal signal;
                signal.source = VideoSignal::Source::Stream;
                bits.Read(3);  // video format
                signal.fullRange = bits.Flag();
                // Without a colour description the three codes keep the defaults of VideoSignal,
                // and the range is still reported.
                if (bits.Flag())
                {
                    signal.primaries = bits.Read(8);
                    signal.transfer = bits.Read(8);
                    signal.matrix = bits.Read(8);
                }
                return signal;
            }
            catch (const Truncated&)
            {
                return std::nullopt;
            }
        }
    }
}
