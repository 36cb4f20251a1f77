// Work spread over threads of a conversion's own: the calling thread and helpers that it
// starts, every helper joined on every way out. A helper that the system cannot start is no
// failure: the work gets done by fewer threads, so what is done must not depend on how many
// there are. The tile pipeline, the wide stage and the PNG writer all fan out through here.
#ifndef TESSALUME_FOUNDATION_FANOUT_HPP
#define TESSALUME_FOUNDATION_FANOUT_HPP

#include <cstddef>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace HEIC
{
    class HelperThreads
    {
    public:
        HelperThreads() = default;
        HelperThreads(const HelperThreads&) = delete;
        HelperThreads& operator=(const HelperThreads&) = delete;
        ~HelperThreads() { JoinAll(); }

        // Starts a helper that runs `work`, which must not throw; false when none could be
        // started. Safe to call from helpers.
        bool Start(std::function<void()> work)
        {
            try
            {
                std::lock_guard<std::mutex> lock(mutex);
                threads.emplace_back(std::move(work));
                return true;
            }
            catch (const std::system_error&)
            {
                return false;
            }
        }

        // Helpers started and not yet being joined.
        std::size_t Count() const
        {
            std::lock_guard<std::mutex> lock(mutex);
            return threads.size();
        }

        // Joins every helper, also those that helpers start meanwhile, until none is left.
        void JoinAll()
        {
            for (;;)
            {
                std::vector<std::thread> ending;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ending.swap(threads);
                }
                if (ending.empty())
                    return;
                for (std::thread& thread : ending)
                    thread.join();
            }
        }

    private:
        mutable std::mutex mutex;  // guards `threads`
        std::vector<std::thread> threads;
    };

    // `work` on up to `threads` threads, the calling one counted (it runs `work` after starting
    // the others); returns when every one has ended. `work` must not throw.
    inline void FanOut(std::size_t threads, const std::function<void()>& work)
    {
        HelperThreads helpers;
        for (std::size_t i = 1; i < threads && helpers.Start(work); ++i)
        {
        }
        work();
    }
}

#endif
