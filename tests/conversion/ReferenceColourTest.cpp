// Every corpus file that converts (and the sample) gives the colours of heif-convert's PNG of
// its primary image within one level per sample, whatever its range and matrix. Runs where
// the corpus and Debian's heif-convert (libheif-examples) are present; nothing of
// heif-convert's is kept.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "support/ImageDecoding.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using HEIC::Path;
using namespace TessalumeTest;

namespace
{
    bool Installed(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

    std::string Quoted(const std::string& text)
    {
        std::string quoted = "'";
        for (char character : text)
            quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
        return quoted + "'";
    }

    std::string Output(const std::string& command)
    {
        std::string text;
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe))
                text += buffer;
            pclose(pipe);
        }
        return text;
    }

    // heif-convert writes one file, or with several top-level images one per image, numbered
    // as heif-info lists them; the primary one is wanted.
    std::string ReferencePNG(const std::string& input, const ScratchDirectory& scratch)
    {
        const std::string base = scratch / "reference.png";
        if (std::system(("heif-convert --quiet " + Quoted(input) + " " + Quoted(base) + " >/dev/null 2>&1").c_str()) != 0)
            return {};
        if (std::filesystem::exists(base))
            return base;
        const std::string index = Output("heif-info " + Quoted(input) + " | grep '^image:' | grep -n primary | cut -d: -f1");
        const std::string numbered = scratch / ("reference-" + index.substr(0, index.find('\n')) + ".png");
        return std::filesystem::exists(numbered) ? numbered : std::string();
    }

    // The largest difference over the region both cover from the top left: heif-convert
    // applies a clean aperture that the converter leaves alone.
    int MaxDifference(const DecodedPNG& a, const DecodedPNG& b)
    {
        const std::uint64_t width = std::min(a.width, b.width), height = std::min(a.height, b.height);
        int worst = 0;
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width * 3; ++x)
                worst = std::max(worst, std::abs(int(a.pixels[y * a.width * 3 + x]) - int(b.pixels[y * b.width * 3 + x])));
        return worst;
    }
}

TEST(ReferenceColour, CorpusMatchesHeifConvertWithinOneLevel)
{
    const std::string corpus = TESSALUME_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    if (!Installed("heif-convert") || !Installed("heif-info"))
        GTEST_SKIP() << "heif-convert is not installed";
    std::vector<std::string> inputs{std::string(TESSALUME_SOURCE_DIR) + "/samples/sample.heic"};
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
    {
        const std::string extension = entry.path().extension().string();
        if (extension == ".heic" || extension == ".heif" || extension == ".avif")
            inputs.push_back(entry.path().string());
    }
    std::sort(inputs.begin(), inputs.end());
    unsigned compared = 0;
    for (const std::string& input : inputs)
    {
        SCOPED_TRACE(input);
        ScratchDirectory scratch;
        try
        {
            // AV1 takes the wide mode, as the tool converts it by default.
            Converter converter;
            converter.SetWideMode(std::filesystem::path(input).extension() == ".avif");
            converter.Convert(Path(input), Path(scratch / "ours.png"), Converter::OutputFormat::PNG, 90, false);
        }
        catch (const std::exception&)
        {
            continue;  // not a file that converts
        }
        const std::string reference = ReferencePNG(input, scratch);
        if (reference.empty())
            continue;  // nor one that heif-convert converts
        const DecodedPNG ours = DecodePNG(ReadFileBytes(scratch / "ours.png"));
        const DecodedPNG theirs = DecodePNG(ReadFileBytes(reference));
        EXPECT_LE(MaxDifference(ours, theirs), 1);
        ++compared;
    }
    // The sample at least: it always converts.
    EXPECT_GE(compared, 1u);
}
