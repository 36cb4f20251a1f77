// The tool's limits as a service sets them: --max-pixels and --max-memory refuse a file with
// the library's message and go on with the others; where memory runs out all the same, the
// file fails with std::bad_alloc's message and the batch goes on.
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "Tessalume/Converter.hpp"
#include "support/HEICWriter.hpp"
#include "support/HEVCEncoder.hpp"
#include "support/TestFiles.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"
#include "ToolRunner.hpp"

using namespace TessalumeTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSALUME_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TESSALUME_SANITIZED 1
#endif
#endif

namespace
{
    class ToolLimits : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (ToolPath().empty())
                GTEST_SKIP() << "the tessalume tool is not built";
            SingleImage(100, 70).writer.Write(scratch / "plain.heic");
            // 16384x32768 pixels declared by a few kilobytes: one 512x512 tile named 2048 times.
            HEICWriter writer;
            const std::uint32_t tile = writer.AddHEVCItem(EncodeTestPattern(512, 512));
            const std::uint32_t grid = writer.AddItem("grid", GridRecord(64, 32, 16384, 32768), Storage::ItemDataBox);
            writer.Associate(grid, writer.AddProperty(ISPEBox(16384, 32768)));
            writer.AddReference("dimg", grid, std::vector<std::uint32_t>(2048, tile));
            writer.primaryItemID = grid;
            writer.Write(scratch / "huge.heic");
        }

        ScratchDirectory scratch;
    };
}

TEST_F(ToolLimits, BadValuesAreUsageErrors)
{
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--max-pixels", "0"}, {"--max-pixels", "many"}, {"--max-pixels", "536870913"}, {"--max-memory", "0"},
          {"--max-memory", "12X"}, {"--max-memory", "G"}, {"--max-memory", "99999999999999999999"}, {"--max-memory", "20000000000G"}})
    {
        std::vector<std::string> arguments = {"convert"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(scratch / "plain.heic");
        arguments.push_back(scratch / "plain.jpg");
        const Result result = RunTool(scratch, arguments);
        EXPECT_EQ(result.status, 2) << options[0] << " " << options[1];
        EXPECT_THAT(result.err, StartsWith("tessalume: " + options[0])) << options[1];
    }
    EXPECT_FALSE(FileExists(scratch / "plain.jpg"));
}

TEST_F(ToolLimits, MaxPixelsRefusesLargerImagesUnderEitherRules)
{
    for (const bool strict : {false, true})
    {
        SCOPED_TRACE(strict ? "--strict" : "default");
        for (const std::string& limit : {std::string("6999"), std::string("7000")})
        {
            std::vector<std::string> arguments = {"convert", "--max-pixels", limit, scratch / "plain.heic", scratch / "plain.png"};
            if (strict)
                arguments.insert(arguments.begin() + 1, "--strict");
            const Result result = RunTool(scratch, arguments);
            if (limit == "7000")
            {
                EXPECT_EQ(result.status, 0);
                EXPECT_TRUE(FileExists(scratch / "plain.png"));
                std::remove((scratch / "plain.png").c_str());
            }
            else
            {
                EXPECT_EQ(result.status, 1);
                // The limit's message; by default after the cause to act on.
                EXPECT_EQ(result.err, "tessalume: " + scratch / "plain.heic" + ": " + (strict ? "" : "over the limit: ") +
                                          "Image size 100x70 exceeds the limit of 6999 pixels\n");
                EXPECT_FALSE(FileExists(scratch / "plain.png"));
            }
        }
    }
}

// The huge declared file is refused at once by the memory bound, and the batch goes on.
TEST_F(ToolLimits, MaxMemoryRefusesByTheLibrarysEstimate)
{
    HEIC::Converter converter;  // the tool's settings for one file and one thread
    converter.SetWideMode(true);
    converter.SetThumbnailFallback(256);
    converter.SetPNGCompressionLevel(6);
    converter.SetMetadataMode(HEIC::MetadataMode::Carry);
    const std::uint64_t estimate = converter.EstimateMemory(HEIC::Path(scratch / "huge.heic"), HEIC::Converter::OutputFormat::JPEG);
    const Result result = RunTool(scratch, {"convert", "--max-memory", "1G", "-t", "1", scratch / "huge.heic", scratch / "plain.heic",
                                            "-o", scratch / "out"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tessalume: " + scratch / "huge.heic" + ": over the limit: Estimated memory of " + std::to_string(estimate) +
                              " bytes exceeds the limit of 1073741824 bytes\n");
    EXPECT_TRUE(FileExists(scratch / "out/plain.jpg"));
    EXPECT_FALSE(FileExists(scratch / "out/huge.jpg"));
}

// Under an address-space limit below what the huge file needs, its conversion fails with
// std::bad_alloc's message, reported for that file alone; the next file converts and the
// exit status is 1. No limit of the library's is lowered here: this is the documented escape.
TEST_F(ToolLimits, RunningOutOfMemoryFailsThatFileAlone)
{
#ifdef TESSALUME_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    const std::string tool = ToolPath();
    const std::string outPath = scratch / ".stdout", errPath = scratch / ".stderr";
    const pid_t pid = fork();
    if (pid == 0)
    {
        const rlimit limit{768ull << 20, 768ull << 20};
        setrlimit(RLIMIT_AS, &limit);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        const std::vector<std::string> words = {tool, "convert", "-j", "1", "-t", "1", "-f", "png", scratch / "huge.heic", scratch / "plain.heic",
                                                "-o", scratch / "out"};
        std::vector<char*> argv;
        for (const std::string& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<std::uint8_t> err = ReadFileBytes(errPath);
    EXPECT_EQ(std::string(err.begin(), err.end()), "tessalume: " + scratch / "huge.heic" + ": std::bad_alloc\n");
    EXPECT_TRUE(FileExists(scratch / "out/plain.png"));
    EXPECT_FALSE(FileExists(scratch / "out/huge.png"));
}
