/*
 * Checks the reading contract of BinaryStream over bytes held in memory. Fixed-width reads, the
 * vector-returning Read and Skip are all or nothing: they throw when too little remains and leave
 * the position where it was. The copying Read instead gives what is left and returns the count. An
 * empty vector and a null pointer must behave alike under both rules.
 */
#include <gtest/gtest.h>

#include <ISOBMFF/ISOBMFF.hpp>

#include <typeinfo>

using ISOBMFF::BinaryStream;

TEST(BinaryStream, ReadsBigEndianFieldsInOrder)
{
    // The bytes count upwards, so a value read from a wrong offset or in the wrong byte order
    // shows at once. The four fields take 1 + 2 + 4 + 8 = 15 bytes and leave two for Read(2).
    const std::vector<std::uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                             0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11};
    BinaryStream stream(bytes);
    EXPECT_EQ(stream.GetBytesAvailable(), 17u);
    EXPECT_EQ(stream.ReadUInt8(), 0x01);
    EXPECT_EQ(stream.ReadBigEndianUInt16(), 0x0203);
    EXPECT_EQ(stream.ReadBigEndianUInt32(), 0x04050607u);
    EXPECT_EQ(stream.ReadBigEndianUInt64(), 0x08090A0B0C0D0E0Full);
    EXPECT_EQ(stream.GetPosition(), 15u);
    EXPECT_EQ(stream.Read(2), (std::vector<std::uint8_t>{0x10, 0x11}));
    EXPECT_FALSE(stream.HasBytesAvailable());
    EXPECT_EQ(stream.GetBytesAvailable(), 0u);
}

TEST(BinaryStream, ThrowsWhenAskedForMoreThanRemainsAndStaysPut)
{
    const std::vector<std::uint8_t> bytes = {0xAA, 0xBB, 0xCC};
    struct Case
    {
        const char* what;
        void (*read)(BinaryStream&);
    };
    // One of three bytes is consumed first, so two remain and every request here is too large. The
    // huge size guards the bounds check itself: added to position 1 it would wrap to 0 and look as
    // if it fitted.
    const Case cases[] = {
        {"UInt32", [](BinaryStream& s) { s.ReadBigEndianUInt32(); }},
        {"UInt64", [](BinaryStream& s) { s.ReadBigEndianUInt64(); }},
        {"Read(4)", [](BinaryStream& s) { s.Read(4); }},
        {"Skip(4)", [](BinaryStream& s) { s.Skip(4); }},
        {"Read(huge)", [](BinaryStream& s) { s.Read(static_cast<std::size_t>(-1)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BinaryStream stream(bytes);
        stream.ReadUInt8();
        try
        {
            c.read(stream);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& error)
        {
            // The catch also takes classes derived from std::runtime_error; comparing typeid rules
            // those out.
            EXPECT_EQ(typeid(error), typeid(std::runtime_error));
        }
        // A failed read must not consume anything, so the two remaining bytes can still be read as
        // one field before the stream runs dry.
        EXPECT_EQ(stream.GetPosition(), 1u);
        EXPECT_EQ(stream.ReadBigEndianUInt16(), 0xBBCC);
        EXPECT_THROW(stream.ReadUInt8(), std::runtime_error);
        EXPECT_THROW(stream.ReadBigEndianUInt16(), std::runtime_error);
    }
}

TEST(BinaryStream, CopyingReadTakesWhatRemains)
{
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    BinaryStream stream(bytes);
    std::uint8_t out[8] = {};
    EXPECT_EQ(stream.Read(out, 2), 2u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    // Asks for 8 with 3 left: the return value is 3, and out[3] keeps its zero because nothing
    // past the copied bytes is written.
    EXPECT_EQ(stream.Read(out, 8), 3u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(stream.Read(out, 8), 0u);
    EXPECT_EQ(stream.GetPosition(), 5u);
}

TEST(BinaryStream, EmptyAndNullInputsHaveNothingToRead)
{
    const std::vector<std::uint8_t> empty;
    BinaryStream fromVector(empty);
    // The claimed length of 10 must be ignored for a null pointer, otherwise the first read would
    // dereference it.
    BinaryStream fromNull(nullptr, 10);
    for (BinaryStream* stream : {&fromVector, &fromNull})
    {
        EXPECT_FALSE(stream->HasBytesAvailable());
        EXPECT_TRUE(stream->Read(0).empty());
        EXPECT_THROW(stream->ReadUInt8(), std::runtime_error);
        // A marker value: a read that returns 0 must leave the caller's buffer untouched.
        std::uint8_t byte = 7;
        EXPECT_EQ(stream->Read(&byte, 1), 0u);
        EXPECT_EQ(byte, 7);
    }
}
