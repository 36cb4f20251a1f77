// The depth representation SEI reader: the values as written, messages it must step over,
// and every way a message can run short or lie about its size.
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "container/DepthRepresentation.hpp"
#include "support/AuxiliaryFixtures.hpp"

using HEIC::Container::FindDepthRepresentation;
using HEIC::Container::ParseDepthRepresentationSEI;
using TessalumeTest::Bytes;
using TessalumeTest::DepthRepresentationSEI;
using TessalumeTest::DepthSEISpec;

namespace
{
    std::optional<HEIC::DepthRepresentation> Parse(const Bytes& unit) { return ParseDepthRepresentationSEI(unit.data(), unit.size()); }

    // Puts a big-endian length of lengthSize bytes before each unit: a 3-byte unit with lengthSize
    // 2 becomes 0, 3 and its bytes. Higher bits are cut off, so with a size of 1 units must stay
    // below 256 bytes.
    Bytes Framed(const std::vector<Bytes>& units, unsigned lengthSize)
    {
        Bytes data;
        for (const Bytes& unit : units)
        {
            for (unsigned i = lengthSize; i-- > 0;)
                data.push_back(static_cast<std::uint8_t>(unit.size() >> (8 * i)));
            data.insert(data.end(), unit.begin(), unit.end());
        }
        return data;
    }
}

TEST(DepthRepresentation, ReadsTheValuesAsWritten)
{
    struct Case
    {
        DepthSEISpec spec;
        const char* text;
    };
    // The numbers are exact in binary (0.001953125 is 2 to the power -9), so plain equality works.
    // The text leaves out absent values, but a maximum of 0 is present and must show. The
    // reference view appears only beside a minimum or maximum.
    const Case cases[] = {
        {{2, 0.5, 4.25, std::nullopt, std::nullopt, 0}, "uniform depth; near 0.5; far 4.25"},
        {{1, std::nullopt, std::nullopt, -2.0, 96.0, 3}, "uniform disparity; min -2; max 96; reference view 3"},
        {{0, 0.001953125, 1024.0, std::nullopt, std::nullopt, 0}, "uniform inverse depth; near 0.001953125; far 1024"},
        {{3, std::nullopt, std::nullopt, std::nullopt, 0.0, 0}, "non-uniform disparity; max 0; reference view 0"},
        {{0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0}, "uniform inverse depth"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto depth = Parse(DepthRepresentationSEI(c.spec));
        // Has to stop the test on failure, since the lines below dereference the result.
        ASSERT_TRUE(depth);
        EXPECT_EQ(depth->type, c.spec.type);
        EXPECT_EQ(depth->nearest, c.spec.nearest);
        EXPECT_EQ(depth->farthest, c.spec.farthest);
        EXPECT_EQ(depth->minimum, c.spec.minimum);
        EXPECT_EQ(depth->maximum, c.spec.maximum);
        EXPECT_EQ(depth->Describe(), c.text);
    }
}

TEST(DepthRepresentation, StepsOverOtherMessagesAndUnitsAndRefusesWhatRunsShort)
{
    const Bytes unit = DepthRepresentationSEI(DepthSEISpec{2, 0.5, 4.25, std::nullopt, std::nullopt, 0});
    // Another message (type 5, 3 bytes) before it, and a type written with a 0xFF run.
    Bytes behind = {unit[0], unit[1], 5, 3, 1, 2, 3};
    // The original two-byte NAL header is already in front, so only what follows it is appended.
    behind.insert(behind.end(), unit.begin() + 2, unit.end());
    EXPECT_TRUE(Parse(behind));
    // The last byte, 177, is the wanted type when it stands alone; a reader that forgot to add the
    // 255 would accept this message.
    EXPECT_FALSE(Parse({unit[0], unit[1], 0xFF, 177, 1, 0, 0x80}));  // type 255 + 177: another message

    struct Case
    {
        const char* what;
        Bytes unit;
    };
    Bytes suffix = unit;
    // The NAL unit type sits above the lowest bit of the first byte. Type 40 is a suffix SEI and
    // is read like a prefix one; type 1, below, is a slice and is refused.
    suffix[0] = 40 << 1;
    Bytes slice = unit;
    slice[0] = 1 << 1;
    Bytes longer = unit;
    longer[3] = 200;  // a payload size past the end
    // The last row has more than 32 zero bits before its first 1, even after the leading flags, so
    // no valid code can come out of it.
    const std::vector<Case> refused = {
        {"empty", {}},
        {"a header only", {unit[0], unit[1]}},
        {"no SEI unit", slice},
        {"cut in its payload", Bytes(unit.begin(), unit.begin() + 6)},
        {"a size past the end", longer},
        {"a 0xFF run to the end", {unit[0], unit[1], 0xFF, 0xFF, 0xFF}},
        {"Exp-Golomb of too many zeros", {unit[0], unit[1], 177, 6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
    };
    EXPECT_TRUE(Parse(suffix));
    for (const Case& c : refused)
        EXPECT_FALSE(Parse(c.unit)) << c.what;
    // A null pointer gives no result even with a size of 12 beside it.
    EXPECT_FALSE(ParseDepthRepresentationSEI(nullptr, 12));

    // Framed NAL units, the message in the second; a length that runs past the data ends the search.
    const Bytes other = {0x40, 0x01, 0x0C};
    for (const unsigned lengthSize : {1u, 2u, 4u})
    {
        const Bytes data = Framed({other, unit}, lengthSize);
        EXPECT_TRUE(FindDepthRepresentation(data.data(), data.size(), lengthSize)) << lengthSize;
        // One byte less makes the second unit's length overshoot by one, so the message is not
        // read from a cut unit.
        EXPECT_FALSE(FindDepthRepresentation(data.data(), data.size() - 1, lengthSize)) << lengthSize;
    }
    const Bytes data = Framed({unit}, 4);
    // A length size of 3 finds nothing, though the same data holds the message behind a 4-byte
    // length.
    EXPECT_FALSE(FindDepthRepresentation(data.data(), data.size(), 3));
}
