// A one-line progress bar on stderr over all files of a run, and the lines printed around it.
#ifndef TESSALUME_TOOL_PROGRESSBAR_HPP
#define TESSALUME_TOOL_PROGRESSBAR_HPP

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace Tool
{
    class ProgressBar
    {
    public:
        // Draws nothing unless `visible`; lines are printed either way.
        ProgressBar(bool visible, std::size_t fileCount);

        // The progress of one file, from 0 to 1, with the library's text for its step.
        void Update(std::size_t file, double value, const std::string& text);
        void Finish(std::size_t file);
        // Prints a whole line on stderr, above the bar.
        void PrintLine(const std::string& line);
        // Removes the bar.
        void Close();

    private:
        void Draw();
        void Clear();

        bool visible;
        std::vector<double> values;
        std::size_t finished = 0;
        std::string text;
        bool drawn = false;
        std::mutex mutex;
    };
}

#endif
