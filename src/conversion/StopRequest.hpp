// The caller's stop check (Converter::SetStopCheck) as the stages of one conversion ask it:
// between tiles on the decoding threads and between bands of rows in the encoders, several
// threads at once. The first exception it throws is kept for the conversion to end with, and
// every later question answers "stop" at once.
#ifndef TESSALUME_CONVERSION_STOPREQUEST_HPP
#define TESSALUME_CONVERSION_STOPREQUEST_HPP

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>

#include "encoding/Encoder.hpp"

namespace HEIC
{
    class StopRequest
    {
    public:
        // An empty check never stops.
        explicit StopRequest(std::function<void()> check) : check(std::move(check)) {}
        StopRequest(const StopRequest&) = delete;
        StopRequest& operator=(const StopRequest&) = delete;

        // Asks the check, unless it has thrown already; true once it has.
        bool Requested();
        // Rethrows what the check threw, if it did.
        void RethrowIfStopped() const;

        // For an encoder that asks for rows band after band: asks the check first, then
        // `inner` where there is one, else answers that the rows are there. A stop answers
        // false, which fails the encoding; the caller then ends with the stop instead.
        RowsReady Rows(const RowsReady* inner);

    private:
        std::function<void()> check;
        std::atomic<bool> stopped{false};
        mutable std::mutex mutex;  // guards `failure`
        std::exception_ptr failure;
    };
}

#endif
