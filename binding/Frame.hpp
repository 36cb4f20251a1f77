// What every wrapper of Tessalink shares: the callback registry, the reports through it, and the
// guards that keep every exception on this side of the boundary.
#ifndef TESSALINK_FRAME_HPP
#define TESSALINK_FRAME_HPP

#include <new>
#include <stdexcept>
#include <string>

#include "Tessalink.h"

namespace Tessalink
{
    // Codes of the general exception callbacks, as the managed side registers them.
    enum class ManagedException : int
    {
        Application = 0,
        Arithmetic = 1,
        DivideByZero = 2,
        IndexOutOfRange = 3,
        InvalidCast = 4,
        InvalidOperation = 5,
        IO = 6,
        NullReference = 7,
        OutOfMemory = 8,
        Overflow = 9,
        System = 10
    };

    // Every report does nothing when its callback was never registered.
    void ReportFailure(ManagedException code, const char* message) noexcept;
    void ReportNullArgument(const char* message) noexcept;           // argument code 1
    void ReportOutOfRange(const char* parameterName) noexcept;       // argument code 2
    void ReportInvalidArgument(const char* message) noexcept;        // argument code 0

    // Reports the exception being handled through the general callbacks: std::bad_alloc as
    // OutOfMemoryException, every other exception as ApplicationException; an HEIC::Error's
    // code is kept for CSharp_GetLastErrorCode and its nested causes for CSharp_GetLastErrorCause;
    // DisposedObject goes to the invalid-operation callback. Call only in a catch.
    void ReportCurrentException() noexcept;

    // Hands a string result to the managed side; null when no string callback is registered.
    void* DeliverString(const std::string& text);

    // True (after reporting `message`) when a required pointer argument is null.
    inline bool IsMissing(const void* argument, const char* message) noexcept
    {
        if (argument)
            return false;
        ReportNullArgument(message);
        return true;
    }

    // Runs the body of a class wrapper; a failure of any kind is reported through the general
    // callbacks and the neutral result (0, false, null, nothing) is returned.
    template <typename Body>
    auto Guard(Body&& body) noexcept -> decltype(body())
    {
        using Result = decltype(body());
        try
        {
            return body();
        }
        catch (...)
        {
            ReportCurrentException();
        }
        return Result();
    }

    // Runs the body of a container wrapper: its argument errors (std::out_of_range,
    // std::invalid_argument) go to the argument callbacks, anything else as in Guard.
    template <typename Body>
    auto GuardContainer(Body&& body) noexcept -> decltype(body())
    {
        using Result = decltype(body());
        try
        {
            return body();
        }
        catch (const std::out_of_range& error)
        {
            ReportOutOfRange(error.what());
        }
        catch (const std::invalid_argument& error)
        {
            ReportInvalidArgument(error.what());
        }
        catch (...)
        {
            ReportCurrentException();
        }
        return Result();
    }

    // What a call on a managed object that was disposed brings: the proxy passes a null
    // pointer for itself. Reported as ObjectDisposedException (through the invalid-operation
    // callback, which reports nothing else), so that the process goes on.
    class DisposedObject : public std::exception
    {
    public:
        const char* what() const noexcept override { return "The Tessalume object has been disposed"; }
    };

    // The object behind an opaque pointer of the managed side; throws DisposedObject for null.
    template <typename T>
    T& ObjectAt(void* pointer)
    {
        if (pointer == nullptr)
            throw DisposedObject();
        return *static_cast<T*>(pointer);
    }

    // A 32-bit boolean of the managed side.
    inline bool ToBool(unsigned int value) noexcept { return value != 0; }
    inline unsigned int FromBool(bool value) noexcept { return value ? 1u : 0u; }
}

#endif
