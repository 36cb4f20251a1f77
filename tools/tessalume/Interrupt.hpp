// SIGINT and SIGTERM during a batch: taken by a thread of their own instead of ending the
// process, so that no new file is started, the conversions under way stop at their next tile
// or band of rows (one that is writing its output finishes it), and the tool can say what it did.
#ifndef TESSALUME_TOOL_INTERRUPT_HPP
#define TESSALUME_TOOL_INTERRUPT_HPP

#include <functional>

namespace Tool
{
    // A conversion is stopped at its next step by HEIC::Error(ErrorCode::Cancelled) thrown from
    // its progress callback, and at its next tile or band of rows by the same from its stop
    // check.
    namespace Interrupt
    {
        // Blocks the two signals in the calling thread, and so in every thread started after
        // it, and starts the thread that waits for them. `onFirst` runs on that thread when
        // the first one comes. A second signal ends the process at once.
        void Catch(std::function<void(int signal)> onFirst);
        // The signal that came, or 0.
        int Received();
        // 130 for SIGINT, 143 for SIGTERM.
        int ExitStatus(int signal);
    }
}

#endif
