// PLACEHOLDER until the real Task lands: logging drops every message and Run refuses.
#include "Tessalume/Task.hpp"

#include <stdexcept>

#include "foundation/PIMPL.hpp"

namespace HEIC
{
    class Task::IMPL
    {
    public:
        IMPL() = default;
        explicit IMPL(std::function<void()> function) : function(std::move(function)) {}
        IMPL(const IMPL& other) : function(other.function) {}
        std::function<void()> function;
    };

    Task::Task(std::function<void()> function) : Object(std::move(function)) {}
    void Task::Run() { throw std::runtime_error("No task function defined"); }
    void Task::WaitUntilFinished() const {}
    void Task::SetLogMessageCallback(std::function<void(const std::string&)>) {}
    void Task::Log(const std::string&) {}
}

TESSALUME_DEFINE_HANDLE(Task)
