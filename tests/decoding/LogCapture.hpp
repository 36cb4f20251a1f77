// Runs a function on a Task and collects what it logs; what it throws is thrown again here.
#ifndef TESSALUME_TESTS_DECODING_LOGCAPTURE_HPP
#define TESSALUME_TESTS_DECODING_LOGCAPTURE_HPP

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "Tessalume/Task.hpp"

namespace DecodingTest
{
    inline std::vector<std::string> CaptureLog(std::function<void()> function)
    {
        std::vector<std::string> lines;
        HEIC::Task task(std::move(function));
        task.SetLogMessageCallback([&lines](const std::string& line) { lines.push_back(line); });
        task.Run();
        task.WaitUntilFinished();
        if (std::exception_ptr escaped = task.GetLastRunException())
            std::rethrow_exception(escaped);
        return lines;
    }

    // The message of the std::runtime_error that `function` throws; "" when it throws none.
    inline std::string ErrorOf(const std::function<void()>& function)
    {
        try
        {
            function();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "";
    }
}

#endif
