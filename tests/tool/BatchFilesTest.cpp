// The files of a batch taken as files, not as texts: no output written over any input of the
// batch, whatever names lead there.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "conversion/Fixtures.hpp"
#include "conversion/ScratchDirectory.hpp"
#include "conversion/ToolRunner.hpp"

using namespace TessalumeTest;
using ::testing::HasSubstr;

namespace
{
    class BatchFiles : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (ToolPath().empty())
                GTEST_SKIP() << "the tessalume tool is not built";
        }

        void WritePhoto(const std::string& name, std::uint32_t seed)
        {
            ImageFixture fixture = SingleImage(48, 32, seed);
            fixture.writer.Write(scratch / name);
        }

        ScratchDirectory scratch;
    };
}

// p.heic beside p.jpg, a HEIF file under a JPEG name (as some services deliver them): in one
// batch into their own directory, or through an output name that is a link to p.jpg, p.heic's
// JPEG would replace p.jpg. Both are refused before anything is written; q.heic is converted.
TEST_F(BatchFiles, NoOutputIsWrittenOverAnInputOfTheBatch)
{
    struct Case
    {
        const char* name;
        std::function<void()> prepare;  // after d/ holds p.heic, p.jpg and q.heic
        std::vector<std::string> arguments;
        std::string output;  // where p.heic's and p.jpg's output would go
    };
    const std::string d = scratch / "d";
    const std::vector<std::string> named = {d + "/p.heic", d + "/p.jpg", d + "/q.heic"};
    const auto into = [&](const std::string& directory) {
        std::vector<std::string> arguments = {"convert", "-o", directory};
        arguments.insert(arguments.end(), named.begin(), named.end());
        return arguments;
    };
    const Case cases[] = {
        {"named into their own directory", [] {}, into(d), d + "/p.jpg"},
        {"a tree into itself", [] {}, {"convert", "-r", "-o", d, d}, d + "/p.jpg"},
        {"through a symbolic link", [&] { ASSERT_EQ(symlink((d + "/p.jpg").c_str(), (scratch / "out/p.jpg").c_str()), 0); }, into(scratch / "out"),
         scratch / "out/p.jpg"},
        {"through a hard link", [&] { ASSERT_EQ(link((d + "/p.jpg").c_str(), (scratch / "out/p.jpg").c_str()), 0); }, into(scratch / "out"),
         scratch / "out/p.jpg"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(d);
        std::filesystem::remove_all(scratch / "out");
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((scratch / "out").c_str(), 0755), 0);
        WritePhoto("d/p.heic", 1);
        WritePhoto("d/p.jpg", 2);
        WritePhoto("d/q.heic", 3);
        const Bytes heic = ReadFileBytes(d + "/p.heic"), jpg = ReadFileBytes(d + "/p.jpg");
        c.prepare();

        const Result result = RunTool(scratch, c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.err, HasSubstr("tessalume: " + d + "/p.heic: output " + c.output + " is the input " + d + "/p.jpg, which would be lost\n"));
        EXPECT_THAT(result.err, HasSubstr("tessalume: " + d + "/p.jpg: output " + c.output + " is the input itself, which would be lost\n"));
        EXPECT_EQ(ReadFileBytes(d + "/p.jpg"), jpg);
        EXPECT_EQ(ReadFileBytes(d + "/p.heic"), heic);
        // The conversion that endangers nothing goes on.
        const std::string q = c.output.substr(0, c.output.size() - 5) + "q.jpg";
        EXPECT_TRUE(Exists(q)) << result.err;
    }
}
