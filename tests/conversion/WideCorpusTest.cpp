// The wide mode on the shared corpus: every file converts with the right size, depth and alpha,
// and its colours are within one level of heif-convert's (both reduced to 8 bits) where
// heif-convert is installed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using HEIC::Path;
using namespace TessalumeTest;

namespace
{
    struct WideCase
    {
        const char* file;
        unsigned width;
        unsigned height;
        bool alpha;
        bool deep;
    };

    const WideCase wideCases[] = {
        {"L_8__128x128.heif", 128, 128, false, false},
        {"L_12__29x100.heif", 29, 100, false, true},
        {"L_exif_xmp_iptc.heic", 64, 64, false, false},
        {"RGB_8__128x128.heif", 128, 128, false, false},
        {"RGB_8__29x100.heif", 29, 100, false, false},
        {"RGB_10__128x128.heif", 128, 128, false, true},
        {"RGBA_10__29x100.heif", 29, 100, true, true},
        {"RGB_8_chroma444.heif", 29, 100, false, false},
        {"alpha_1440x960.heic", 1440, 960, false, false},  // an overlay of images with alpha on an opaque fill
        {"autumn_1440x960.heic", 1440, 960, false, false},
        {"bird_burst.heic", 1280, 720, false, false},
        {"example.heic", 1280, 854, false, false},
        {"grid_960x640.heic", 960, 640, false, false},
        {"lights_1440x960.heic", 1440, 960, false, false},
        {"overlay_1000x680.heic", 1000, 680, false, false},
        {"rainbow-451x461.heic", 451, 461, false, false},
        {"random_collection_1440x960.heic", 1440, 960, false, false},
        {"spatial_photo.heic", 2560, 2560, false, false},
        {"with-alpha-512x512.heic", 512, 512, true, false},
        {"zPug_3.heic", 64, 64, false, false},
    };

    std::string Run(const std::string& command)
    {
        std::string output;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe)
            return output;
        char buffer[4096];
        while (const std::size_t count = fread(buffer, 1, sizeof buffer, pipe.get()))
            output.append(buffer, count);
        return output;
    }

    bool HaveHeifConvert() { return std::filesystem::exists("/usr/bin/heif-convert") && std::filesystem::exists("/usr/bin/heif-info"); }

    // heif-convert writes every top-level image, numbered in heif-info's order when there are
    // several: the primary image's file.
    std::string ReferenceOf(const std::string& input, const ScratchDirectory& scratch)
    {
        const std::string info = Run("/usr/bin/heif-info '" + input + "' 2>/dev/null");
        const std::regex imageLine("image: [0-9]+x[0-9]+ \\(id=[0-9]+\\)(, primary)?");
        std::size_t count = 0, primary = 0;
        for (auto it = std::sregex_iterator(info.begin(), info.end(), imageLine); it != std::sregex_iterator(); ++it, ++count)
            if ((*it)[1].matched)
                primary = count;
        const std::string base = scratch / "reference.png";
        Run("/usr/bin/heif-convert --quiet '" + input + "' '" + base + "' >/dev/null 2>&1");
        return count > 1 ? scratch / ("reference-" + std::to_string(primary + 1) + ".png") : base;
    }

    // Samples as stored, reduced to 8 bits: round(v * 255 / 65535) for 16-bit ones.
    std::vector<unsigned> EightBitSamples(const DecodedPNG& png)
    {
        std::vector<unsigned> samples;
        if (png.bitDepth == 16)
            for (std::size_t i = 0; i + 1 < png.pixels.size(); i += 2)
                samples.push_back(((png.pixels[i] << 8 | png.pixels[i + 1]) * 255u + 32767u) / 65535u);
        else
            samples.assign(png.pixels.begin(), png.pixels.end());
        return samples;
    }

    int Channels(const DecodedPNG& png) { return png.colorType == 6 ? 4 : png.colorType == 2 ? 3 : png.colorType == 4 ? 2 : 1; }

    void CheckFile(const Converter& converter, const WideCase& entry, bool compare)
    {
        const std::string input = CorpusFile(entry.file);
        if (input.empty())
            return;
        ScratchDirectory scratch;
        const std::string output = scratch / "out.png";
        ASSERT_NO_THROW(converter.Convert(Path(input), Path(output), Converter::OutputFormat::PNG, 90, false));
        const DecodedPNG png = DecodePNGAsStored(ReadFile(output));
        EXPECT_EQ(png.width, entry.width);
        EXPECT_EQ(png.height, entry.height);
        EXPECT_EQ(png.colorType, entry.alpha ? 6 : 2);
        EXPECT_EQ(png.bitDepth, entry.deep ? 16 : 8);

        // A JPEG of the same is 8-bit RGB of the same size, without alpha.
        const std::string jpeg = scratch / "out.jpg";
        ASSERT_NO_THROW(converter.Convert(Path(input), Path(jpeg), Converter::OutputFormat::JPEG, 90, false));
        const DecodedJPEG decoded = DecodeJPEG(ReadFile(jpeg));
        EXPECT_EQ(decoded.width, entry.width);
        EXPECT_EQ(decoded.height, entry.height);

        if (!compare)
            return;
        const std::string reference = ReferenceOf(input, scratch);
        if (!std::filesystem::exists(reference))
            return;  // heif-convert makes nothing of it (image sequences among them)
        const DecodedPNG theirs = DecodePNGAsStored(ReadFile(reference));
        ASSERT_EQ(theirs.width, png.width);
        ASSERT_EQ(theirs.height, png.height);
        ASSERT_EQ(Channels(theirs), Channels(png));
        const std::vector<unsigned> ours = EightBitSamples(png), others = EightBitSamples(theirs);
        ASSERT_EQ(ours.size(), others.size());
        unsigned worst = 0;
        std::size_t worstAt = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
        {
            const unsigned difference = ours[i] > others[i] ? ours[i] - others[i] : others[i] - ours[i];
            if (difference > worst)
            {
                worst = difference;
                worstAt = i;
            }
        }
        EXPECT_LE(worst, 1u) << "at sample " << worstAt << " (pixel " << worstAt / Channels(png) << ", channel " << worstAt % Channels(png)
                             << "): " << ours[worstAt] << " against " << others[worstAt];
    }
}

TEST(WideCorpusTest, EveryFileConvertsWithItsSizeDepthAndAlphaAndHeifConvertsColours)
{
    if (CorpusDirectory().empty())
        GTEST_SKIP() << "no corpus";
    const bool compare = HaveHeifConvert();
    Converter converter;
    converter.SetWideMode(true);
    for (const WideCase& entry : wideCases)
    {
        SCOPED_TRACE(entry.file);
        CheckFile(converter, entry, compare);
    }
}

