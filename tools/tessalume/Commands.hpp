// The tool's commands; each returns the process's exit status.
#ifndef TESSALUME_TOOL_COMMANDS_HPP
#define TESSALUME_TOOL_COMMANDS_HPP

#include <exception>
#include <optional>
#include <string>

#include <Tessalume/Error.hpp>

#include "Arguments.hpp"

namespace Tool
{
    int RunConversions(const Arguments& arguments);
    int RunInfo(const Arguments& arguments);
    // One input that is standard input ("-") or no regular file (a pipe), or an output that is
    // standard output ("-"): converted in memory (StreamConversion.cpp).
    bool IsStreamConversion(const Arguments& arguments);
    int RunStreamConversion(const Arguments& arguments);

    // "tessalume: FILE: message" on stderr.
    std::string ErrorLine(const std::string& file, const std::string& message);

    // The causes that the library keeps beneath its fixed message (the parser's reason, the
    // system's error), outermost first, joined by ": "; empty when there are none.
    std::string UnderlyingCause(const std::exception& error);

    // A failure as the library reported it: its message, its code (none for an exception that
    // is not the library's HEIC::Error, such as std::bad_alloc) and the causes beneath it.
    struct LibraryFailure
    {
        std::string message;
        std::optional<HEIC::ErrorCode> code;
        std::string cause;
    };
    LibraryFailure ReadFailure(const std::exception& error);

    // The library's message with its cause: with -v the real cause that the library kept;
    // otherwise the system's reason where a missing or unreadable input, or an output
    // directory that cannot be written, is the likely cause; for what the input holds, a
    // file of another kind named as such.
    std::string ExplainFailure(const std::string& input, const std::string& output, const LibraryFailure& failure, bool verbose);

    // A failure's line without --strict: the cause that a person can act on, read from its code
    // (no such file, permission denied, no space left, not a HEIF file, unsupported, damaged
    // data, over the limit), never the words of a decoder; the library's message stays in the
    // report and under --strict.
    std::string StateFailure(const std::string& input, const std::string& output, const LibraryFailure& failure);

    // The line for a failure: under --strict the library's message as it always was
    // (ExplainFailure); otherwise StateFailure's cause, and with -v the library's message and
    // what lay beneath it too, in square brackets.
    std::string FailureLine(const std::string& input, const std::string& output, const LibraryFailure& failure, bool strict, bool verbose);
}

#endif
