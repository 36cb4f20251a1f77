// The image grid and image overlay records of derived image items, in both field widths.
#include <gtest/gtest.h>

#include "ByteBuilder.hpp"

using namespace BoxmoorTest;
using namespace ISOBMFF;

// Each case is written as bytes and parsed back. The sizes take four bytes when bit 0 of the flags
// is set and two otherwise, so the record is 12 or 8 bytes long.
TEST(ImageGrid, SixteenAndThirtyTwoBitOutputSizes)
{
    struct Case
    {
        std::uint8_t flags;
        // One less than the count is stored, so a byte covers 1 to 256 rows: 0 must read back as 1
        // and 255 as 256.
        std::uint8_t rowsMinusOne;
        std::uint8_t columnsMinusOne;
        std::uint32_t width;
        std::uint32_t height;
    };
    // The cases take in the largest row and column counts, the largest 16-bit width, sizes over
    // 65535 that need the wide fields, sizes of zero, and flags of 2, where a bit other than bit 0
    // is set: the sizes stay 16-bit and the flags still come back as 2.
    for (const Case c : {Case{0, 5, 7, 4032, 3024}, Case{1, 0, 0, 100000, 70000}, Case{0, 255, 255, 65535, 1},
                         Case{1, 1, 2, 0, 0}, Case{2, 1, 1, 64, 64}})
    {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " " << c.width << "x" << c.height);
        const bool wide = c.flags & 1;
        Bytes data;
        data.U8(0).U8(c.flags).U8(c.rowsMinusOne).U8(c.columnsMinusOne).Field(c.width, wide ? 4 : 2).Field(c.height, wide ? 4 : 2);
        const ImageGrid grid = ImageGrid::Parse(data.data);
        EXPECT_EQ(grid.GetVersion(), 0);
        EXPECT_EQ(grid.GetFlags(), c.flags);
        // The sum is an unsigned int, so 255 gives 256 and does not wrap to 0 as it would in a
        // byte.
        EXPECT_EQ(grid.GetRows(), c.rowsMinusOne + 1u);
        EXPECT_EQ(grid.GetColumns(), c.columnsMinusOne + 1u);
        EXPECT_EQ(grid.GetOutputWidth(), c.width);
        EXPECT_EQ(grid.GetOutputHeight(), c.height);
    }
    // Bytes after the record are ignored.
    EXPECT_EQ(ImageGrid::Parse(Bytes().U8(0).U8(0).U8(1).U8(1).U16(8).U16(9).U32(0xDEADBEEF).data).GetOutputHeight(), 9u);
}

// With flag 1 the two 16-bit sizes are consumed together as one 32-bit width. That moves the
// position from 4 to 8 and leaves nothing for the height.
TEST(ImageGrid, MalformedRecordsAreRejected)
{
    const auto error = [](const Bytes& data) { return ErrorOf([&] { ImageGrid::Parse(data.data); }); };
    EXPECT_EQ(error(Bytes()), "Malformed image grid: Cannot read 1 bytes at position 0: only 0 remain");
    // The rest is a complete 16-bit record, so the version is the one thing that can be refused.
    EXPECT_EQ(error(Bytes().U8(1).U8(0).U8(0).U8(0).U16(1).U16(1)), "Malformed image grid: version 1 is not supported");
    // Four header bytes and a two-byte width put the height at position 6, where one byte is left.
    EXPECT_EQ(error(Bytes().U8(0).U8(0).U8(0).U8(0).U16(1).U8(1)),
              "Malformed image grid: Cannot read 2 bytes at position 6: only 1 remain");
    // Flag 1 asks for 32-bit sizes that a 16-bit record does not hold.
    EXPECT_EQ(error(Bytes().U8(0).U8(1).U8(0).U8(0).U16(1).U16(1)),
              "Malformed image grid: Cannot read 4 bytes at position 8: only 0 remain");
}

TEST(ImageOverlay, FillColourSizeAndSignedOffsetsInBothWidths)
{
    for (const bool wide : {false, true})
    {
        SCOPED_TRACE(wide);
        const std::size_t field = wide ? 4 : 2;
        // The bits of -1 in the width of the field. The 16-bit 0xFFFF has to be sign-extended, or
        // it would come back as 65535.
        const std::uint32_t minusOne = wide ? 0xFFFFFFFFu : 0xFFFF;
        const std::uint32_t mostNegative = wide ? 0x80000000u : 0x8000;
        Bytes data;
        // The four fill values stay 16-bit in both widths; the flag widens just the sizes and
        // offsets after them.
        data.U8(0).U8(wide ? 1 : 0).U16(0xFFFF).U16(0x8000).U16(1).U16(0x1234);
        data.Field(wide ? 70000 : 640, field).Field(480, field);
        data.Field(0, field).Field(0, field);
        data.Field(minusOne, field).Field(100, field);
        data.Field(mostNegative, field).Field(wide ? 0x7FFFFFFF : 0x7FFF, field);
        // The record holds no count of its layers, so the caller passes it: here 3, for the three
        // pairs written above.
        const ImageOverlay overlay = ImageOverlay::Parse(data.data, 3);
        EXPECT_EQ(overlay.GetVersion(), 0);
        EXPECT_EQ(overlay.GetFlags(), wide ? 1 : 0);
        EXPECT_EQ(overlay.GetFillColour(), (std::array<std::uint16_t, 4>{0xFFFF, 0x8000, 1, 0x1234}));
        EXPECT_EQ(overlay.GetOutputWidth(), wide ? 70000u : 640u);
        EXPECT_EQ(overlay.GetOutputHeight(), 480u);
        const auto& offsets = overlay.GetOffsets();
        // An assertion that ends the test, because the lines below index up to offsets[2].
        ASSERT_EQ(offsets.size(), 3u);
        EXPECT_EQ(offsets[0].horizontal, 0);
        EXPECT_EQ(offsets[0].vertical, 0);
        EXPECT_EQ(offsets[1].horizontal, -1);
        EXPECT_EQ(offsets[1].vertical, 100);
        EXPECT_EQ(offsets[2].horizontal, wide ? INT32_MIN : -32768);
        EXPECT_EQ(offsets[2].vertical, wide ? INT32_MAX : 32767);

        // Fewer layers than the record holds: the first ones, the rest ignored.
        EXPECT_EQ(ImageOverlay::Parse(data.data, 1).GetOffsets().size(), 1u);
        EXPECT_TRUE(ImageOverlay::Parse(data.data, 0).GetOffsets().empty());
    }
}

TEST(ImageOverlay, MalformedRecordsAreRejectedBeforeAllocating)
{
    const auto error = [](const Bytes& data, std::size_t layers) {
        return ErrorOf([&] { ImageOverlay::Parse(data.data, layers); });
    };
    // A complete narrow record without offsets, 14 bytes: version, flags, four fill values and two
    // sizes.
    const Bytes head = Bytes().U8(0).U8(0).U16(0).U16(0).U16(0).U16(0).U16(64).U16(64);
    EXPECT_EQ(error(Bytes(), 0), "Malformed image overlay: Cannot read 1 bytes at position 0: only 0 remain");
    // Two bytes are enough for this error: the version is judged before the missing fill values
    // are read.
    EXPECT_EQ(error(Bytes().U8(1).U8(0), 0), "Malformed image overlay: version 1 is not supported");
    // Version, flags and two of the four fill values end at position 6, so the third one fails.
    EXPECT_EQ(error(Bytes().U8(0).U8(0).U16(0).U16(0), 0),
              "Malformed image overlay: Cannot read 2 bytes at position 6: only 0 remain");
    // Two layers of two 16-bit offsets need 8 bytes, and three values give 6. The copy keeps head
    // as it is for the check below.
    EXPECT_EQ(error(Bytes(head).U16(1).U16(2).U16(3), 2),
              "Malformed image overlay: 2 layers need 8 bytes of offsets, but only 6 remain");
    // A count no data could hold fails on the bytes, not on an allocation.
    EXPECT_EQ(error(head, SIZE_MAX / 2), "Malformed image overlay: " + std::to_string(SIZE_MAX / 2) +
                                             " layers need " + std::to_string((SIZE_MAX / 2) * 4) +
                                             " bytes of offsets, but only 0 remain");
}
