/*
 * Names the error codes and builds the exception that carries a code beside its message. The text
 * goes to std::runtime_error and comes back from what(); the code stays in the object for Code().
 */
#include "Tessalume/Error.hpp"

namespace HEIC
{
    // Returns string literals, which outlive every caller and must not be freed; nothing is
    // allocated, in keeping with noexcept.
    const char* ErrorCodeName(ErrorCode code) noexcept
    {
        // Without a default label, compilers that check enum switches can warn when a new code has
        // no name here.
        switch (code)
        {
        case ErrorCode::FileNotFound: return "FileNotFound";
        case ErrorCode::PermissionDenied: return "PermissionDenied";
        case ErrorCode::ReadFailed: return "ReadFailed";
        case ErrorCode::NotHEIF: return "NotHEIF";
        case ErrorCode::Unsupported: return "Unsupported";
        case ErrorCode::CorruptData: return "CorruptData";
        case ErrorCode::LimitExceeded: return "LimitExceeded";
        case ErrorCode::NoSuchItem: return "NoSuchItem";
        case ErrorCode::WriteFailed: return "WriteFailed";
        case ErrorCode::NoSpace: return "NoSpace";
        case ErrorCode::Cancelled: return "Cancelled";
        case ErrorCode::InvalidArgument: return "InvalidArgument";
        case ErrorCode::Internal: return "Internal";
        }
        // Reached by a value outside the cases above, such as an integer cast to ErrorCode.
        return "Unknown";
    }

    Error::Error(ErrorCode code, const std::string& message) : std::runtime_error(message), code(code) {}

    Error::Error(ErrorCode code, const char* message) : std::runtime_error(message), code(code) {}

    // Defined here, so that the type's identity lives in the library and a caller's catch
    // matches what the library throws.
    Error::~Error() = default;

    ErrorCode Error::Code() const noexcept { return code; }
}
