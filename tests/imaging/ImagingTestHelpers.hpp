// Helpers shared by the imaging tests: capturing log lines and making pixel patterns.
#ifndef TESSALUME_TEST_IMAGINGTESTHELPERS_HPP
#define TESSALUME_TEST_IMAGINGTESTHELPERS_HPP

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tessalume/Task.hpp"
#include "Tessalume/Types.hpp"

namespace ImagingTest
{
    // What a function logged through Task::Log, and what it threw, when run inside a Task.
    struct LoggedRun
    {
        std::vector<std::string> lines;
        std::exception_ptr error;

        // The what() text of the exception, or "" when none was thrown.
        std::string ErrorMessage() const
        {
            if (!error)
            {
                return "";
            }
            try
            {
                std::rethrow_exception(error);
            }
            catch (const std::exception& e)
            {
                return e.what();
            }
            catch (...)
            {
                return "(not a std::exception)";
            }
        }
    };

    // Log lines reach a callback only on a task's worker thread, so the function runs there.
    inline LoggedRun RunInTask(const std::function<void()>& function)
    {
        LoggedRun run;
        HEIC::Task task([&run, &function] {
            try
            {
                function();
            }
            catch (...)
            {
                run.error = std::current_exception();
            }
        });
        task.SetLogMessageCallback([&run](const std::string& line) { run.lines.push_back(line); });
        task.Run();
        task.WaitUntilFinished();
        return run;
    }

    inline std::uint64_t ByteCount(HEIC::ImageSize size)
    {
        return 3 * size.width * size.height;
    }

    // A pixel pattern in which every pixel of every tile differs from its neighbours and none
    // is zero, so that misplaced or missing pixels show.
    inline std::vector<std::uint8_t> NumberedPixels(HEIC::ImageSize size, std::uint8_t tag)
    {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(ByteCount(size)));
        for (std::uint64_t y = 0; y < size.height; ++y)
        {
            for (std::uint64_t x = 0; x < size.width; ++x)
            {
                std::uint8_t* pixel = &pixels[static_cast<std::size_t>(3 * (y * size.width + x))];
                pixel[0] = tag;
                pixel[1] = static_cast<std::uint8_t>(1 + x % 251);
                pixel[2] = static_cast<std::uint8_t>(1 + y % 251);
            }
        }
        return pixels;
    }

    // Smooth, photo-like content (gentle gradients and waves) that a JPEG keeps closely.
    inline std::vector<std::uint8_t> SmoothPixels(HEIC::ImageSize size)
    {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(ByteCount(size)));
        for (std::uint64_t y = 0; y < size.height; ++y)
        {
            for (std::uint64_t x = 0; x < size.width; ++x)
            {
                const double fx = static_cast<double>(x);
                const double fy = static_cast<double>(y);
                std::uint8_t* pixel = &pixels[static_cast<std::size_t>(3 * (y * size.width + x))];
                pixel[0] = static_cast<std::uint8_t>(128 + 90 * std::sin(fx / 23.0) * std::cos(fy / 31.0));
                pixel[1] = static_cast<std::uint8_t>(128 + 80 * std::cos((fx + fy) / 37.0));
                pixel[2] = static_cast<std::uint8_t>(128 + 70 * std::sin((fx - fy) / 29.0));
            }
        }
        return pixels;
    }
}

#endif
