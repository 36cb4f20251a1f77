// Files converted at once as memory allows: each waits until its estimated peak fits beside
// those under way, one larger than the whole budget runs alone, and the estimate comes from
// the sizes a file declares, before anything is decoded.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "MemoryBudget.hpp"
#include "conversion/Fixtures.hpp"
#include "conversion/ScratchDirectory.hpp"

using namespace TessalumeTest;
using Tool::MemoryBudget;
using Tool::MemoryShare;

TEST(MemoryBudget, AFileWaitsUntilItFits)
{
    MemoryBudget budget(100);
    std::atomic<int> stage{0};
    std::thread second;
    {
        const MemoryShare first(&budget, 60);
        second = std::thread([&] {
            const MemoryShare share(&budget, 60);
            stage = 2;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(stage.load(), 0);  // 60 + 60 do not fit in 100
        stage = 1;
    }
    second.join();
    EXPECT_EQ(stage.load(), 2);

    // Shares that fit together are taken at once; one above the whole budget alone.
    {
        const MemoryShare a(&budget, 40), b(&budget, 50);
    }
    {
        const MemoryShare huge(&budget, 1000);
    }
    // No budget, no waiting.
    MemoryBudget unbounded(0);
    const MemoryShare x(&unbounded, 1ull << 40), y(&unbounded, 1ull << 40);
    const MemoryShare none(nullptr, 5);
}

TEST(MemoryBudget, EstimatesThePeakFromTheDeclaredSize)
{
    ScratchDirectory scratch;
    ImageFixture fixture = GridImage(256, 128, 64, 64);
    AddThumbnail(fixture, 32, 16);
    fixture.writer.Write(scratch / "photo.heic");
    using Format = HEIC::Converter::OutputFormat;
    // The library's estimate under the converter's settings, the one that its memory bound
    // refuses by: at least the canvas, the PNG's above the JPEG's, the thumbnail's below.
    HEIC::Converter converter;
    converter.SetDecodingThreads(2);
    const std::uint64_t jpeg = MemoryBudget::EstimatePeak(converter, scratch / "photo.heic", Format::JPEG, false);
    EXPECT_EQ(jpeg, converter.EstimateMemory(HEIC::Path(scratch / "photo.heic"), Format::JPEG));
    EXPECT_GE(jpeg, 256u * 128u * 3u);
    EXPECT_GT(MemoryBudget::EstimatePeak(converter, scratch / "photo.heic", Format::PNG, false), jpeg);
    EXPECT_LT(MemoryBudget::EstimatePeak(converter, scratch / "photo.heic", Format::JPEG, true), jpeg);
    // A file that cannot be read fails at once when converted, and costs nothing.
    EXPECT_EQ(MemoryBudget::EstimatePeak(converter, scratch / "missing.heic", Format::JPEG, false), 0u);
    EXPECT_GT(MemoryBudget::Available(), 0u);
}

// One file's bound: --max-memory where given, else the share of what is available; none under
// --strict (the library's defaults have none) or when nothing could be read.
TEST(MemoryBudget, EachFileIsBoundedByTheShareUnlessStrictOrToldOtherwise)
{
    const std::uint64_t none = HEIC::LimitSettings().maxConversionMemory;
    struct Case
    {
        std::uint64_t available, maxMemory;
        bool strict;
        std::uint64_t bound;
    };
    const Case cases[] = {
        {8ull << 30, 0, false, 6ull << 30},
        {8ull << 30, 1ull << 30, false, 1ull << 30},
        {8ull << 30, 16ull << 30, false, 16ull << 30},
        {8ull << 30, 0, true, none},
        {8ull << 30, 1ull << 30, true, 1ull << 30},
        {0, 0, false, none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemoryBudget::ConversionBound(c.available, 0.75, c.maxMemory, c.strict), c.bound)
            << c.available << " available, --max-memory " << c.maxMemory << (c.strict ? ", --strict" : "");
}
