// 4:2:0 planes transformed in bands on several threads give, byte for byte, the file that one
// libjpeg compressor writes of them: for sides that cut MCUs at the right and the bottom, band
// heights that do and do not divide the image, qualities, and with segments to carry. A band
// that is never ready fails the encoding without hanging, and rows told done are never read.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Error.hpp"
#include "encoding/jpeg/LibJPEGEncoder.hpp"

using namespace HEIC;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    struct Planes
    {
        ImageSize size;
        Bytes plane[3];

        ImageView View() const
        {
            ImageView view;
            view.layout = ImageLayout::Planes420();
            view.size = size;
            view.planes.format = view.layout.planes;
            view.planes.size = size;
            for (unsigned i = 0; i < 3; ++i)
                view.planes.plane[i] = {plane[i].data(), static_cast<std::ptrdiff_t>(view.planes.PlaneWidth(i))};
            return view;
        }
    };

    // Texture and noise, so that every coefficient and Huffman code is exercised.
    Planes MakePlanes(ImageSize size, std::uint32_t seed)
    {
        Planes planes{size, {}};
        std::uint32_t state = seed;
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<std::uint8_t>(state >> 24);
        };
        const std::uint64_t chromaWidth = (size.width + 1) / 2, chromaHeight = (size.height + 1) / 2;
        for (std::uint64_t y = 0; y < size.height; ++y)
            for (std::uint64_t x = 0; x < size.width; ++x)
                planes.plane[0].push_back(static_cast<std::uint8_t>((x * 7 + y * 3) % 200 + next() % 56));
        for (std::uint64_t i = 0; i < chromaWidth * chromaHeight; ++i)
        {
            planes.plane[1].push_back(next());
            planes.plane[2].push_back(static_cast<std::uint8_t>(100 + next() % 60));
        }
        return planes;
    }

    Bytes Encode(const JPEGFormat::Settings& settings, const MetadataBlocks& metadata, const Planes& planes, const RowsReady* rowsReady = nullptr,
                 const RowsDone* rowsDone = nullptr)
    {
        Bytes out;
        JPEGFormat::Settings banded = settings;
        banded.bandedFromPixels = 0;  // small pictures, many bands
        LibJPEGEncoder(banded, metadata).Encode({planes.View(), LogSink(), rowsReady, rowsDone}, out);
        return out;
    }
}

TEST(JPEGParallelBands, SameBytesAsOneCompressorForEverySideBandAndThreadCount)
{
    const ImageSize sizes[] = {{1, 17},  {15, 33},  {17, 47},  {33, 48},  {100, 49}, {8, 64},
                               {257, 65}, {64, 100}, {31, 127}, {129, 160}, {2, 257}, {300, 31}};
    for (const ImageSize size : sizes)
    {
        const Planes planes = MakePlanes(size, static_cast<std::uint32_t>(size.width * 1000 + size.height));
        for (unsigned quality : {1u, 50u, 90u, 100u})
        {
            JPEGFormat::Settings settings;
            settings.quality = quality;
            const Bytes reference = Encode(settings, MetadataBlocks(), planes);
            ASSERT_FALSE(reference.empty());
            for (unsigned threads : {3u, 4u, 9u})
                for (std::uint64_t bandRows : {16u, 32u, 48u})
                {
                    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " q" + std::to_string(quality) + " threads " +
                                 std::to_string(threads) + " bands of " + std::to_string(bandRows));
                    settings.threads = threads;
                    settings.bandRows = bandRows;
                    ASSERT_TRUE(Encode(settings, MetadataBlocks(), planes) == reference);
                    settings.threads = 1;
                }
        }
    }
}

TEST(JPEGParallelBands, SameBytesWithSegmentsOnALargeImage)
{
    JPEGFormat::Settings settings;
    settings.quality = 90;
    MetadataBlocks metadata;
    metadata.iccProfile = Bytes(70000, 7);  // two APP2 segments
    metadata.exifData = Bytes{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
    metadata.xmpPacket = Bytes(300, 'x');
    for (const ImageSize size : {ImageSize{1031, 517}, ImageSize{1024, 768}, ImageSize{513, 1023}})
    {
        const Planes planes = MakePlanes(size, 5);
        const Bytes reference = Encode(settings, metadata, planes);
        settings.threads = 6;
        EXPECT_TRUE(Encode(settings, metadata, planes) == reference) << size.width << "x" << size.height;
        settings.threads = 1;
    }
}

// Asked from several threads at once; the band whose rows are refused fails the file, whether
// it comes first, in the middle or last, and the encoding returns.
TEST(JPEGParallelBands, ABandNeverReadyFailsTheEncoding)
{
    const Planes planes = MakePlanes({200, 300}, 3);
    JPEGFormat::Settings settings;
    settings.threads = 4;
    settings.bandRows = 32;
    for (std::uint64_t refusedFrom : {1u, 32u, 150u, 300u})
    {
        SCOPED_TRACE("refused from row " + std::to_string(refusedFrom));
        std::atomic<int> asked{0};
        const RowsReady rowsReady = [&](std::uint64_t rows) {
            ++asked;
            return rows < refusedFrom;
        };
        EXPECT_THROW(Encode(settings, MetadataBlocks(), planes, &rowsReady), Error);
        EXPECT_GT(asked.load(), 0);
    }
}

// The test overwrites rows as soon as it is told that they are done (as the canvas gives their
// pages back), and the file stays the same; the counts only grow and end at the height.
TEST(JPEGParallelBands, RowsToldDoneAreNotReadAgain)
{
    JPEGFormat::Settings settings;
    settings.bandRows = 16;
    for (const ImageSize size : {ImageSize{40, 33}, ImageSize{31, 47}, ImageSize{64, 100}})
    {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Planes planes = MakePlanes(size, 11);
        settings.threads = 1;
        const Bytes reference = Encode(settings, MetadataBlocks(), planes);
        std::vector<std::uint64_t> told;
        const RowsDone rowsDone = [&](std::uint64_t rows) {
            told.push_back(rows);
            const std::size_t width = static_cast<std::size_t>(size.width), chromaWidth = (width + 1) / 2;
            std::fill_n(planes.plane[0].begin(), rows * width, std::uint8_t{0});
            std::fill_n(planes.plane[1].begin(), rows / 2 * chromaWidth, std::uint8_t{0});
            std::fill_n(planes.plane[2].begin(), rows / 2 * chromaWidth, std::uint8_t{0});
        };
        settings.threads = 5;
        EXPECT_TRUE(Encode(settings, MetadataBlocks(), planes, nullptr, &rowsDone) == reference);
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_EQ(told.back(), size.height);
    }
}
