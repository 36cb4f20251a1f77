// Running the tessalume tool from a test: its exit status, its output and its messages, with
// a given standard input, or started in the background to be signalled.
#ifndef TESSALUME_TESTS_CONVERSION_TOOLRUNNER_HPP
#define TESSALUME_TESTS_CONVERSION_TOOLRUNNER_HPP

#include <climits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ScratchDirectory.hpp"

namespace TessalumeTest
{
    // The tool is built beside the tests: <build>/tools/tessalume for <build>/tests/test_conversion.
    inline std::string ToolPath()
    {
        char self[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0)
            return {};
        std::string path(self, static_cast<std::size_t>(length));
        path = path.substr(0, path.find_last_of('/'));
        path = path.substr(0, path.find_last_of('/')) + "/tools/tessalume";
        return access(path.c_str(), X_OK) == 0 ? path : std::string();
    }

    struct Result
    {
        int status = -1;
        std::string out;
        std::string err;
    };

    // A run in the background, its output and messages going to files in the scratch
    // directory; `input` names the file read as its standard input.
    struct RunningTool
    {
        pid_t pid = -1;
        std::string outPath, errPath;
    };

    inline RunningTool StartTool(const ScratchDirectory& scratch, const std::vector<std::string>& arguments, const std::string& input = "/dev/null")
    {
        const std::string tool = ToolPath();
        RunningTool running{-1, scratch / ".stdout", scratch / ".stderr"};
        running.pid = fork();
        if (running.pid == 0)
        {
            const int out = open(running.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(running.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open(input.c_str(), O_RDONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(tool.c_str()));
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(tool.c_str(), argv.data());
            _exit(127);
        }
        return running;
    }

    // Waits for the run to end. The status is the exit status, or -1 when a signal ended it.
    inline Result WaitForTool(const RunningTool& running)
    {
        Result result;
        int status = 0;
        waitpid(running.pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const std::vector<std::uint8_t> out = ReadFileBytes(running.outPath), err = ReadFileBytes(running.errPath);
        result.out.assign(out.begin(), out.end());
        result.err.assign(err.begin(), err.end());
        unlink(running.outPath.c_str());
        unlink(running.errPath.c_str());
        return result;
    }

    inline Result RunTool(const ScratchDirectory& scratch, const std::vector<std::string>& arguments, const std::string& input = "/dev/null")
    {
        return WaitForTool(StartTool(scratch, arguments, input));
    }
}

#endif
