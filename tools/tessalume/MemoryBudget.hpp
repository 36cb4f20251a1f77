// How many files may be converted at once by the memory their images need: each file's peak
// is estimated from the sizes it declares, read before anything is decoded, and a file waits
// until the estimates of those under way leave room for it.
#ifndef TESSALUME_TOOL_MEMORYBUDGET_HPP
#define TESSALUME_TOOL_MEMORYBUDGET_HPP

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <Tessalume/Converter.hpp>

namespace Tool
{
    class MemoryBudget
    {
    public:
        // `bytes` 0: no bound.
        explicit MemoryBudget(std::uint64_t bytes) : total(bytes) {}

        // Waits until `bytes` fit beside those taken, or nothing else is taken (a file larger
        // than the whole budget is converted alone).
        void Take(std::uint64_t bytes);
        void Give(std::uint64_t bytes);

        // The memory this process may use: what the system has available, within the
        // cgroup's limit where there is one; 0 when neither can be read.
        static std::uint64_t Available();
        // The bound on one file's estimated peak: `maxMemory` (--max-memory) where given, else
        // `share` of `available`; none (LimitSettings' default) under --strict, whose library
        // defaults have none, or when the available memory is unknown (0).
        static std::uint64_t ConversionBound(std::uint64_t available, double share, std::uint64_t maxMemory, bool strict);
        // The peak of converting `input`'s primary image (or thumbnail) to `format` with
        // `converter`: the library's own estimate (Converter::EstimateMemory), from the sizes
        // the file declares; 0 when the file cannot be read.
        static std::uint64_t EstimatePeak(const HEIC::Converter& converter, const std::string& input, HEIC::Converter::OutputFormat format,
                                          bool thumbnail);

    private:
        std::uint64_t total;
        std::uint64_t taken = 0;
        std::mutex mutex;
        std::condition_variable freed;
    };

    // Holds its share of a budget for as long as it lives.
    class MemoryShare
    {
    public:
        MemoryShare(MemoryBudget* budget, std::uint64_t bytes) : budget(budget), bytes(bytes)
        {
            if (budget)
                budget->Take(bytes);
        }
        ~MemoryShare()
        {
            if (budget)
                budget->Give(bytes);
        }
        MemoryShare(const MemoryShare&) = delete;
        MemoryShare& operator=(const MemoryShare&) = delete;

    private:
        MemoryBudget* budget;
        std::uint64_t bytes;
    };
}

#endif
