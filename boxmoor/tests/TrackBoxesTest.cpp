// The movie box and its tracks: the fields of each box, the tables kept as runs, and movie
// boxes that cannot be read, which leave the rest of the file as it was.
#include <gtest/gtest.h>

#include "ByteBuilder.hpp"

using namespace BoxmoorTest;

namespace
{
    std::shared_ptr<ISOBMFF::MOOV> MovieOf(const std::shared_ptr<ISOBMFF::File>& file)
    {
        return std::dynamic_pointer_cast<ISOBMFF::MOOV>(file->GetBox("moov"));
    }

    // One box inside stbl of a one-track movie, read back.
    template <typename T>
    std::shared_ptr<T> ReadInTable(const Bytes& box, const std::string& type)
    {
        const Bytes stbl = BoxOf("stbl", box);
        const Bytes trak = BoxOf("trak", BoxOf("mdia", BoxOf("minf", stbl)));
        const auto movie = MovieOf(Parse(Concat({Ftyp(), BoxOf("moov", trak)})));
        // A movie box that cannot be read does not make Parse throw; it records the reason.
        // Checking it here shows that text instead of a bare null from the cast below.
        EXPECT_TRUE(movie && movie->GetReadFailure().empty()) << (movie ? movie->GetReadFailure() : "no moov");
        const auto found = [&](const std::shared_ptr<ISOBMFF::Box>& box) { return std::dynamic_pointer_cast<ISOBMFF::Container>(box); };
        // Walks down the same chain that was built above, casting at each step because GetBox is a
        // member of the container class.
        auto level = found(movie->GetBox("trak"));
        for (const char* name : {"mdia", "minf", "stbl"})
            level = found(level->GetBox(name));
        return std::dynamic_pointer_cast<T>(level->GetBox(type));
    }
}

TEST(TrackBoxes, SampleSizesOfEveryFieldWidth)
{
    struct Case
    {
        const char* name;
        Bytes box;
        std::vector<std::uint32_t> sizes;
        std::uint32_t constant;
        std::uint32_t count;
    };
    // A constant size leaves the list empty and keeps the count as a number, so four billion
    // samples cost no memory. With 4-bit fields the high half of a byte comes first: 0x9A 0xB0
    // gives 9, 10, 11, and the last half byte is padding for the odd count.
    const Case cases[] = {
        {"stsz entries", FullBoxOf("stsz", 0, 0, Bytes().U32(0).U32(3).U32(7).U32(70000).U32(1)), {7, 70000, 1}, 0, 3},
        {"stsz constant: no entries, any count", FullBoxOf("stsz", 0, 0, Bytes().U32(512).U32(4000000000u)), {}, 512, 4000000000u},
        {"stz2 of 16 bits", FullBoxOf("stz2", 0, 0, Bytes().U24(0).U8(16).U32(2).U16(300).U16(5)), {300, 5}, 0, 2},
        {"stz2 of 8 bits", FullBoxOf("stz2", 0, 0, Bytes().U24(0).U8(8).U32(3).U8(1).U8(2).U8(255)), {1, 2, 255}, 0, 3},
        {"stz2 of 4 bits, odd count", FullBoxOf("stz2", 0, 0, Bytes().U24(0).U8(4).U32(3).U8(0x9A).U8(0xB0)), {9, 10, 11}, 0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Bytes 4 to 7 of a box are its type, so stsz and stz2 can share one case table.
        const auto sizes = ReadInTable<ISOBMFF::SampleSizes>(c.box, std::string(c.box.data.begin() + 4, c.box.data.begin() + 8));
        ASSERT_TRUE(sizes);
        EXPECT_EQ(sizes->GetEntrySizes(), c.sizes);
        EXPECT_EQ(sizes->GetConstantSize(), c.constant);
        EXPECT_EQ(sizes->GetSampleCount(), c.count);
    }
}

TEST(TrackBoxes, TablesAndHeadersReadTheirFields)
{
    const auto stsc = ReadInTable<ISOBMFF::STSC>(FullBoxOf("stsc", 0, 0, Bytes().U32(2).U32(1).U32(4).U32(1).U32(3).U32(2).U32(1)), "stsc");
    ASSERT_TRUE(stsc);
    ASSERT_EQ(stsc->GetEntries().size(), 2u);
    EXPECT_EQ(stsc->GetEntries()[1].firstChunk, 3u);
    EXPECT_EQ(stsc->GetEntries()[1].samplesPerChunk, 2u);

    // The offset needs more than 32 bits, so it would be cut if it passed through a narrower type.
    const auto co64 = ReadInTable<ISOBMFF::ChunkOffsets>(FullBoxOf("co64", 0, 0, Bytes().U32(1).U64(0x123456789ull)), "co64");
    ASSERT_TRUE(co64);
    EXPECT_EQ(co64->GetOffsets(), (std::vector<std::uint64_t>{0x123456789ull}));

    // A signed composition offset in version 1; a run of four billion samples is one run.
    const auto ctts = ReadInTable<ISOBMFF::TimeToSample>(FullBoxOf("ctts", 1, 0, Bytes().U32(2).U32(4000000000u).U32(0xFFFFFFFEu).U32(1).U32(5)), "ctts");
    ASSERT_TRUE(ctts);
    ASSERT_EQ(ctts->GetRuns().size(), 2u);
    EXPECT_EQ(ctts->GetRuns()[0].sampleCount, 4000000000u);
    // 0xFFFFFFFE read as a signed 32-bit number is -2.
    EXPECT_EQ(ctts->GetRuns()[0].value, -2);

    // The fixed part of a video sample entry, 78 bytes: width and height come after 24 of them,
    // 0x480000 is 72 as a 16.16 number, and the four 8-byte zeros fill the 32-byte compressor
    // name.
    const Bytes entry = Bytes().U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U16(1).U32(0).U32(0).U32(0).U32(0).U16(640).U16(360)
                            .U32(0x480000).U32(0x480000).U32(0).U16(1).Append(Bytes().Field(0, 8).Field(0, 8).Field(0, 8).Field(0, 8)).U16(24).U16(0xFFFF);
    const auto stsd = ReadInTable<ISOBMFF::STSD>(FullBoxOf("stsd", 0, 0, Bytes().U32(2).Append(BoxOf("hvc1", entry)).Append(BoxOf("mp4a", Bytes().U32(0)))), "stsd");
    ASSERT_TRUE(stsd);
    ASSERT_EQ(stsd->GetChildBoxes().size(), 2u);
    const auto visual = std::dynamic_pointer_cast<ISOBMFF::VisualSampleEntry>(stsd->GetChildBoxes()[0]);
    ASSERT_TRUE(visual);
    EXPECT_EQ(visual->GetWidth(), 640u);
    EXPECT_EQ(visual->GetHeight(), 360u);
    // The audio entry stays in the list, but its 4-byte body is not read as video fields, for
    // which it would be too short.
    EXPECT_FALSE(std::dynamic_pointer_cast<ISOBMFF::VisualSampleEntry>(stsd->GetChildBoxes()[1]));
}

TEST(TrackBoxes, AMovieBoxThatCannotBeReadLeavesTheFileAsItWas)
{
    const Bytes meta = Meta({FullBoxOf("pitm", 0, 0, Bytes().U16(1))});
    struct Case
    {
        const char* name;
        Bytes movie;
    };
    // The movies fail in different places: 1000000 offsets need 4000000 bytes where 4 remain, a
    // child claims 100 bytes in a body of 8, eight trak boxes are nested, and a box claims 4000
    // bytes where 12 exist.
    const Case cases[] = {
        {"a table whose count needs more bytes", BoxOf("moov", BoxOf("trak", BoxOf("mdia", BoxOf("minf", BoxOf("stbl", FullBoxOf("stco", 0, 0, Bytes().U32(1000000).U32(5)))))))},
        {"a child past its parent", BoxOf("moov", Bytes().U32(100).FourCC("trak"))},
        {"nested deeper than the bound", BoxOf("moov", BoxOf("trak", BoxOf("trak", BoxOf("trak", BoxOf("trak", BoxOf("trak", BoxOf("trak", BoxOf("trak", BoxOf("trak", {})))))))))},
        {"cut short by the end of the file", Bytes().U32(4000).FourCC("moov").U32(0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Parse must return normally here, even for the box cut short by the end of the file,
        // which in a meta box is an error.
        const auto file = Parse(Concat({Ftyp(), meta, c.movie}));
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->GetBox("meta"));
        const auto movie = MovieOf(file);
        ASSERT_TRUE(movie);
        EXPECT_FALSE(movie->GetReadFailure().empty());
        // Nothing read before the failure is kept, so a caller sees a whole movie or none.
        EXPECT_TRUE(movie->GetChildBoxes().empty());
    }
}
