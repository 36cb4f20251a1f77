// The 4:2:0 planes path of the JPEG encoder writes, byte for byte, the file that the row path
// writes of the same pixels in 4:4:4 with one chroma value a 2x2 block: for every size class
// (odd sides, partial MCUs, a single row or column), quality, and with segments to carry.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/JPEGEncoder.hpp"
#include "encoding/jpeg/LibJPEGEncoder.hpp"

using HEIC::ImageSize;
using HEIC::JPEGEncoder;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    struct Picture
    {
        Bytes luma, cb, cr;  // 4:2:0 planes, chroma ceil-halved
        Bytes interleaved;   // the same as 4:4:4 Y Cb Cr
    };

    // Texture and noise, so that every coefficient and Huffman code is exercised.
    Picture MakePicture(unsigned width, unsigned height, std::uint32_t seed)
    {
        Picture picture;
        const unsigned chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
        std::uint32_t state = seed;
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<std::uint8_t>(state >> 24);
        };
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                picture.luma.push_back(static_cast<std::uint8_t>((x * 7 + y * 3) % 200 + next() % 56));
        for (unsigned i = 0; i < chromaWidth * chromaHeight; ++i)
        {
            picture.cb.push_back(next());
            picture.cr.push_back(static_cast<std::uint8_t>(100 + next() % 60));
        }
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
            {
                const unsigned block = (y / 2) * chromaWidth + x / 2;
                picture.interleaved.push_back(picture.luma[y * width + x]);
                picture.interleaved.push_back(picture.cb[block]);
                picture.interleaved.push_back(picture.cr[block]);
            }
        return picture;
    }

    // The interleaved pixels as rows, and the planes.
    void EncodeBoth(const HEIC::JPEGFormat::Settings& settings, const HEIC::MetadataBlocks& metadata, const Picture& picture, const ImageSize& size,
                    Bytes& rows, Bytes& planes)
    {
        using namespace HEIC;
        const LibJPEGEncoder encoder(settings, metadata);
        encoder.Encode({ImageView::Interleaved(ImageLayout::Interleaved(ColourModel::YCbCr), size, picture.interleaved.data()), LogSink()}, rows);
        ImageView view;
        view.layout = ImageLayout::Planes420();
        view.size = size;
        view.planes.format = view.layout.planes;
        view.planes.size = size;
        const std::uint8_t* data[3] = {picture.luma.data(), picture.cb.data(), picture.cr.data()};
        for (unsigned i = 0; i < 3; ++i)
            view.planes.plane[i] = {data[i], static_cast<std::ptrdiff_t>(view.planes.PlaneWidth(i))};
        encoder.Encode({view, LogSink()}, planes);
    }
}

TEST(JPEGPlanes, SameBytesAsTheRowPathForEverySizeAndQuality)
{
    const unsigned sides[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 100, 257};
    HEIC::JPEGFormat::Settings settings;
    for (unsigned width : sides)
        for (unsigned height : sides)
        {
            const Picture picture = MakePicture(width, height, width * 1000 + height);
            const ImageSize size{width, height};
            for (unsigned quality : {0u, 1u, 25u, 50u, 75u, 90u, 95u, 100u})
            {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " q" + std::to_string(quality));
                settings.quality = quality;
                Bytes rows, planes;
                EncodeBoth(settings, HEIC::MetadataBlocks(), picture, size, rows, planes);
                ASSERT_FALSE(rows.empty());
                ASSERT_TRUE(planes == rows);
            }
        }
}

TEST(JPEGPlanes, SameBytesWithProfileAndEXIFOnALargeImage)
{
    HEIC::JPEGFormat::Settings settings;
    settings.quality = 90;
    HEIC::MetadataBlocks metadata;
    metadata.iccProfile = Bytes(70000, 7);  // two APP2 segments
    metadata.exifData = Bytes{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
    for (const ImageSize size : {ImageSize{1031, 517}, ImageSize{1024, 768}, ImageSize{513, 1023}})
    {
        const Picture picture = MakePicture(static_cast<unsigned>(size.width), static_cast<unsigned>(size.height), 5);
        Bytes rows, planes;
        EncodeBoth(settings, metadata, picture, size, rows, planes);
        EXPECT_TRUE(planes == rows) << size.width << "x" << size.height;
    }
}

// Rows told done are never read again: the test overwrites them as soon as it is told (as the
// canvas gives their pages back, which then read as zeros), and the file stays the same; the
// counts only grow and end at the height, also where padding repeats the last row. Rows are
// told done in batches of about a megabyte: a picture of several is told part-way too.
TEST(JPEGPlanes, RowsToldDoneAreNotReadAgainOnEitherPath)
{
    using namespace HEIC;
    JPEGFormat::Settings settings;
    settings.quality = 90;
    const LibJPEGEncoder encoder(settings, MetadataBlocks());
    for (const ImageSize size : {ImageSize{33, 1}, ImageSize{17, 15}, ImageSize{40, 16}, ImageSize{31, 47}, ImageSize{64, 100}, ImageSize{4100, 1500}})
        for (const bool planar : {false, true})
        {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + (planar ? " planes" : " rows"));
            Picture picture = MakePicture(static_cast<unsigned>(size.width), static_cast<unsigned>(size.height), 11);
            const auto view = [&] {
                if (!planar)
                    return ImageView::Interleaved(ImageLayout::Interleaved(ColourModel::YCbCr), size, picture.interleaved.data());
                ImageView planes;
                planes.layout = ImageLayout::Planes420();
                planes.size = size;
                planes.planes.format = planes.layout.planes;
                planes.planes.size = size;
                const std::uint8_t* data[3] = {picture.luma.data(), picture.cb.data(), picture.cr.data()};
                for (unsigned i = 0; i < 3; ++i)
                    planes.planes.plane[i] = {data[i], static_cast<std::ptrdiff_t>(planes.planes.PlaneWidth(i))};
                return planes;
            };
            Bytes plain, released;
            encoder.Encode({view(), LogSink()}, plain);

            std::vector<std::uint64_t> told;
            const RowsDone rowsDone = [&](std::uint64_t rows) {
                told.push_back(rows);
                const std::size_t width = static_cast<std::size_t>(size.width), chromaWidth = (width + 1) / 2;
                std::fill_n(picture.interleaved.begin(), rows * width * 3, std::uint8_t{0});
                std::fill_n(picture.luma.begin(), rows * width, std::uint8_t{0});
                std::fill_n(picture.cb.begin(), rows / 2 * chromaWidth, std::uint8_t{0});
                std::fill_n(picture.cr.begin(), rows / 2 * chromaWidth, std::uint8_t{0});
            };
            encoder.Encode({view(), LogSink(), nullptr, &rowsDone}, released);
            EXPECT_TRUE(released == plain);
            ASSERT_FALSE(told.empty());
            EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
            EXPECT_EQ(told.back(), size.height);
            if (size.width * size.height > 4u << 20)
            {
                EXPECT_GT(told.size(), 2u);
            }
        }
}
