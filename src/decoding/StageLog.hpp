// Where the log lines of one decoding stage go: straight to Task::Log, as the public
// operations do, or kept in order in a list, so that a conversion that decodes tiles on
// threads of its own can hand them to the caller's task later, on the caller's thread.
#ifndef TESSALUME_DECODING_STAGELOG_HPP
#define TESSALUME_DECODING_STAGELOG_HPP

#include <string>
#include <utility>
#include <vector>

#include "Tessalume/Task.hpp"

namespace HEIC
{
    class StageLog
    {
    public:
        StageLog() = default;  // logs at once
        explicit StageLog(std::vector<std::string>& kept) : kept(&kept) {}

        void Log(std::string line) const
        {
            if (kept != nullptr)
                kept->push_back(std::move(line));
            else
                Task::Log(line);
        }

    private:
        std::vector<std::string>* kept = nullptr;
    };
}

#endif
