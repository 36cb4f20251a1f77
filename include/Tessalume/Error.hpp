// What the library throws: HEIC::Error, a std::runtime_error whose what() is the library's
// fixed message and whose Code() says what kind of failure it is, for a caller that decides
// what to do next. What made the call fail beneath that (the parser's reason, the system's
// errno as a std::system_error) is kept as its nested exception (std::rethrow_if_nested).
// Decide by Code(), never by the message's text.
//
// Outside HEIC::Error the library lets through std::bad_alloc (memory ran out), the
// std::system_error (resource_deadlock_would_occur) of a callback replaced from inside itself
// (Task, Converter::SetProgressCallback), and whatever a progress or task callback throws. A
// broken inner check of the library throws a std::logic_error: a bug to report, never what
// an input makes.
#ifndef TESSALUME_ERROR_HPP
#define TESSALUME_ERROR_HPP

#include <stdexcept>
#include <string>

#include "Export.hpp"

namespace HEIC
{
    // The values are stable: the binding passes them on as numbers.
    enum class ErrorCode : int
    {
        // The input file does not exist, or a directory on its path does not.
        FileNotFound = 1,
        // The input file exists but may not be read.
        PermissionDenied = 2,
        // The input could not be read: it is not a regular file (a directory, a pipe), the
        // system failed a read, or the file shrank while it was read.
        ReadFailed = 3,
        // The input is not a HEIF file: it is not made of boxes, or lacks the ftyp or meta box
        // that every HEIF file has. (A photo of another kind named .heic, a movie.)
        NotHEIF = 4,
        // A HEIF file whose image this library does not convert under its settings: another
        // codec than HEVC (AV1, JPEG, ...), a brand the documented rules do not take, sample
        // formats or structures that need the wide mode or that no mode takes.
        Unsupported = 5,
        // A HEIF file that is damaged or inconsistent: truncated or malformed boxes, a box
        // that the image needs missing, item data outside the file, invalid NAL units, a
        // stream that the decoder rejects, a rotation, mirror or clean aperture that cannot be.
        CorruptData = 6,
        // A bound refused the file before the memory it guards was taken: LimitSettings (image
        // area, tiles, item data, overlay layers, estimated memory) or a fixed limit.
        LimitExceeded = 7,
        // The item asked for is not in the file: no thumbnail stored, no primary image
        // ("Bad item ID").
        NoSuchItem = 8,
        // The output could not be created, written or replaced; the nested std::system_error
        // holds the system's reason (permission, a missing directory, a read-only disk...).
        WriteFailed = 9,
        // The output could not be written for want of space or quota (ENOSPC, EDQUOT).
        NoSpace = 10,
        // The caller stopped the conversion. The library never raises it itself: a progress
        // callback or stop check (Converter::SetStopCheck) that throws HEIC::Error with this
        // code stops the conversion, and that exception reaches the caller as it was thrown.
        Cancelled = 11,
        // The call cannot be made as it is: an empty path or file list, no item getter,
        // pixel data that does not match its size, a task run while it runs.
        InvalidArgument = 12,
        // A codec library failed where no input explains it: no HEVC decoder in libavcodec,
        // libjpeg's or libpng's failure, a picture that libswscale cannot scale.
        Internal = 13
    };

    // The code's name as written above ("FileNotFound"); "Unknown" for another value.
    TESSALUME_EXPORT const char* ErrorCodeName(ErrorCode code) noexcept;

    class TESSALUME_EXPORT Error : public std::runtime_error
    {
    public:
        Error(ErrorCode code, const std::string& message);
        Error(ErrorCode code, const char* message);
        ~Error() override;

        ErrorCode Code() const noexcept;

    private:
        ErrorCode code;
    };
}

#endif
