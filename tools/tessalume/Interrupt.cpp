#include "Interrupt.hpp"

#include <atomic>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace Tool
{
    namespace Interrupt
    {
        namespace
        {
            std::atomic<int> received{0};
        }

        void Catch(std::function<void(int)> onFirst)
        {
            sigset_t signals;
            sigemptyset(&signals);
            sigaddset(&signals, SIGINT);
            sigaddset(&signals, SIGTERM);
            pthread_sigmask(SIG_BLOCK, &signals, nullptr);
            // Detached: it waits until the process ends, and touches nothing that exit destroys
            // but what `onFirst` holds, which the caller keeps for the process's life.
            std::thread([signals, onFirst = std::move(onFirst)] {
                for (;;)
                {
                    int signal = 0;
                    if (sigwait(&signals, &signal) != 0)
                        continue;
                    int none = 0;
                    if (received.compare_exchange_strong(none, signal))
                        onFirst(signal);
                    else
                        _exit(ExitStatus(signal));
                }
            }).detach();
        }

        int Received() { return received.load(); }

        int ExitStatus(int signal) { return 128 + signal; }
    }
}
