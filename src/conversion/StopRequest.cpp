/*
 * Turns an exception from the check into a lasting stop flag that can be polled, and keeps it for
 * RethrowIfStopped.
 */
#include "conversion/StopRequest.hpp"

namespace HEIC
{
    bool StopRequest::Requested()
    {
        if (stopped.load(std::memory_order_acquire))
            return true;
        if (!check)
            return false;
        try
        {
            check();
            return false;
        }
        catch (...)
        {
            // Several threads may fail at once; the first exception is the one kept.
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure)
                failure = std::current_exception();
            stopped.store(true, std::memory_order_release);
            return true;
        }
    }

    void StopRequest::RethrowIfStopped() const
    {
        std::exception_ptr kept;
        {
            std::lock_guard<std::mutex> lock(mutex);
            kept = failure;
        }
        if (kept)
            std::rethrow_exception(kept);
    }

    RowsReady StopRequest::Rows(const RowsReady* inner)
    {
        // Captures this and inner as pointers, so both must outlive the returned function.
        return [this, inner](std::uint64_t rows) { return !Requested() && (inner == nullptr || (*inner)(rows)); };
    }
}
