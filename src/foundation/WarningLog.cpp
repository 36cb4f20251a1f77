/*
 * Sends a warning's text to the running task's log and the whole warning to the thread's innermost
 * collector; collectors nest, so they must end in reverse order.
 */
#include "foundation/WarningLog.hpp"

#include "Tessalume/Task.hpp"

namespace HEIC
{
    namespace
    {
        thread_local std::vector<Warning>* collected = nullptr;
    }

    void WarningLog::Log(const Warning& warning)
    {
        Task::Log(warning.text);
        if (collected != nullptr)
            collected->push_back(warning);
    }

    WarningLog::Collector::Collector(std::vector<Warning>* into) : previous(collected) { collected = into; }

    WarningLog::Collector::~Collector() { collected = previous; }
}
