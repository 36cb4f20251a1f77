// Task: a function on a worker thread, and the log sink.
#include <functional>
#include <string>

#include <Tessalume/Task.hpp>

#include "Frame.hpp"
#include "Messages.hpp"

using namespace Tessalink;
using HEIC::Task;

TESSALINK_EXPORT void* CSharp_new_Task(void* function)
{
    return Guard([&]() -> void* {
        if (IsMissing(function, Messages::TaskFunctionValue))
            return nullptr;
        return new Task(ObjectAt<std::function<void()>>(function));
    });
}

TESSALINK_EXPORT void CSharp_Task_Log(const char* message)
{
    Guard([&] {
        if (!IsMissing(message, Messages::NullString))
            Task::Log(std::string(message));
    });
}

TESSALINK_EXPORT void CSharp_Task_SetLogMessageCallback(void* self, void* callback)
{
    Guard([&] {
        if (!IsMissing(callback, Messages::LogMessageCallbackValue))
            ObjectAt<Task>(self).SetLogMessageCallback(ObjectAt<std::function<void(const std::string&)>>(callback));
    });
}

TESSALINK_EXPORT void CSharp_Task_Run(void* self)
{
    Guard([&] { ObjectAt<Task>(self).Run(); });
}

TESSALINK_EXPORT void CSharp_Task_WaitUntilFinished(void* self)
{
    Guard([&] { ObjectAt<Task>(self).WaitUntilFinished(); });
}

// The log lines of a conversion reach only the task whose worker runs it: `work` runs on a
// task's worker with `log` as its log message callback, and this returns when it has.
TESSALINK_EXPORT void CSharp_RunWithLog(TessalinkWork work, TessalinkLogCallback log)
{
    Guard([&] {
        if (IsMissing(reinterpret_cast<const void*>(work), Messages::TaskFunctionValue))
            return;
        Task task([work] { work(); });
        if (log)
            task.SetLogMessageCallback([log](const std::string& line) { log(line.c_str()); });
        task.Run();
        task.WaitUntilFinished();
    });
}

TESSALINK_EXPORT void CSharp_delete_Task(void* self)
{
    delete static_cast<Task*>(self);
}
