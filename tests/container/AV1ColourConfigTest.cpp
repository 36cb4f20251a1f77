// The colour config of an AV1 sequence header: the code points that libaom wrote, and those of
// reduced still-picture headers built bit by bit; a header that ends before or inside its
// colour config frames as before and states no colour.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "container/AV1Units.hpp"
#include "support/AV1Encoder.hpp"

using HEIC::AV1Units::ColourConfig;
using HEIC::AV1Units::Scan;
using namespace TessalumeTest;

namespace
{
    // Big-endian bits, then whole bytes padded with zeros.
    struct Bits
    {
        std::vector<bool> bits;
        Bits& Put(std::uint64_t value, unsigned count)
        {
            for (unsigned i = count; i-- > 0;)
                bits.push_back(((value >> i) & 1) != 0);
            return *this;
        }
        Bytes Done() const
        {
            Bytes bytes((bits.size() + 7) / 8, 0);
            for (std::size_t i = 0; i < bits.size(); ++i)
                if (bits[i])
                    bytes[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
            return bytes;
        }
    };

    // A sequence header OBU with its size field around `payload`.
    Bytes SequenceHeaderOBU(const Bytes& payload)
    {
        Bytes obu(payload.size() + 2);
        obu[0] = static_cast<std::uint8_t>(1 << 3 | 0x02);
        obu[1] = static_cast<std::uint8_t>(payload.size());
        std::copy(payload.begin(), payload.end(), obu.begin() + 2);
        return obu;
    }

    // A reduced still-picture header of a 64x48 frame, profile `profile`, cut after
    // `keepBits` bits of its colour config (all of it by default).
    Bytes ReducedHeader(unsigned profile, bool monochrome, std::optional<std::array<unsigned, 3>> description, bool fullRange,
                        std::size_t keepBits = SIZE_MAX)
    {
        Bits bits;
        bits.Put(profile, 3).Put(1, 1).Put(1, 1).Put(8, 5);  // still, reduced, level
        bits.Put(15, 4).Put(15, 4).Put(63, 16).Put(47, 16);   // frame size in 16 bits each
        bits.Put(0, 3);                                        // superblocks, filter intra, edge filter
        bits.Put(0, 3);                                        // superres, cdef, restoration
        const std::size_t colourStart = bits.bits.size();
        bits.Put(1, 1);  // high bit depth
        if (profile == 2)
            bits.Put(0, 1);
        if (profile != 1)
            bits.Put(monochrome, 1);
        bits.Put(description.has_value(), 1);
        if (description)
            bits.Put((*description)[0], 8).Put((*description)[1], 8).Put((*description)[2], 8);
        const bool srgb = description && (*description)[0] == 1 && (*description)[1] == 13 && (*description)[2] == 0 && !monochrome;
        if (!srgb)
            bits.Put(fullRange, 1);
        if (keepBits != SIZE_MAX)
            bits.bits.resize(colourStart + keepBits);
        return SequenceHeaderOBU(bits.Done());
    }

    std::optional<ColourConfig> ColourOf(const Bytes& obus)
    {
        const auto facts = Scan(obus, 1);
        EXPECT_TRUE(facts.has_value());
        return facts ? facts->colour : std::nullopt;
    }
}

TEST(AV1ColourConfig, ReadsTheCodePointsOfFullAndReducedHeaders)
{
    struct Case
    {
        const char* name;
        Bytes obus;
        std::optional<ColourConfig> expected;  // none: no colour config
    };
    const auto colour = [](unsigned p, unsigned t, unsigned m, bool full, bool described = true) { return ColourConfig{p, t, m, full, described}; };
    std::vector<Case> cases;
    for (const auto& [name, transfer, full] : {std::tuple<const char*, int, bool>{"libaom PQ 10-bit", 16, true}, {"libaom HLG 10-bit, limited", 18, false}})
    {
        AV1EncodeOptions options;
        options.primaries = 9, options.transfer = transfer, options.matrix = 9, options.fullRange = full;
        const EncodedAV1 picture = EncodeAV1(MakeTestPattern(32, 16, PixelFormat::YUV420P10LE, 1), options);
        cases.push_back({name, picture.sequenceHeader, colour(9, transfer, 9, full)});
    }
    cases.push_back({"libaom without a description", EncodeAV1TestPattern(32, 16).sequenceHeader, colour(2, 2, 2, true, false)});
    cases.push_back({"reduced PQ", ReducedHeader(0, false, std::array<unsigned, 3>{9, 16, 9}, true), colour(9, 16, 9, true)});
    cases.push_back({"reduced 4:4:4 profile 1 HLG, limited", ReducedHeader(1, false, std::array<unsigned, 3>{9, 18, 9}, false), colour(9, 18, 9, false)});
    cases.push_back({"reduced profile 2 monochrome", ReducedHeader(2, true, std::array<unsigned, 3>{1, 1, 1}, true), colour(1, 1, 1, true)});
    cases.push_back({"reduced sRGB identity: full range unsaid", ReducedHeader(1, false, std::array<unsigned, 3>{1, 13, 0}, false), colour(1, 13, 0, true)});
    cases.push_back({"reduced, no description", ReducedHeader(0, false, std::nullopt, false), colour(2, 2, 2, false, false)});
    cases.push_back({"ends before its colour config", ReducedHeader(0, false, std::array<unsigned, 3>{9, 16, 9}, true, 0), std::nullopt});
    cases.push_back({"ends inside its transfer", ReducedHeader(0, false, std::array<unsigned, 3>{9, 16, 9}, true, 14), std::nullopt});
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::optional<ColourConfig> read = ColourOf(test.obus);
        ASSERT_EQ(read.has_value(), test.expected.has_value());
        if (!read)
            continue;
        EXPECT_EQ(read->described, test.expected->described);
        EXPECT_EQ(read->primaries, test.expected->primaries);
        EXPECT_EQ(read->transfer, test.expected->transfer);
        EXPECT_EQ(read->matrix, test.expected->matrix);
        EXPECT_EQ(read->fullRange, test.expected->fullRange);
    }
}
