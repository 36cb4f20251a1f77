// Joining deflate streams compressed apart: every level's streams, made continuable, inflate
// (with zlib, not the code under test) to the pieces one after the other; the walk refuses
// damaged streams without reading past them; Adler-32 checksums combine as if computed whole.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include "encoding/png/DeflateCompressor.hpp"
#include "encoding/png/DeflateJoin.hpp"

using HEIC::DeflateCompressor;
namespace DeflateJoin = HEIC::DeflateJoin;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Text-like bytes with repeats (matches of many lengths and distances), or noise.
    Bytes MakeData(std::size_t size, std::uint32_t seed, bool noise)
    {
        std::mt19937 random(seed);
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i)
        {
            if (noise)
                data[i] = static_cast<std::uint8_t>(random());
            else if (i > 300 && random() % 4 != 0)
                data[i] = data[i - 1 - random() % 300];
            else
                data[i] = static_cast<std::uint8_t>('a' + random() % 20);
        }
        return data;
    }

    // Inflates a raw deflate stream with zlib; false unless it ends exactly at the stream's end
    // with a final block.
    bool Inflate(const Bytes& stream, Bytes& out)
    {
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK)
            return false;
        out.assign(4 * 1024 * 1024, 0);
        z.next_in = const_cast<Bytef*>(stream.data());
        z.avail_in = static_cast<uInt>(stream.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&z, Z_FINISH);
        out.resize(z.total_out);
        const bool whole = result == Z_STREAM_END && z.avail_in == 0;
        inflateEnd(&z);
        return whole;
    }

    Bytes Deflate(int level, const Bytes& data)
    {
        Bytes stream;
        DeflateCompressor(level).Deflate(data.data(), data.size(), stream);
        return stream;
    }
}

TEST(DeflateJoin, StreamsOfEveryLevelJoinedInflateToTheirPiecesInOrder)
{
    // Sizes from one byte to several blocks, repetitive and incompressible (stored blocks).
    const std::vector<Bytes> pieces = {MakeData(1, 1, false),        MakeData(700, 2, false),      MakeData(300000, 3, false),
                                       MakeData(70000, 4, true),     MakeData(5, 5, true),         MakeData(200000, 6, false)};
    Bytes expected;
    for (const Bytes& piece : pieces)
        expected.insert(expected.end(), piece.begin(), piece.end());
    for (int level = 0; level <= 9; ++level)
    {
        SCOPED_TRACE("level " + std::to_string(level));
        Bytes joined;
        for (std::size_t i = 0; i < pieces.size(); ++i)
        {
            Bytes stream = Deflate(level, pieces[i]);
            if (i + 1 < pieces.size())
            {
                ASSERT_TRUE(DeflateJoin::MakeContinuable(stream));
                // Ends like a sync flush: an empty stored block.
                ASSERT_GE(stream.size(), 4u);
                EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
                // Alone it no longer ends the stream.
                Bytes alone;
                EXPECT_FALSE(Inflate(stream, alone));
            }
            joined.insert(joined.end(), stream.begin(), stream.end());
        }
        Bytes inflated;
        ASSERT_TRUE(Inflate(joined, inflated));
        EXPECT_TRUE(inflated == expected);
    }
}

TEST(DeflateJoin, FinalBlockEndsWhereTheStreamsBytesEnd)
{
    // Whatever the bit at which the last block ends, the stream's last byte holds it.
    for (std::uint32_t seed = 1; seed <= 40; ++seed)
    {
        const Bytes stream = Deflate(1 + seed % 9, MakeData(100 + seed * 37, seed, seed % 3 == 0));
        DeflateJoin::FinalBlock final;
        ASSERT_TRUE(DeflateJoin::FindFinalBlock(stream.data(), stream.size(), final)) << seed;
        EXPECT_EQ((final.endBit + 7) / 8, stream.size()) << seed;
        EXPECT_LT(final.headerBit, final.endBit);
        EXPECT_EQ(stream[final.headerBit / 8] >> (final.headerBit % 8) & 1, 1) << "the final flag is set";
    }
}

TEST(DeflateJoin, DamagedStreamsAreRefusedAndLeftAsTheyWere)
{
    const Bytes stream = Deflate(6, MakeData(50000, 9, false));
    // Cut short anywhere: the final block is never found.
    for (std::size_t length : {std::size_t(0), std::size_t(1), std::size_t(2), stream.size() / 3, stream.size() - 1})
    {
        Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
        const Bytes before = cut;
        EXPECT_FALSE(DeflateJoin::MakeContinuable(cut)) << length;
        EXPECT_EQ(cut, before);
    }
    // A reserved block type (11) in the first header.
    Bytes reserved = stream;
    reserved[0] = static_cast<std::uint8_t>(reserved[0] | 0x06);
    DeflateJoin::FinalBlock final;
    EXPECT_FALSE(DeflateJoin::FindFinalBlock(reserved.data(), reserved.size(), final));
    // A stored block whose length and complement disagree.
    const Bytes stored = {0x01, 0x05, 0x00, 0xFA, 0xFE, 1, 2, 3, 4, 5};
    EXPECT_FALSE(DeflateJoin::FindFinalBlock(stored.data(), stored.size(), final));
    // ... and one whose length runs past the bytes.
    const Bytes longStored = {0x01, 0x05, 0x00, 0xFA, 0xFF, 1, 2, 3};
    EXPECT_FALSE(DeflateJoin::FindFinalBlock(longStored.data(), longStored.size(), final));
    const Bytes goodStored = {0x01, 0x05, 0x00, 0xFA, 0xFF, 1, 2, 3, 4, 5};
    ASSERT_TRUE(DeflateJoin::FindFinalBlock(goodStored.data(), goodStored.size(), final));
    EXPECT_EQ(final.headerBit, 0u);
    EXPECT_EQ(final.endBit, 80u);
}

TEST(DeflateJoin, RandomBytesNeverReadPastTheirEnd)
{
    // Run under the sanitizers this shows every read stays inside; the answer itself is free.
    std::mt19937 random(77);
    for (int round = 0; round < 3000; ++round)
    {
        Bytes bytes(random() % 200);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        DeflateJoin::FinalBlock final;
        if (DeflateJoin::FindFinalBlock(bytes.data(), bytes.size(), final))
        {
            EXPECT_LE(final.endBit, 8 * bytes.size());
        }
    }
}

TEST(DeflateJoin, Adler32CombinesAsIfComputedWhole)
{
    // Second parts empty, short, and longer than the modulus (65521) several times over.
    const Bytes data = MakeData(400000, 11, true);
    for (std::size_t split : {std::size_t(0), std::size_t(1), std::size_t(65521), std::size_t(123456), std::size_t(399999), data.size()})
    {
        const std::uint32_t whole = libdeflate_adler32(1, data.data(), data.size());
        const std::uint32_t first = libdeflate_adler32(1, data.data(), split);
        const std::uint32_t second = libdeflate_adler32(1, data.data() + split, data.size() - split);
        EXPECT_EQ(DeflateJoin::Adler32Combine(first, second, data.size() - split), whole) << split;
    }
    // All bytes 0xFF, where the sums wrap most often.
    const Bytes ones(200000, 0xFF);
    const std::uint32_t first = libdeflate_adler32(1, ones.data(), 77777);
    const std::uint32_t second = libdeflate_adler32(1, ones.data() + 77777, ones.size() - 77777);
    EXPECT_EQ(DeflateJoin::Adler32Combine(first, second, ones.size() - 77777), libdeflate_adler32(1, ones.data(), ones.size()));
}
