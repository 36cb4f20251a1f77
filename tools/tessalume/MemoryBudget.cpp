/*
 * Limits how much estimated memory is in use at once, and works out the figures for that limit.
 * Take blocks the calling thread until its estimate fits, and Give returns the same amount and
 * wakes the waiters; both change the running total under one mutex. The static functions read what
 * the system offers, derive a bound for one file and estimate a file's need, with 0 standing for
 * unknown.
 */
#include "MemoryBudget.hpp"

#include <algorithm>
#include <exception>
#include <fstream>
#include <sstream>

#include <Tessalume/Path.hpp>

namespace Tool
{
    namespace
    {
        std::uint64_t ReadNumber(const std::string& path)
        {
            std::ifstream in(path);
            std::string word;
            if (!(in >> word) || word == "max")
                return 0;
            try
            {
                return std::stoull(word);
            }
            catch (const std::exception&)
            {
                return 0;
            }
        }
    }

    void MemoryBudget::Take(std::uint64_t bytes)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // With a total of 100 and 60 taken, a request for 50 waits until 10 are given back. A
        // request for 120 waits until nothing is taken, since it could never fit otherwise.
        freed.wait(lock, [&] { return total == 0 || taken == 0 || taken + bytes <= total; });
        taken += bytes;
    }

    void MemoryBudget::Give(std::uint64_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Capped at what is taken, so the unsigned count cannot wrap round.
            taken -= std::min(taken, bytes);
        }
        // Waiters ask for different amounts, so all are woken and each tests its own request
        // again.
        freed.notify_all();
    }

    std::uint64_t MemoryBudget::Available()
    {
        std::uint64_t available = 0;
        std::ifstream meminfo("/proc/meminfo");
        std::string line;
        while (std::getline(meminfo, line))
            if (line.compare(0, 13, "MemAvailable:") == 0)
            {
                std::istringstream fields(line.substr(13));
                std::uint64_t kilobytes = 0;
                if (fields >> kilobytes)
                    available = kilobytes * 1024;
                break;
            }
        // A container's own limit (cgroup v2) may be far below what the machine has.
        const std::uint64_t limit = ReadNumber("/sys/fs/cgroup/memory.max");
        if (limit != 0)
        {
            const std::uint64_t used = ReadNumber("/sys/fs/cgroup/memory.current");
            // Usage at or above the limit leaves 0 rather than a wrapped, huge number.
            const std::uint64_t left = limit > used ? limit - used : 0;
            available = available == 0 ? left : std::min(available, left);
        }
        return available;
    }

    std::uint64_t MemoryBudget::ConversionBound(std::uint64_t available, double share, std::uint64_t maxMemory, bool strict)
    {
        if (maxMemory != 0)
            return maxMemory;
        if (strict || available == 0)
            return HEIC::LimitSettings().maxConversionMemory;
        return static_cast<std::uint64_t>(static_cast<double>(available) * share);
    }

    std::uint64_t MemoryBudget::EstimatePeak(const HEIC::Converter& converter, const std::string& input, HEIC::Converter::OutputFormat format,
                                             bool thumbnail)
    {
        try
        {
            return converter.EstimateMemory(HEIC::Path(input), format, thumbnail);
        }
        catch (const std::exception&)
        {
            // It fails at once when converted, and costs nothing.
            return 0;
        }
    }
}
