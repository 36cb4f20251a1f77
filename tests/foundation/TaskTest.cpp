/*
 * Exercises a task that runs a function on its own worker thread, one run at a time, and hands the
 * worker's log lines to a callback. Log is static and finds its task through the calling thread,
 * so lines from other threads go nowhere. Copies take the function but neither the run nor the
 * callback, while a move takes the whole state along. The tests steer the threads with gates, and
 * read plain variables written by the worker only after the run has been waited for or has
 * signalled its end.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Task.hpp"

using HEIC::Task;

namespace
{
    // A one-shot signal between threads.
    class Gate
    {
    public:
        // Once opened, a gate stays open, so a later Wait returns at once. Notifying under the
        // lock keeps a waiter from returning, and perhaps destroying the gate, while notify_all is
        // still using it.
        void Open()
        {
            std::lock_guard<std::mutex> guard(lock);
            open = true;
            changed.notify_all();
        }
        void Wait()
        {
            std::unique_lock<std::mutex> guard(lock);
            // The predicate covers both a spurious wake-up and an Open that came before the Wait.
            changed.wait(guard, [this] { return open; });
        }

    private:
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
    };

    // Collects log lines; safe to read once the run has been waited for.
    struct LogLines
    {
        std::mutex lock;
        std::vector<std::string> lines;
        std::function<void(const std::string&)> Callback()
        {
            // The callback captures this, so the object must stay where it is and outlive every
            // run that logs to it.
            return [this](const std::string& line) {
                std::lock_guard<std::mutex> guard(lock);
                lines.push_back(line);
            };
        }
    };

    // Turns the outcome of Run into text: empty when the run has started, otherwise the message of
    // the refusal. It does not wait for the run to end.
    std::string RunError(Task& task)
    {
        try
        {
            task.Run();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "";
    }
}

TEST(TaskTest, RunsTheFunctionOnAWorkerAndRoutesItsLogLines)
{
    // A default id stands for no thread, so the first check below proves that the function ran at
    // all, and the second that it ran on another thread.
    std::thread::id workerID;
    LogLines log;
    Task task([&workerID] {
        workerID = std::this_thread::get_id();
        Task::Log("first");
        Task::Log("");
        Task::Log("third line");
    });
    task.SetLogMessageCallback(log.Callback());
    task.Run();
    task.WaitUntilFinished();

    EXPECT_NE(workerID, std::thread::id());
    EXPECT_NE(workerID, std::this_thread::get_id());
    // The empty string is a line like any other and must arrive in its place.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"first", "", "third line"}));
    EXPECT_EQ(task.GetLastRunException(), nullptr);
}

TEST(TaskTest, LogsAreDroppedOffTheWorkerAndWithoutCallback)
{
    // No task at all on this thread.
    EXPECT_NO_THROW(Task::Log("nobody listens"));

    // A worker whose task has no callback.
    std::atomic<bool> ran{false};
    Task silent([&ran] {
        Task::Log("dropped");
        // Set after the Log call, so it also shows that logging without a callback returned
        // normally.
        ran = true;
    });
    silent.Run();
    silent.WaitUntilFinished();
    EXPECT_TRUE(ran);

    // The caller's thread and a thread that the task function starts itself are not the
    // worker: their lines are dropped, the worker's own line arrives.
    LogLines log;
    Task task([] {
        std::thread inner([] { Task::Log("from an inner thread"); });
        inner.join();
        Task::Log("from the worker");
    });
    task.SetLogMessageCallback(log.Callback());
    // This thread is not the worker, neither before the run nor during it, so having a callback
    // set makes no difference to its lines.
    Task::Log("from the caller");
    task.Run();
    Task::Log("from the caller during the run");
    task.WaitUntilFinished();
    EXPECT_EQ(log.lines, std::vector<std::string>{"from the worker"});
}

TEST(TaskTest, SecondRunIsRefusedWhileRunning)
{
    Gate started, release;
    std::atomic<int> runs{0};
    Task task([&] {
        ++runs;
        started.Open();
        release.Wait();
    });
    task.Run();
    // Without this wait the second Run could come before the function had begun. The closed
    // release gate then holds the run open while the refusal is checked.
    started.Wait();
    EXPECT_EQ(RunError(task), "Task is already running");
    release.Open();
    task.WaitUntilFinished();
    // The refused call must not have been queued: exactly one run has happened by now.
    EXPECT_EQ(runs, 1);

    // Once ended and joined it can run again.
    task.Run();
    task.WaitUntilFinished();
    EXPECT_EQ(runs, 2);
}

TEST(TaskTest, RunFromInsideItsOwnFunctionIsRefused)
{
    std::string error;
    Task* self = nullptr;
    Task task([&] { error = RunError(*self); });
    // The lambda needs the task's address, which is stored before Run so that the worker finds it
    // set.
    self = &task;
    task.Run();
    task.WaitUntilFinished();
    EXPECT_EQ(error, "Task is already running");
}

TEST(TaskTest, EmptyFunctionIsRefusedAndTaskStaysIdle)
{
    Task task{std::function<void()>()};
    EXPECT_EQ(RunError(task), "No task function defined");
    EXPECT_NO_THROW(task.WaitUntilFinished());
    // The same message again, not "Task is already running": the first refusal must not leave the
    // task marked as busy.
    EXPECT_EQ(RunError(task), "No task function defined");
}

TEST(TaskTest, WaitUntilFinishedOnANeverRunTaskReturnsAtOnce)
{
    Task task([] {});
    task.WaitUntilFinished();
    // A second wait has nothing left to join and must return as well.
    task.WaitUntilFinished();
}

TEST(TaskTest, RunAgainJoinsTheEndedWorker)
{
    // Nobody waits between the runs: each Run finds the previous worker ended but unjoined
    // (once its run is over) and must join it.
    std::atomic<int> runs{0};
    Task task([&runs] { ++runs; });
    for (int i = 0; i < 5; ++i)
    {
        std::string error;
        // Retries until the previous run is over. Only an accepted Run leaves the loop, so five
        // passes make exactly five runs.
        while (!(error = RunError(task)).empty())
        {
            // Any other refusal ends the test instead of looping forever.
            ASSERT_EQ(error, "Task is already running");
            std::this_thread::yield();
        }
    }
    task.WaitUntilFinished();
    EXPECT_EQ(runs, 5);
}

TEST(TaskTest, CallbackReplacedDuringARunTakesEffectForTheNextLine)
{
    Gate firstLogged, replaced;
    LogLines oldLog, newLog;
    Task task([&] {
        Task::Log("one");
        // Opened only after Log has returned, so "one" has already reached the old callback. The
        // worker then stays parked until the new callback is in place, which makes the target of
        // "two" certain.
        firstLogged.Open();
        replaced.Wait();
        Task::Log("two");
    });
    task.SetLogMessageCallback(oldLog.Callback());
    task.Run();
    firstLogged.Wait();
    task.SetLogMessageCallback(newLog.Callback());
    replaced.Open();
    task.WaitUntilFinished();
    EXPECT_EQ(oldLog.lines, std::vector<std::string>{"one"});
    EXPECT_EQ(newLog.lines, std::vector<std::string>{"two"});
}

TEST(TaskTest, LineBeingDeliveredCompletesWithTheOldCallback)
{
    Gate inCallback, releaseCallback;
    std::vector<std::string> oldLines;
    LogLines newLog;
    Task task([] {
        Task::Log("one");
        Task::Log("two");
    });
    task.SetLogMessageCallback([&](const std::string& line) {
        // Only the first line parks here, because the list is still empty then. If the old
        // callback gets "two" as well, it passes straight through.
        if (oldLines.empty())
        {
            inCallback.Open();
            releaseCallback.Wait();
        }
        oldLines.push_back(line);
    });
    task.Run();
    inCallback.Wait();
    // The replacement blocks until the line under way is delivered.
    std::thread replacer([&] { task.SetLogMessageCallback(newLog.Callback()); });
    // Gives the other thread time to reach the setter. The checks hold even if it arrives later.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    releaseCallback.Open();
    replacer.join();
    task.WaitUntilFinished();
    ASSERT_GE(oldLines.size(), 1u);
    EXPECT_EQ(oldLines[0], "one");
    // Once "one" is delivered, the worker and the replacing thread race for the task, so "two" may
    // go to either callback. It must arrive exactly once.
    EXPECT_EQ(oldLines.size() + newLog.lines.size(), 2u);
}

TEST(TaskTest, EmptyCallbackRemovesTheCallback)
{
    LogLines log;
    Task task([] { Task::Log("dropped"); });
    task.SetLogMessageCallback(log.Callback());
    task.SetLogMessageCallback(nullptr);
    task.Run();
    task.WaitUntilFinished();
    EXPECT_TRUE(log.lines.empty());
}

TEST(TaskTest, CopiesRunTheSameFunctionWithoutCallback)
{
    std::atomic<int> runs{0};
    LogLines log;
    Task original([&runs] {
        ++runs;
        Task::Log("line");
    });
    original.SetLogMessageCallback(log.Callback());

    Task copy(original);
    // The copy runs the original's function, so the shared counter rises, but its line must not
    // reach the original's log.
    copy.Run();
    copy.WaitUntilFinished();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(log.lines.empty());

    Task assigned([] {});
    // Assignment replaces the target's own function and, like copying, brings no callback with it.
    assigned = original;
    assigned.Run();
    assigned.WaitUntilFinished();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(log.lines.empty());

    LogLines ownLog;
    copy.SetLogMessageCallback(ownLog.Callback());
    copy.Run();
    copy.WaitUntilFinished();
    EXPECT_EQ(ownLog.lines, std::vector<std::string>{"line"});

    original.Run();
    original.WaitUntilFinished();
    // Exactly one line: the original kept its callback through the copying, and none of the
    // copies' runs logged here.
    EXPECT_EQ(log.lines, std::vector<std::string>{"line"});
}

TEST(TaskTest, CopyOfARunningTaskIsIdle)
{
    Gate started, release;
    std::atomic<int> runs{0};
    Task task([&] {
        // Both tasks share this function, but only the first run parks. If the copy's run stopped
        // at the gate too, the test would hang, since release opens only after that run has been
        // waited for.
        if (++runs == 1)
        {
            started.Open();
            release.Wait();
        }
    });
    task.Run();
    started.Wait();
    Task copy(task);
    copy.Run();  // not "already running"
    copy.WaitUntilFinished();
    release.Open();
    task.WaitUntilFinished();
    EXPECT_EQ(runs, 2);
}

TEST(TaskTest, DestroyingARunningTaskWaitsForTheRun)
{
    Gate started;
    std::atomic<bool> finished{false};
    {
        // The inner block ends the task's life while its function is still sleeping, so the
        // destructor has to wait. The flag outside can be true afterwards only if it did.
        Task task([&] {
            started.Open();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            finished = true;
        });
        task.Run();
        started.Wait();
    }
    EXPECT_TRUE(finished);

    // An ended, unjoined worker is joined by the destructor too.
    std::atomic<bool> ran{false};
    {
        Task task([&ran] { ran = true; });
        task.Run();
        // The flag is set shortly before the worker ends, so the destructor may meet a worker that
        // is just finishing or one already done.
        while (!ran)
            std::this_thread::yield();
    }
}

TEST(TaskTest, AssigningToARunningTaskWaitsForTheRun)
{
    Gate started;
    std::atomic<bool> finished{false};
    Task task([&] {
        started.Open();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        finished = true;
    });
    task.Run();
    started.Wait();
    Task other([] {});
    task = other;
    // No explicit wait comes before this check: the assignment itself must have waited for the old
    // run.
    EXPECT_TRUE(finished);
    EXPECT_NO_THROW(task.Run());
    task.WaitUntilFinished();

    // Self-assignment of a running task: the old state's run is waited for, the new state
    // (a copy) is idle and can run.
    std::atomic<int> runs{0};
    Gate selfStarted;
    Task self([&] {
        ++runs;
        selfStarted.Open();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    self.Run();
    selfStarted.Wait();
    Task& alias = self;
    self = alias;
    // Assigning must not start a run by itself; the second one comes only from the Run below.
    EXPECT_EQ(runs, 1);
    self.Run();
    self.WaitUntilFinished();
    EXPECT_EQ(runs, 2);
}

TEST(TaskTest, MovingAHandleDuringARunKeepsTheRunIntact)
{
    Gate started, release;
    LogLines log;
    Task task([&] {
        started.Open();
        release.Wait();
        // Logged when the task has changed handles twice, so the worker must reach the callback
        // through the state that moved and not through the handle it was started from.
        Task::Log("after the move");
    });
    task.SetLogMessageCallback(log.Callback());
    task.Run();
    started.Wait();
    Task moved(std::move(task));
    Task target([] {});
    target = std::move(moved);  // the target's idle state goes to `moved`
    release.Open();
    // The run now belongs to target, so this wait covers the function started through the first
    // handle.
    target.WaitUntilFinished();
    EXPECT_EQ(log.lines, std::vector<std::string>{"after the move"});

    // A moved-from handle can be assigned and used again.
    std::atomic<bool> ran{false};
    task = Task([&ran] { ran = true; });
    task.Run();
    task.WaitUntilFinished();
    EXPECT_TRUE(ran);
}

TEST(TaskTest, EscapedExceptionEndsTheRunAndIsReported)
{
    std::atomic<bool> fail{true};
    LogLines log;
    Task task([&fail] {
        Task::Log("before");
        // Read on each run, so clearing the flag later lets the same function end normally.
        if (fail)
            throw std::runtime_error("task failed");
    });
    task.SetLogMessageCallback(log.Callback());
    task.Run();
    task.WaitUntilFinished();

    std::exception_ptr escaped = task.GetLastRunException();
    // ASSERT rather than EXPECT, because rethrowing a null exception_ptr is undefined.
    ASSERT_NE(escaped, nullptr);
    try
    {
        std::rethrow_exception(escaped);
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "task failed");
    }
    // The worker's slot was cleared with the run, and the task can run again.
    fail = false;
    task.Run();
    task.WaitUntilFinished();
    // The stored exception belongs to the last run only: a run that ends normally replaces it with
    // null.
    EXPECT_EQ(task.GetLastRunException(), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"before", "before"}));

    // Anything thrown is caught, not only std::exception.
    Task odd([] { throw 42; });
    odd.Run();
    odd.WaitUntilFinished();
    EXPECT_NE(odd.GetLastRunException(), nullptr);
    // A copy starts with no run behind it and so has no exception to report.
    EXPECT_EQ(Task(odd).GetLastRunException(), nullptr);
}

TEST(TaskTest, ConcurrentWaitersAllReturnAfterTheRun)
{
    Gate started, release;
    std::atomic<bool> finished{false};
    Task task([&] {
        started.Open();
        release.Wait();
        finished = true;
    });
    task.Run();
    started.Wait();
    std::atomic<int> returned{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            task.WaitUntilFinished();
            // Counts a waiter only if the run was already over when its wait returned; one that
            // came back early would leave the total below four.
            if (finished)
                ++returned;
        });
    // Makes it likely that all four are blocked when the gate opens. The expected result does not
    // depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    release.Open();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(returned, 4);
}

TEST(TaskTest, ConcurrentWaitersAreNotHeldByTheNextRun)
{
    // Two threads wait for a run: one joins the worker, the other waits for the end of the
    // run. A Run that starts the next run at once must not keep the second waiting for that
    // run too, which here waits for both waiters (and gives up after a while).
    for (int round = 0; round < 20; ++round)
    {
        Gate firstStarted, releaseFirst;
        std::mutex lock;
        std::condition_variable changed;
        int waitersReturned = 0;
        bool secondRunSawBoth = false;
        std::atomic<int> runs{0};
        Task task([&] {
            // The first run parks at the gate and returns. The second goes on to wait for both
            // waiters, which can come back in time only if they are not held by the second run
            // itself.
            if (++runs == 1)
            {
                firstStarted.Open();
                releaseFirst.Wait();
                return;
            }
            std::unique_lock<std::mutex> guard(lock);
            // wait_for returns the predicate's final value, so a timeout after one second stores
            // false instead of hanging the test.
            secondRunSawBoth = changed.wait_for(guard, std::chrono::seconds(1), [&] { return waitersReturned == 2; });
        });
        task.Run();
        firstStarted.Wait();
        std::vector<std::thread> waiters;
        std::atomic<int> waiting{0};
        for (int i = 0; i < 2; ++i)
            waiters.emplace_back([&] {
                // Counted before the call, not inside it, which is why a short sleep follows once
                // both have been seen.
                ++waiting;
                task.WaitUntilFinished();
                std::lock_guard<std::mutex> guard(lock);
                ++waitersReturned;
                changed.notify_all();
            });
        while (waiting < 2)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // both inside the wait
        releaseFirst.Open();
        // Tries without a pause so that the second run starts as soon as the first is over, when
        // the waiters may not have returned yet. The call that is not refused has started it.
        while (RunError(task) == "Task is already running")
        {
        }
        for (std::thread& waiter : waiters)
            waiter.join();
        // Needed before the flag is read, and before the gates and counters of this round, which
        // the function uses by reference, go out of scope.
        task.WaitUntilFinished();
        ASSERT_TRUE(secondRunSawBoth) << "round " << round;
    }
}

TEST(TaskTest, WaitingFromTheOwnWorkerFailsInsteadOfDeadlocking)
{
    Task* self = nullptr;
    bool threw = false;
    Task task([&] {
        try
        {
            self->WaitUntilFinished();
        }
        catch (const std::system_error& error)
        {
            // Only the deadlock code counts. A system_error with another code leaves the flag
            // false and fails the test.
            threw = error.code() == std::errc::resource_deadlock_would_occur;
        }
    });
    self = &task;
    task.Run();
    task.WaitUntilFinished();
    EXPECT_TRUE(threw);
}

TEST(TaskTest, TaskDestroyedByItsOwnFunction)
{
    Gate runReturned;
    std::promise<void> destroyed;
    // The function shares ownership of the pointer that owns its task, so the holder is still
    // there while it is being reset. That reset also breaks the ownership cycle between the two.
    auto holder = std::make_shared<std::unique_ptr<Task>>();
    *holder = std::make_unique<Task>([holder, &runReturned, &destroyed] {
        // Keeps the function from destroying the task while Run is still executing on the starting
        // thread.
        runReturned.Wait();
        holder->reset();  // the worker cannot join itself: it finishes on its own
        // Logging must still be possible here, although the task that started this worker no
        // longer exists.
        Task::Log("after the task is gone");
        destroyed.set_value();
    });
    (*holder)->Run();
    runReturned.Open();
    // There is no task left to wait on, so the promise tells when the function is done.
    destroyed.get_future().wait();
    // The detached worker ends right after.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(TaskTest, CallbackThatCallsIntoItsOwnTask)
{
    Task* self = nullptr;
    std::vector<std::string> lines;
    bool setterRefused = false;
    Task task([] { Task::Log("outer"); });
    self = &task;
    // Runs on the worker in the middle of a Log call, so both calls below re-enter the task from
    // the thread that is already delivering a line.
    task.SetLogMessageCallback([&](const std::string& line) {
        lines.push_back(line);
        Task::Log("inner");  // would take the held lock: dropped
        try
        {
            self->SetLogMessageCallback(nullptr);
        }
        catch (const std::system_error& error)
        {
            setterRefused = error.code() == std::errc::resource_deadlock_would_occur;
        }
    });
    task.Run();
    task.WaitUntilFinished();
    // The inner line is absent, and the refused setter did not disturb the run.
    EXPECT_EQ(lines, std::vector<std::string>{"outer"});
    EXPECT_TRUE(setterRefused);
}

TEST(TaskTest, CallbackThatRunsQueriesOrDestroysItsOwnTask)
{
    // The callback holds the task's lock: none of these may wait for it.
    std::string runError;
    bool noException = false;
    std::promise<void> finished;
    auto holder = std::make_shared<std::unique_ptr<Task>>();
    *holder = std::make_unique<Task>([&finished] {
        Task::Log("run");
        Task::Log("destroy");
        Task::Log("after");  // the callback still receives it: the run goes on
        finished.set_value();
    });
    std::vector<std::string> lines;
    (*holder)->SetLogMessageCallback([holder, &runError, &noException, &lines](const std::string& line) {
        lines.push_back(line);
        if (line == "run")
        {
            // The run that is logging this line is still active, so starting another must be
            // refused at once instead of blocking.
            runError = RunError(**holder);
            noException = (*holder)->GetLastRunException() == nullptr;
        }
        else if (line == "destroy")
            holder->reset();
    });
    // Taken before the run starts: from then on the worker may reset the holder, so this thread no
    // longer reads through it.
    Task* task = holder->get();
    task->Run();
    // The task is destroyed during its run and cannot be waited on. The promise is set after the
    // last line, so the checks below see the complete list.
    finished.get_future().wait();
    // The detached worker ends right after.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(runError, "Task is already running");
    EXPECT_TRUE(noException);
    EXPECT_EQ(lines, (std::vector<std::string>{"run", "destroy", "after"}));

    // Assigning to the task from inside its callback replaces its state the same way.
    Gate assigned;
    // The callback reaches the task through this pointer and replaces it while its own line is
    // being delivered.
    Task* self = nullptr;
    std::atomic<int> runs{0};
    Task reassigned([&runs] {
        ++runs;
        Task::Log("assign");
    });
    self = &reassigned;
    reassigned.SetLogMessageCallback([&self, &assigned](const std::string&) {
        *self = Task([] {});
        assigned.Open();
    });
    reassigned.Run();
    assigned.Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reassigned.Run();  // the new state is idle
    reassigned.WaitUntilFinished();
    // The second Run executes the empty function that was assigned, so the counter stays at one.
    EXPECT_EQ(runs, 1);
}

TEST(TaskTest, CallbackExceptionPassesToTheLogger)
{
    std::vector<std::string> seen;
    int calls = 0;
    Task task([&seen] {
        // The callback's exception comes out of Log inside the task function, which can handle it
        // like any other.
        try
        {
            Task::Log("throws");
        }
        catch (const std::runtime_error& error)
        {
            seen.push_back(error.what());
        }
        Task::Log("second");  // the lock was released
    });
    task.SetLogMessageCallback([&calls](const std::string& line) {
        // Only the first call throws; the second must get through, which it could not if the
        // failed delivery had kept the lock.
        if (++calls == 1)
            throw std::runtime_error("callback failed: " + line);
    });
    task.Run();
    task.WaitUntilFinished();
    EXPECT_EQ(seen, std::vector<std::string>{"callback failed: throws"});
    EXPECT_EQ(calls, 2);
    // The function caught the exception itself, so none left the run.
    EXPECT_EQ(task.GetLastRunException(), nullptr);
}

TEST(TaskTest, ManyTasksLogConcurrentlyToTheirOwnCallbacks)
{
    constexpr int taskCount = 8;
    constexpr int lineCount = 200;
    // Created at full size and never resized: the callbacks point into the elements, and a mutex
    // cannot be moved.
    std::vector<LogLines> logs(taskCount);
    std::vector<Task> tasks;
    for (int t = 0; t < taskCount; ++t)
    {
        tasks.emplace_back([t] {
            for (int i = 0; i < lineCount; ++i)
                Task::Log(std::to_string(t) + ":" + std::to_string(i));
        });
        // Growing the vector relocates tasks whose callbacks are already set. They must be moved,
        // because a copy would lose its callback; std::vector moves copyable elements only if
        // their move constructor is noexcept.
        tasks.back().SetLogMessageCallback(logs[t].Callback());
    }
    for (Task& task : tasks)
        task.Run();
    for (Task& task : tasks)
        task.WaitUntilFinished();
    for (int t = 0; t < taskCount; ++t)
    {
        // ASSERT guards the indexing below. Each log must hold its own task's 200 lines, in the
        // order they were written.
        ASSERT_EQ(logs[t].lines.size(), static_cast<size_t>(lineCount));
        for (int i = 0; i < lineCount; ++i)
            EXPECT_EQ(logs[t].lines[i], std::to_string(t) + ":" + std::to_string(i));
    }
}

TEST(TaskTest, ConcurrentRunsOfOneTaskStartOneRunAtATime)
{
    std::atomic<int> active{0}, overlaps{0}, runs{0};
    Task task([&] {
        // Above one means that two runs were inside the function at the same moment.
        if (++active > 1)
            ++overlaps;
        ++runs;
        --active;
    });
    std::atomic<int> started{0}, refused{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
            {
                const std::string error = RunError(task);
                // A message other than the expected refusal is counted nowhere, so the total below
                // would fall short of 4 * 200 = 800 calls.
                if (error.empty())
                    ++started;
                else if (error == "Task is already running")
                    ++refused;
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    // The callers are done, but the last accepted run may still be going; the counters are final
    // only after this wait.
    task.WaitUntilFinished();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(started + refused, 800);
    // Each accepted call must have run the function exactly once, with none lost or doubled.
    EXPECT_EQ(runs, started);
}
