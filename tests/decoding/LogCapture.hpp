// Helpers shared by the decoding tests: capturing a function's log lines on a Task, its
// failure message, and seeded random bytes.
#ifndef TESSALUME_TESTS_DECODING_LOGCAPTURE_HPP
#define TESSALUME_TESTS_DECODING_LOGCAPTURE_HPP

#include <cstddef>
#include <cstdint>
#include <exception>
#include <random>
#include <functional>
#include <string>
#include <vector>

#include "Tessalume/Task.hpp"

namespace DecodingTest
{
    // Runs the function on a Task and collects what it logs; what it throws is thrown again here.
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

    inline std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed)
    {
        std::mt19937 random(seed);
        std::vector<std::uint8_t> bytes(count);
        for (std::uint8_t& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        return bytes;
    }
}

#endif
