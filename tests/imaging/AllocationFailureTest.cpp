// Failed allocations: the standard exception must come out, nothing may change or leak.
// This test program replaces the global operator new so that, on request, one thread's
// allocations of at least a given size fail.
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/BitmapImage.hpp"
#include "Tessalume/JPEGEncoder.hpp"
#include "Tessalume/PNGEncoder.hpp"
#include "imaging/ImagingTestHelpers.hpp"

// ThreadSanitizer's runtime brings its own operator new, which cannot be replaced.
#if defined(__SANITIZE_THREAD__)
#define TESSALUME_REPLACES_OPERATOR_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSALUME_REPLACES_OPERATOR_NEW 0
#endif
#endif
#ifndef TESSALUME_REPLACES_OPERATOR_NEW
#define TESSALUME_REPLACES_OPERATOR_NEW 1
#endif

namespace
{
    thread_local std::size_t failAllocationsFrom = 0;  // 0: never fail

    // Makes this thread's allocations of at least `bytes` fail while it lives.
    class FailingAllocations
    {
    public:
        explicit FailingAllocations(std::size_t bytes) { failAllocationsFrom = bytes; }
        ~FailingAllocations() { failAllocationsFrom = 0; }
        FailingAllocations(const FailingAllocations&) = delete;
        FailingAllocations& operator=(const FailingAllocations&) = delete;
    };

    std::vector<std::uint8_t> RandomPixels(HEIC::ImageSize size)
    {
        std::mt19937 generator(7);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(3 * size.width * size.height));
        for (auto& byte : pixels)
        {
            byte = static_cast<std::uint8_t>(generator());
        }
        return pixels;
    }
}

#if TESSALUME_REPLACES_OPERATOR_NEW
void* operator new(std::size_t size)
{
    if (failAllocationsFrom != 0 && size >= failAllocationsFrom)
    {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size != 0 ? size : 1))
    {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
#endif

class AllocationFailure : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!TESSALUME_REPLACES_OPERATOR_NEW)
        {
            GTEST_SKIP() << "operator new cannot be replaced in this build";
        }
    }
};

TEST_F(AllocationFailure, RotationKeepsTheOldPixelsAndSize)
{
    const HEIC::ImageSize size{40, 24};
    HEIC::BitmapImage bitmap(size);
    bitmap.WriteTiles({HEIC::Tile{size, ImagingTest::NumberedPixels(size, 1)}});
    const std::vector<std::uint8_t> before = bitmap.GetData();
    void (HEIC::BitmapImage::*rotations[])() = {&HEIC::BitmapImage::Rotate90DegreesCW, &HEIC::BitmapImage::Rotate180DegreesCW,
                                               &HEIC::BitmapImage::Rotate270DegreesCW, &HEIC::BitmapImage::Rotate90DegreesCCW};
    for (auto rotate : rotations)
    {
        {
            FailingAllocations failing(before.size());
            EXPECT_THROW((bitmap.*rotate)(), std::bad_alloc);
        }
        EXPECT_EQ(bitmap.GetDimensions(), size);
        EXPECT_TRUE(bitmap.GetData() == before);
    }
}

TEST_F(AllocationFailure, CanvasAllocationFailurePropagates)
{
    FailingAllocations failing(1000);
    EXPECT_THROW(HEIC::BitmapImage(HEIC::ImageSize{100, 100}), std::bad_alloc);
}

TEST_F(AllocationFailure, JPEGCopyIntoTheOutputPropagates)
{
    // libjpeg's own buffer is malloc'ed; only the copy into `out` goes through operator new.
    const HEIC::ImageSize size{64, 64};
    std::vector<std::uint8_t> pixels = RandomPixels(size);
    std::vector<std::uint8_t> out{1, 2};
    {
        FailingAllocations failing(1000);
        EXPECT_THROW(HEIC::JPEGEncoder().EncodeRGB(std::move(pixels), size, out), std::bad_alloc);
    }
    EXPECT_TRUE(out.empty());
}

TEST_F(AllocationFailure, PNGCollectingVectorGrowthPropagates)
{
    // Random pixels do not deflate, so the file outgrows the vector's first reservation (half
    // the pixel bytes) inside libpng's write callback.
    const HEIC::ImageSize size{200, 200};
    std::vector<std::uint8_t> pixels = RandomPixels(size);
    const std::size_t firstReservation = pixels.size() / 2;
    std::vector<std::uint8_t> out{1, 2};
    {
        FailingAllocations failing(firstReservation + 1);
        EXPECT_THROW(HEIC::PNGEncoder().Encode(std::move(pixels), size, out), std::bad_alloc);
    }
    EXPECT_TRUE(out.empty());

    // The same encoding without the failure works.
    std::vector<std::uint8_t> again;
    HEIC::PNGEncoder().Encode(RandomPixels(size), size, again);
    EXPECT_GT(again.size(), firstReservation);
}
