// A function run on a worker thread of its own, and the library's one log sink.
#ifndef TESSALUME_TASK_HPP
#define TESSALUME_TASK_HPP

#include <exception>
#include <functional>
#include <string>

#include "Object.hpp"

namespace HEIC
{
    // Lifetime of a run:
    // - Destroying a task, or copy-assigning to it, while its run is under way waits for that
    //   run to end. Move assignment swaps states: the run under way then belongs to the source
    //   handle, whose destruction waits for it. A task destroyed by its own task function
    //   leaves its worker to finish on its own.
    // - A worker whose run ended before anyone waited for it is joined by the next Run, by
    //   WaitUntilFinished, by assignment or by destruction.
    // - An exception that escapes the task function is caught on the worker; the run then ends
    //   as usual (not running, no current task) and GetLastRunException reports it.
    // - If the worker thread cannot be started, Run leaves the task idle and lets the thread
    //   library's exception pass.
    // - On the task's own worker, WaitUntilFinished fails with std::system_error
    //   (resource_deadlock_would_occur), since the run cannot end while it waits; so does
    //   SetLogMessageCallback called from inside the log message callback, which cannot be
    //   replaced while it runs. A message that the log message callback logs itself is dropped.
    //   Run called from inside the log message callback fails with "Task is already running";
    //   destroying or assigning to the task there leaves its worker to finish on its own.
    class TESSALUME_EXPORT Task : public Ovrin::PIMPL::Object<Task>
    {
    public:
        Task(std::function<void()> function);
        Task(const Task& other);
        Task(Task&& other) noexcept;
        Task& operator=(const Task& other);
        Task& operator=(Task&& other) noexcept;
        ~Task() override;

        void Run();
        void WaitUntilFinished() const;
        void SetLogMessageCallback(std::function<void(const std::string&)> callback);

        // The exception that escaped the task function in the last run that has ended; a null
        // pointer when that run returned normally, while a run is under way, and before the
        // first run. Run clears it; a copy does not carry it.
        std::exception_ptr GetLastRunException() const;

        // Hands the message to the log callback of the task whose worker is the calling
        // thread; on any other thread the message is dropped.
        static void Log(const std::string& message);

    private:
        friend class Ovrin::PIMPL::Object<Task>;
        class IMPL;
    };
}

#endif
