// A function run on a worker thread of its own, and the library's one log sink.
#ifndef TESSALUME_TASK_HPP
#define TESSALUME_TASK_HPP

#include <functional>
#include <string>

#include "Object.hpp"

namespace HEIC
{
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

        // Hands the message to the log callback of the task whose worker is the calling
        // thread; on any other thread the message is dropped.
        static void Log(const std::string& message);

    private:
        friend class Ovrin::PIMPL::Object<Task>;
        class IMPL;
    };
}

#endif
