// The files of a batch taken as files, not as texts: no output written over any input of the
// batch, whatever names lead there; one file named several ways is one input; names are bytes,
// split at slashes only, and kept in the report and in info's JSON when they are not UTF-8;
// what a killed writer left is cleared by the next run.
#include <algorithm>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "conversion/Fixtures.hpp"
#include "conversion/ScratchDirectory.hpp"
#include "conversion/ToolRunner.hpp"

using namespace TessalumeTest;
using ::testing::HasSubstr;
using ::testing::Not;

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

    std::set<std::string> Entries(const std::string& directory)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string ReadText(const std::string& path)
    {
        const Bytes bytes = ReadFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }

    // The string member `name` of a line of JSON, as written (escapes kept); "" when missing.
    std::string Member(const std::string& line, const std::string& name)
    {
        std::smatch match;
        return std::regex_search(line, match, std::regex("\"" + name + "\":\"((?:[^\"\\\\]|\\\\.)*)\"")) ? match[1].str() : std::string();
    }

    std::string FromBase64(const std::string& text)
    {
        const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string bytes;
        unsigned bits = 0, value = 0;
        for (const char c : text)
        {
            if (c == '=')
                break;
            value = value << 6 | static_cast<unsigned>(digits.find(c));
            bits += 6;
            if (bits >= 8)
            {
                bits -= 8;
                bytes += static_cast<char>((value >> bits) & 0xFF);
            }
        }
        return bytes;
    }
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

// The same file under names that differ only in their text, or through a link that gives the
// same output name, is converted once, without a collision; a link under a name of its own is
// an input of its own, converted to its own name.
TEST_F(BatchFiles, OneFileNamedSeveralWaysIsOneInput)
{
    ASSERT_EQ(mkdir((scratch / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((scratch / "b").c_str(), 0755), 0);
    WritePhoto("a/x.heic", 1);
    ASSERT_EQ(link((scratch / "a/x.heic").c_str(), (scratch / "b/x.heic").c_str()), 0);
    ASSERT_EQ(symlink("x.heic", (scratch / "a/y.heic").c_str()), 0);
    const Result result = RunTool(scratch, {"convert", "-o", scratch / "out", "--report", scratch / "report.jsonl", scratch / "a/x.heic",
                                            scratch / "./a/x.heic", scratch / "a//x.heic", scratch / "a/../a/x.heic", scratch / "b/x.heic",
                                            scratch / "a/y.heic"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Entries(scratch / "out"), (std::set<std::string>{"x.jpg", "y.jpg"}));
    const std::string report = ReadText(scratch / "report.jsonl");
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2) << report;
    EXPECT_THAT(report, HasSubstr("\"input\":\"" + scratch / "a/x.heic" + "\""));
    EXPECT_THAT(report, HasSubstr("\"input\":\"" + scratch / "a/y.heic" + "\""));
}

// On Linux only the slash separates; a backslash is part of a file name, and so of its
// output's name.
TEST_F(BatchFiles, ABackslashIsPartOfAName)
{
    WritePhoto("a\\x.heic", 1);
    WritePhoto("y.heic", 2);
    const Result result = RunTool(scratch, {"convert", "-o", scratch / "out", scratch / "a\\x.heic", scratch / "y.heic"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Entries(scratch / "out"), (std::set<std::string>{"a\\x.jpg", "y.jpg"}));
}

// A name in another encoding (Latin-1 here) is escaped in the JSON as before, and its bytes
// are given in base64 beside it, so that the file it names can be found again; a UTF-8 name
// needs nothing more.
TEST_F(BatchFiles, ANameThatIsNotUTF8IsKeptInTheReportAndInInfo)
{
    const std::string latin1 = "caf\xE9", utf8 = "Sch\xC3\xB6n";
    WritePhoto(latin1 + ".heic", 1);
    WritePhoto(utf8 + ".heic", 2);
    const Result converted = RunTool(scratch, {"convert", "-o", scratch / "out", "--report", scratch / "report.jsonl",
                                               scratch / (latin1 + ".heic"), scratch / (utf8 + ".heic")});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_TRUE(Exists(scratch / ("out/" + latin1 + ".jpg")));
    // Lines come as the files end: in either order.
    std::vector<std::string> lines;
    std::istringstream report(ReadText(scratch / "report.jsonl"));
    for (std::string line; std::getline(report, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    if (Member(lines[0], "input") != scratch / "caf\\u00e9.heic")
        std::swap(lines[0], lines[1]);
    EXPECT_EQ(Member(lines[0], "input"), scratch / "caf\\u00e9.heic");
    EXPECT_EQ(FromBase64(Member(lines[0], "inputBytes")), scratch / (latin1 + ".heic"));
    EXPECT_EQ(FromBase64(Member(lines[0], "outputBytes")), scratch / ("out/" + latin1 + ".jpg"));
    EXPECT_EQ(Member(lines[1], "input"), scratch / (utf8 + ".heic"));
    EXPECT_THAT(lines[1], Not(HasSubstr("Bytes")));

    const Result info = RunTool(scratch, {"info", "--json", scratch / (latin1 + ".heic"), scratch / (utf8 + ".heic"), scratch / (latin1 + ".missing")});
    EXPECT_EQ(info.status, 1);
    std::istringstream out(info.out);
    std::vector<std::string> objects;
    for (std::string line; std::getline(out, line);)
        objects.push_back(line);
    ASSERT_EQ(objects.size(), 3u) << info.out;
    EXPECT_EQ(FromBase64(Member(objects[0], "fileBytes")), scratch / (latin1 + ".heic"));
    EXPECT_EQ(Member(objects[1], "fileBytes"), "");
    // A file that cannot be read is still named by its bytes.
    EXPECT_EQ(FromBase64(Member(objects[2], "fileBytes")), scratch / (latin1 + ".missing"));
}

// A writer killed between the link and the rename leaves its hidden temporary; the next run
// that writes into that directory removes it, and keeps one whose process still lives (this
// test's own).
TEST_F(BatchFiles, TheNextRunRemovesWhatAKilledWriterLeft)
{
    std::filesystem::create_directories(scratch / "in/a");
    WritePhoto("in/a/x.heic", 1);
    WritePhoto("in/y.heic", 2);
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const std::string gone = ".x.jpg.tmp-" + std::to_string(ended) + "-0", living = ".y.jpg.tmp-" + std::to_string(getpid()) + "-3";
    std::filesystem::create_directories(scratch / "out/a");
    for (const std::string& name : {"out/" + gone, "out/a/" + gone, "out/" + living})
        WriteFileBytes(scratch / name, {1, 2, 3});

    const Result result = RunTool(scratch, {"convert", "-r", "-o", scratch / "out", scratch / "in"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Entries(scratch / "out"), (std::set<std::string>{"a", "y.jpg", living}));
    EXPECT_EQ(Entries(scratch / "out/a"), (std::set<std::string>{"x.jpg"}));
}

// Outputs that do not exist yet are told apart by their directory with its links resolved:
// two names of one new file are one output, claimed by the first input.
TEST_F(BatchFiles, TwoNamesOfOneNewOutputCollide)
{
    std::filesystem::create_directories(scratch / "in/s");
    std::filesystem::create_directories(scratch / "in/t");
    std::filesystem::create_directories(scratch / "out/t");
    ASSERT_EQ(symlink("t", (scratch / "out/s").c_str()), 0);
    WritePhoto("in/s/a.heic", 1);
    WritePhoto("in/t/a.heic", 2);
    const Result result = RunTool(scratch, {"convert", "-r", "-o", scratch / "out", scratch / "in"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tessalume: " + scratch / "in/t/a.heic" + ": output " + scratch / "out/t/a.jpg" + " would also be written from " +
                              scratch / "in/s/a.heic" + "\n");
    EXPECT_EQ(Entries(scratch / "out/t"), std::set<std::string>{"a.jpg"});
}
