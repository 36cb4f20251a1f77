// A function run on a worker thread of its own, and the library's one log sink.
#include "Tessalume/Task.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "Tessalume/Error.hpp"
#include "foundation/PIMPL.hpp"

namespace HEIC
{
    namespace
    {
        // What the worker of a run shares with the handle. The worker keeps it alive until its
        // body has ended, so a task destroyed from inside its own function, or a handle moved
        // during a run, never leaves the worker with dangling state.
        struct RunState
        {
            // Guards running, logMessageCallback and lastRunException; held while the log
            // message callback runs, never while the task function runs.
            std::mutex lock;
            std::condition_variable runEnded;
            bool running = false;
            // Counts the runs started, so that a waiter can tell that the run it waited for
            // has ended even when the next one has already begun.
            std::uint64_t runsStarted = 0;
            std::function<void()> function;
            std::function<void(const std::string&)> logMessageCallback;
            std::exception_ptr lastRunException;
        };

        // The task whose function the calling thread is executing, if any.
        thread_local RunState* currentTask = nullptr;
        // The task whose log message callback the calling thread is executing, if any.
        thread_local RunState* deliveringTask = nullptr;

        std::system_error WouldDeadlock()
        {
            return std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        }

        void WorkerBody(const std::shared_ptr<RunState>& state)
        {
            currentTask = state.get();
            std::exception_ptr escaped;
            try
            {
                state->function();
            }
            catch (...)
            {
                escaped = std::current_exception();
            }
            currentTask = nullptr;

            std::lock_guard<std::mutex> guard(state->lock);
            state->running = false;
            state->lastRunException = std::move(escaped);
            state->runEnded.notify_all();
        }

        // Joins a worker, unless it is the calling thread itself (a task destroyed or
        // reassigned by its own function): that one finishes on its own.
        void Release(std::thread& worker)
        {
            if (!worker.joinable())
                return;
            if (worker.get_id() == std::this_thread::get_id())
                worker.detach();
            else
                worker.join();
        }
    }

    class Task::IMPL
    {
    public:
        IMPL() : state(std::make_shared<RunState>()) {}

        explicit IMPL(std::function<void()> function) : IMPL()
        {
            state->function = std::move(function);
        }

        // A copy runs the same function; it has its own lock, no log message callback and no
        // worker. The function is never changed after construction, so it is read unlocked.
        IMPL(const IMPL& other) : IMPL(other.state->function) {}

        ~IMPL()
        {
            std::thread ending;
            if (deliveringTask == state.get())
            {
                // Destroyed from inside its own log message callback: this thread is the
                // worker and already holds the lock, so the worker is taken as it is and
                // finishes on its own.
                ending = std::move(worker);
                Release(ending);
                return;
            }
            {
                std::lock_guard<std::mutex> guard(state->lock);
                ending = std::move(worker);
            }
            Release(ending);
        }

        IMPL& operator=(const IMPL&) = delete;

        std::shared_ptr<RunState> state;
        // The worker of the last run, until someone joins it; guarded by state->lock.
        // WaitUntilFinished (const) joins it, hence mutable.
        mutable std::thread worker;
    };

    Task::Task(std::function<void()> function) : Object(std::move(function)) {}

    void Task::Run()
    {
        RunState& state = *impl->state;
        // The log message callback runs during a run, on the worker, holding the lock.
        if (deliveringTask == &state)
            throw Error(ErrorCode::InvalidArgument, "Task is already running");
        std::thread ended;
        {
            std::lock_guard<std::mutex> guard(state.lock);
            if (!state.function)
                throw Error(ErrorCode::InvalidArgument, "No task function defined");
            if (state.running)
                throw Error(ErrorCode::InvalidArgument, "Task is already running");
            state.running = true;
            ++state.runsStarted;
            state.lastRunException = nullptr;
            ended = std::move(impl->worker);
            // The worker is started and stored under the lock: a Run on another thread that
            // sees this run ended must find its worker there to join.
            try
            {
                impl->worker = std::thread(WorkerBody, impl->state);
            }
            catch (...)
            {
                state.running = false;
                state.runEnded.notify_all();
                Release(ended);
                throw;
            }
        }
        // The previous worker had finished its body (running was clear): this is quick.
        Release(ended);
    }

    void Task::WaitUntilFinished() const
    {
        RunState& state = *impl->state;
        if (currentTask == &state)
            throw WouldDeadlock();

        std::thread joining;
        {
            std::unique_lock<std::mutex> guard(state.lock);
            if (!impl->worker.joinable())
            {
                // Either idle, or another thread is joining the worker, or Run has not stored
                // it yet: the end of the run is signalled either way.
                const std::uint64_t awaited = state.runsStarted;
                state.runEnded.wait(guard, [&state, awaited] { return !state.running || state.runsStarted != awaited; });
                return;
            }
            // Exactly one waiter takes the worker and joins it.
            joining = std::move(impl->worker);
        }
        joining.join();
    }

    void Task::SetLogMessageCallback(std::function<void(const std::string&)> callback)
    {
        RunState& state = *impl->state;
        if (deliveringTask == &state)
            throw WouldDeadlock();
        {
            std::lock_guard<std::mutex> guard(state.lock);
            std::swap(state.logMessageCallback, callback);
        }
        // The old callback is destroyed here, outside the lock.
    }

    std::exception_ptr Task::GetLastRunException() const
    {
        RunState& state = *impl->state;
        // Asked from inside the log message callback, whose run is under way: nothing yet.
        if (deliveringTask == &state)
            return nullptr;
        std::lock_guard<std::mutex> guard(state.lock);
        return state.lastRunException;
    }

    void Task::Log(const std::string& message)
    {
        RunState* task = currentTask;
        // Dropped off a worker, and when the callback logs itself (its lock is held).
        if (task == nullptr || deliveringTask == task)
            return;

        std::lock_guard<std::mutex> guard(task->lock);
        if (!task->logMessageCallback)
            return;

        struct Delivering
        {
            RunState* previous;
            explicit Delivering(RunState* task) : previous(deliveringTask) { deliveringTask = task; }
            ~Delivering() { deliveringTask = previous; }
        } delivering(task);
        task->logMessageCallback(message);
    }
}

TESSALUME_DEFINE_HANDLE(Task)
