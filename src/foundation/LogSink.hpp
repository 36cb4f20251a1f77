// Where a stage's log lines go: straight to Task::Log, as the public operations log, or kept
// in order, so that work done on threads of a conversion's own (or ahead of its turn) can hand
// its lines to the caller's task later, on the caller's thread, with Replay.
#ifndef TESSALUME_FOUNDATION_LOGSINK_HPP
#define TESSALUME_FOUNDATION_LOGSINK_HPP

#include <string>
#include <utility>
#include <vector>

#include "Tessalume/Task.hpp"

namespace HEIC
{
    class LogSink
    {
    public:
        LogSink() = default;  // logs at once
        explicit LogSink(std::vector<std::string>& kept) : kept(&kept) {}

        void Log(std::string line) const
        {
            if (kept != nullptr)
                kept->push_back(std::move(line));
            else
                Task::Log(line);
        }

        // Logs kept lines, in their order.
        static void Replay(const std::vector<std::string>& lines)
        {
            for (const std::string& line : lines)
                Task::Log(line);
        }

    private:
        std::vector<std::string>* kept = nullptr;
    };
}

#endif
