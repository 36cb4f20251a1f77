/*
 * Keeps a fraction done for each file and redraws one terminal line from their mean, with the
 * number of finished files and the latest step's text. Update, Finish, PrintLine and Close may be
 * called from several threads: they take the mutex and then call Draw or Clear, which take no lock
 * themselves and so must run with it held. Lines printed in between first erase the bar and then
 * draw it again. After Close nothing more is drawn.
 */
#include "ProgressBar.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

#include <sys/ioctl.h>
#include <unistd.h>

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

    // To be called once per file, as each call raises the count of finished files.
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
        // Without a drawn bar no escape codes go out, so redirected output stays plain text.
        if (drawn)
            std::fputs("\r\033[K", stderr);
        drawn = false;
    }

    void ProgressBar::Draw()
    {
        if (!visible || values.empty())
            return;
        // The terminal's width, asked each time: it may change while a batch runs.
        std::size_t columns = 80;
        struct winsize window{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_col > 0)
            columns = window.ws_col;
        const double total = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
        char counts[64];
        std::snprintf(counts, sizeof counts, "%3d%%  %zu/%zu", static_cast<int>(total * 100 + 0.5), finished, values.size());
        // The bar takes what is left beside the counts and a little text, 10 to 40 columns;
        // the step's text fills the rest and is cut from the left; the last column stays
        // free so that the line never wraps.
        const std::size_t countsWidth = std::strlen(counts);
        std::string line;
        if (columns >= countsWidth + 16)
        {
            // With 80 columns and counts of 9 characters the bar gets 71 / 3 = 23 columns; at half
            // done, 12 of them are filled.
            const std::size_t width = std::min<std::size_t>(40, std::max<std::size_t>(10, (columns - countsWidth) / 3));
            const std::size_t filled = static_cast<std::size_t>(total * static_cast<double>(width) + 0.5);
            line = "[" + std::string(filled, '#') + std::string(width - std::min(width, filled), '.') + "] ";
        }
        line += counts;
        if (line.size() + 3 < columns)
        {
            // Three columns go to the two spaces before the text and the free last one.
            const std::size_t room = columns - line.size() - 3;
            std::string shown = text;
            if (shown.size() > room)
                shown = room > 3 ? "..." + shown.substr(shown.size() - (room - 3)) : std::string();
            line += "  " + shown;
        }
        if (line.size() >= columns)
            line.resize(columns - 1);
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
        drawn = true;
    }
}
