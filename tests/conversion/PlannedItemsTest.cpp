// A plan holds every item that its run reads: the wide stage's items with their streams, a gain
// map's, and the picture's transforms that the map follows. A plan run after its File is gone
// and its input deleted writes the bytes that a plan run beside its open File writes.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/File.hpp"
#include "Tessalume/Path.hpp"
#include "conversion/ConversionPlan.hpp"
#include "conversion/ConversionRun.hpp"
#include "support/GainMapFixtures.hpp"
#include "support/HEICWriter.hpp"
#include "support/WideFixtures.hpp"
#include "ScratchDirectory.hpp"

using namespace TessalumeTest;
using HEIC::Converter;

namespace
{
    // Runs each case's conversion twice and compares the output bytes, to show that a plan needs
    // nothing more from its File once it is made. A case writes its own input and adjusts the
    // request that Request fills with shared defaults; Plan turns an open File into a plan, and
    // RunPlan turns the plan into bytes. The first plan runs while its File is open and gives the
    // expected bytes. The second comes from another File under the same request, and runs after
    // that File is destroyed and the input removed.
    struct Case
    {
        const char* name;
        std::function<void(const std::string& path)> write;
        Converter::OutputFormat format;
        std::function<void(HEIC::ConversionRequest&)> ask;
    };

    HEIC::ConversionRequest Request(const Case& test)
    {
        HEIC::ConversionRequest request;
        request.name = "in.heic";
        request.format = test.format;
        request.quality = 90;
        // Chooses the item from whichever File it is handed, so one request serves both Files of a
        // case.
        request.getter = [](const HEIC::File& file) { return file.GetPrimaryItemID(); };
        request.threads = 3;
        // The test opens its Files with these same options, so the File and the plan agree on the
        // wide mode.
        request.fileOptions.wideMode = true;
        request.pngCompressionLevel = 6;
        // Comes last so that a case can override any default above.
        test.ask(request);
        return request;
    }

    HEIC::ConversionPlan Plan(const HEIC::File& file, const HEIC::ConversionRequest& request)
    {
        // The vector and the sink both end with this call, so nothing in the returned plan may
        // refer to them.
        std::vector<std::string> lines;
        return HEIC::PlanConversion(file, request, HEIC::LogSink(lines));
    }

    std::vector<std::uint8_t> RunPlan(HEIC::ConversionPlan& plan)
    {
        return HEIC::RunConversion(plan, [](std::uint64_t, const char*) {});
    }
}

TEST(PlannedItems, APlanRunsWithoutItsFileAndWritesWhatItWouldWriteBesideIt)
{
    const auto none = [](HEIC::ConversionRequest&) {};
    const Case cases[] = {
        {"an overlay whose layers have alpha, as a PNG",
         [](const std::string& path) {
             OverlayOptions options;
             options.layers[0].alpha = options.layers[1].alpha = true;
             // The fourth value is the fill's alpha: 0x8000 of 0xFFFF is about half opaque.
             options.fillRGBA = {0x1000, 0x2000, 0x3000, 0x8000};
             MakeOverlayFile(options).writer.Write(path);
         },
         Converter::OutputFormat::PNG, none},
        {"an overlay of three layers, turned, as a JPEG",
         [](const std::string& path) {
             OverlayOptions options;
             // Joins the two layers that the options start with, making three.
             options.layers.push_back(OverlayLayerSpec{32, 32, 1, {8, 8}, false});
             options.transforms = {IROTBox(1)};
             MakeOverlayFile(options).writer.Write(path);
         },
         Converter::OutputFormat::JPEG, none},
        {"a monochrome grid held grey, as a PNG",
         [](const std::string& path) {
             PhoneLayoutOptions options;
             // With tiles of 32, 80 x 56 takes 3 columns and 2 rows. The tiles cover 96 x 64, so
             // the last column gives 16 of its pixels and the last row 24.
             options.width = 80;
             options.height = 56;
             options.tileWidth = options.tileHeight = 32;
             options.thumbnail = options.exif = false;
             options.format = PixelFormat::Gray12LE;
             MakePhoneLayout(options).writer.Write(path);
         },
         Converter::OutputFormat::PNG, none},
        {"an Ultra HDR JPEG of a turned picture with a grid of map tiles",
         [](const std::string& path) {
             GainMapFileOptions options;
             options.pictureRotation = std::uint8_t(1);
             options.mapGrid = true;
             MakeGainMapFile(options).writer.Write(path);
         },
         Converter::OutputFormat::JPEG, [](HEIC::ConversionRequest& request) { request.ultraHDR = true; }},
        {"an HDR PNG made with the gain map",
         [](const std::string& path) { MakeGainMapFile().writer.Write(path); },
         Converter::OutputFormat::PNG, [](HEIC::ConversionRequest& request) { request.hdrMode = HEIC::HDRMode::HDR; }},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ScratchDirectory scratch;
        const std::string path = scratch / "in.heic";
        test.write(path);
        const HEIC::ConversionRequest request = Request(test);

        // Stays open until the end of the iteration, even while the second plan runs, but that
        // plan is made from a File of its own.
        const HEIC::File besideFile(HEIC::Path(path), request.fileOptions);
        HEIC::ConversionPlan beside = Plan(besideFile, request);
        const std::vector<std::uint8_t> expected = RunPlan(beside);
        // Two empty outputs would compare equal and prove nothing.
        ASSERT_FALSE(expected.empty());

        // Held by pointer so that it can be destroyed before the plan runs.
        auto file = std::make_unique<const HEIC::File>(HEIC::Path(path), request.fileOptions);
        HEIC::ConversionPlan alone = Plan(*file, request);
        // Confirms that the case reaches a stage whose items the plan has to hold.
        EXPECT_TRUE(alone.wide.active || alone.gainMap.active);
        file.reset();
        // The File is gone before its input is removed. An input still in place could be opened
        // again by the run, so a failed removal ends the test.
        ASSERT_EQ(std::remove(path.c_str()), 0);
        EXPECT_TRUE(RunPlan(alone) == expected);
    }
}
