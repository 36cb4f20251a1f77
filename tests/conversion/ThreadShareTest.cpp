// Conversions that take their decoding threads from a ThreadShare: with nothing spare a
// conversion decodes on its calling thread alone; threads given to the share while it runs
// join it between tiles, up to its thread count; every thread taken is given back at the end;
// and the file is the same as without a share; so in the strict pipeline and in the wide
// stage. The threads at work are seen through the stop check, which each of them asks before
// each tile.
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/ThreadShare.hpp"
#include "Fixtures.hpp"
#include "support/HEICWriter.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using HEIC::Path;
using namespace TessalumeTest;

TEST(ThreadShare, ConversionsTakeSpareThreadsAsTheyComeAndGiveThemBack)
{
    ScratchDirectory scratch;
    ImageFixture fixture = GridImage(512, 384, 32, 32);
    fixture.writer.Write(scratch / "a.heic");
    // The wide stage's: 10-bit tiles, each its own item.
    PhoneLayoutOptions deep;
    deep.width = 512;
    deep.height = 384;
    deep.tileWidth = deep.tileHeight = 64;
    deep.thumbnail = deep.exif = false;
    deep.format = PixelFormat::YUV420P10LE;
    MakePhoneLayout(deep).writer.Write(scratch / "deep.heic");
    struct Input
    {
        const char* name;
        const char* file;
        bool wide;
    };
    for (const Input& input : {Input{"strict pipeline", "a.heic", false}, Input{"wide stage", "deep.heic", true}})
    {
        SCOPED_TRACE(input.name);
        // libpng's PNG: no band of the writer asks the check, only the tiles' threads.
        const auto convert = [&](const HEIC::ThreadShare* share, unsigned int giveAtFirstTile, const std::string& output) {
            Converter converter;
            converter.SetDecodingThreads(4);
            converter.SetWideMode(input.wide);
            if (share != nullptr)
                converter.SetThreadShare(*share);
            std::mutex mutex;
            std::set<std::thread::id> threads;
            converter.SetStopCheck([&] {
                std::lock_guard<std::mutex> lock(mutex);
                if (threads.empty() && share != nullptr)
                    HEIC::ThreadShare(*share).Give(giveAtFirstTile);
                threads.insert(std::this_thread::get_id());
            });
            converter.Convert(Path(scratch / input.file), Path(scratch / output), Converter::OutputFormat::PNG, 90, false);
            return threads.size();
        };
        EXPECT_EQ(convert(nullptr, 0, "plain.png"), 4u);
        const auto plain = ReadFileBytes(scratch / "plain.png");

        struct Case
        {
            const char* name;
            unsigned int spare, givenWhileRunning;
            std::size_t fewest, most;
        };
        const Case cases[] = {
            {"nothing spare: the calling thread alone", 0, 0, 1, 1},
            {"three given at the first tile: they join", 0, 3, 2, 4},
            {"more spare than wanted: four at most", 8, 0, 2, 4},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const HEIC::ThreadShare share(c.spare);
            const std::size_t threads = convert(&share, c.givenWhileRunning, "shared.png");
            EXPECT_GE(threads, c.fewest);
            EXPECT_LE(threads, c.most);
            EXPECT_EQ(share.Spare(), c.spare + c.givenWhileRunning);
            EXPECT_EQ(ReadFileBytes(scratch / "shared.png"), plain);
        }
    }
}
