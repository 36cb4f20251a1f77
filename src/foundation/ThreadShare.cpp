/*
 * Keeps a mutex-guarded count of spare threads that callers draw from with Take and hand back with
 * Give.
 */
#include "Tessalume/ThreadShare.hpp"

#include <algorithm>
#include <mutex>

namespace HEIC
{
    struct ThreadShare::State
    {
        mutable std::mutex mutex;
        unsigned int spare = 0;
    };

    ThreadShare::ThreadShare(unsigned int spare) : state(std::make_shared<State>())
    {
        state->spare = spare;
    }

    void ThreadShare::Give(unsigned int count)
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->spare += count;
    }

    // Grants what is there instead of waiting for more: with 3 spare, a request for 5 gets 3 and
    // leaves 0.
    unsigned int ThreadShare::Take(unsigned int most)
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        const unsigned int taken = std::min(most, state->spare);
        state->spare -= taken;
        return taken;
    }

    unsigned int ThreadShare::Spare() const
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->spare;
    }
}
