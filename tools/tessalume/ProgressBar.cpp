#include "ProgressBar.hpp"

#include <cstdio>
#include <numeric>

namespace Tool
{
    ProgressBar::ProgressBar(bool visible, std::size_t fileCount) : visible(visible), values(fileCount, 0.0) {}

    void ProgressBar::Update(std::size_t file, double value, const std::string& step)
    {
        std::lock_guard<std::mutex> lock(mutex);
        values.at(file) = value;
        text = step;
        Draw();
    }

    void ProgressBar::Finish(std::size_t file)
    {
        std::lock_guard<std::mutex> lock(mutex);
        values.at(file) = 1.0;
        ++finished;
        Draw();
    }

    void ProgressBar::PrintLine(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        Clear();
        std::fprintf(stderr, "%s\n", line.c_str());
        Draw();
    }

    void ProgressBar::Close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        Clear();
        visible = false;
    }

    void ProgressBar::Clear()
    {
        if (drawn)
            std::fputs("\r\033[K", stderr);
        drawn = false;
    }

    void ProgressBar::Draw()
    {
        if (!visible || values.empty())
            return;
        constexpr int width = 30;
        const double total = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
        const int filled = static_cast<int>(total * width + 0.5);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(width - filled), '.');
        // Keeps the line short enough for a narrow terminal.
        std::string shown = text.size() > 40 ? "..." + text.substr(text.size() - 37) : text;
        std::fprintf(stderr, "\r\033[K[%s] %3d%%  %zu/%zu  %s", bar.c_str(), static_cast<int>(total * 100 + 0.5), finished, values.size(), shown.c_str());
        std::fflush(stderr);
        drawn = true;
    }
}
