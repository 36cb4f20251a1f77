// The process-wide callback registry, written only by the four registration exports.
#include "Frame.hpp"

#include <exception>
#include <string>

#include <Tessalume/Error.hpp>

#include "foundation/Failure.hpp"

namespace
{
    // Must match both the parameter count of the registration export and the range of
    // ManagedException, whose values index the table below.
    constexpr int GeneralCallbackCount = 11;

    // Starts out all null, and a null entry is skipped when a failure is reported. Nothing here
    // synchronises access, so registration has to be finished before other threads make calls.
    TessalinkExceptionCallback generalCallbacks[GeneralCallbackCount] = {};
    TessalinkExceptionArgumentCallback argumentCallback = nullptr;          // code 0
    TessalinkExceptionArgumentCallback argumentNullCallback = nullptr;      // code 1
    TessalinkExceptionArgumentCallback argumentOutOfRangeCallback = nullptr; // code 2
    TessalinkStringCallback stringCallback = nullptr;
    // Kept so that the registration matches the managed side; no wrapper returns a wide string.
    TessalinkWStringCallback wideStringCallback = nullptr;

    // The code of the last failure that ReportCurrentException reported on this thread.
    thread_local int lastErrorCode = 0;
    // And its nested causes, outermost first, each "what: deeper" as the tool shows them.
    thread_local std::string lastErrorCause;
}

TESSALINK_EXPORT void SWIGRegisterExceptionCallbacks_HEIC(
    TessalinkExceptionCallback applicationException, TessalinkExceptionCallback arithmeticException,
    TessalinkExceptionCallback divideByZeroException, TessalinkExceptionCallback indexOutOfRangeException,
    TessalinkExceptionCallback invalidCastException, TessalinkExceptionCallback invalidOperationException,
    TessalinkExceptionCallback ioException, TessalinkExceptionCallback nullReferenceException,
    TessalinkExceptionCallback outOfMemoryException, TessalinkExceptionCallback overflowException,
    TessalinkExceptionCallback systemException)
{
    // The position in this list is the code that ReportFailure looks up: applicationException is
    // 0, ioException 6 and systemException 10. Reordering it without ManagedException would raise
    // the wrong exception type.
    const TessalinkExceptionCallback callbacks[GeneralCallbackCount] = {
        applicationException, arithmeticException, divideByZeroException, indexOutOfRangeException,
        invalidCastException, invalidOperationException, ioException, nullReferenceException,
        outOfMemoryException, overflowException, systemException};
    for (int code = 0; code < GeneralCallbackCount; ++code)
        generalCallbacks[code] = callbacks[code];
}

TESSALINK_EXPORT void SWIGRegisterExceptionArgumentCallbacks_HEIC(
    TessalinkExceptionArgumentCallback argumentException, TessalinkExceptionArgumentCallback argumentNullException,
    TessalinkExceptionArgumentCallback argumentOutOfRangeException)
{
    argumentCallback = argumentException;
    argumentNullCallback = argumentNullException;
    argumentOutOfRangeCallback = argumentOutOfRangeException;
}

TESSALINK_EXPORT void SWIGRegisterStringCallback_HEIC(TessalinkStringCallback callback)
{
    stringCallback = callback;
}

TESSALINK_EXPORT void SWIGRegisterWStringCallback_HEIC(TessalinkWStringCallback callback)
{
    wideStringCallback = callback;
}

TESSALINK_EXPORT int CSharp_GetLastErrorCode()
{
    // Reading does not reset the code. Ask on the thread that failed, before its next failure;
    // reports made directly through the argument callbacks do not touch it, so an older code can
    // still stand here.
    return lastErrorCode;
}

TESSALINK_EXPORT void* CSharp_GetLastErrorCause()
{
    return Tessalink::Guard([] { return Tessalink::DeliverString(lastErrorCause); });
}

namespace Tessalink
{
    void ReportFailure(ManagedException code, const char* message) noexcept
    {
        const int index = static_cast<int>(code);
        // A code outside 0 to 10, or one whose callback is not registered, is dropped without any
        // report.
        if (index >= 0 && index < GeneralCallbackCount && generalCallbacks[index])
            generalCallbacks[index](message);
    }

    void ReportNullArgument(const char* message) noexcept
    {
        // The callback takes the message first and the parameter name second; here only the
        // message is known, so the name is null.
        if (argumentNullCallback)
            argumentNullCallback(message, nullptr);
    }

    void ReportOutOfRange(const char* parameterName) noexcept
    {
        // The reverse of ReportNullArgument: only the parameter name is given and the message is
        // null.
        if (argumentOutOfRangeCallback)
            argumentOutOfRangeCallback(nullptr, parameterName);
    }

    void ReportInvalidArgument(const char* message) noexcept
    {
        if (argumentCallback)
            argumentCallback(message, "");
    }

    // Call this only from inside a catch handler. It rethrows the exception in flight to find its
    // type, and with none in flight the rethrow would end the process.
    void ReportCurrentException() noexcept
    {
        // Both values are reset first, so a failure without a library code, such as bad_alloc
        // after an HEIC::Error, reads as 0 with an empty cause and does not inherit the earlier
        // one's.
        lastErrorCode = 0;
        lastErrorCause.clear();
        try
        {
            throw;
        }
        catch (const std::bad_alloc& error)
        {
            // This handler has to stand before the one for std::exception, which would otherwise
            // catch bad_alloc and report it as an Application failure.
            ReportFailure(ManagedException::OutOfMemory, error.what());
        }
        catch (const DisposedObject& error)
        {
            ReportFailure(ManagedException::InvalidOperation, error.what());
        }
        catch (const HEIC::Error& error)
        {
            // Code and cause are stored before ReportFailure, so a callback that asks for them at
            // once gets the values of this failure.
            lastErrorCode = static_cast<int>(error.Code());
            try
            {
                // Building the text can itself run out of memory. That second exception is
                // swallowed so that the original error is still reported; escaping from this
                // noexcept function, it would terminate the process.
                lastErrorCause = HEIC::Failure::CauseText(error);
            }
            catch (const std::bad_alloc&)
            {
            }
            ReportFailure(ManagedException::Application, error.what());
        }
        catch (const std::exception& error)
        {
            try
            {
                // A standard exception can carry nested causes too, so the cause is filled
                // although the code stays 0.
                lastErrorCause = HEIC::Failure::CauseText(error);
            }
            catch (const std::bad_alloc&)
            {
            }
            ReportFailure(ManagedException::Application, error.what());
        }
        catch (...)
        {
            // Something thrown that is not a std::exception has no what() to pass on, hence the
            // fixed text.
            ReportFailure(ManagedException::Application, "unknown exception");
        }
    }

    void* DeliverString(const std::string& text)
    {
        // The pointer is good only during the call, so the callback must copy the text before it
        // returns. A null character inside the text would end it early for the receiver.
        return stringCallback ? stringCallback(text.c_str()) : nullptr;
    }
}
