// The tool's commands; each returns the process's exit status.
#ifndef TESSALUME_TOOL_COMMANDS_HPP
#define TESSALUME_TOOL_COMMANDS_HPP

#include <exception>
#include <string>

#include "Arguments.hpp"

namespace Tool
{
    int RunConversions(const Arguments& arguments);
    int RunInfo(const Arguments& arguments);

    // "tessalume: FILE: message" on stderr.
    std::string ErrorLine(const std::string& file, const std::string& message);

    // The causes that the library keeps beneath its fixed message (the parser's reason, the
    // system's error), outermost first, joined by ": "; empty when there are none.
    std::string UnderlyingCause(const std::exception& error);

    // The library's message with its cause: with -v the real cause that the library kept;
    // otherwise the system's reason where a missing or unreadable input, or an output
    // directory that cannot be written, is the likely cause.
    std::string ExplainFailure(const std::string& input, const std::string& output, const std::string& message,
                               const std::string& cause, bool verbose);

    // Whether a log line of the library warns of metadata trimmed or left out, which a person
    // should hear of without -v.
    bool IsWarningLine(const std::string& line);
}

#endif
