// The tool's commands; each returns the process's exit status.
#ifndef TESSALUME_TOOL_COMMANDS_HPP
#define TESSALUME_TOOL_COMMANDS_HPP

#include "Arguments.hpp"

namespace Tool
{
    int RunConversions(const Arguments& arguments);
    int RunInfo(const Arguments& arguments);

    // "tessalume: FILE: message" on stderr.
    std::string ErrorLine(const std::string& file, const std::string& message);

    // The library's message, with the system's reason added where a missing or unreadable
    // input, or an output directory that cannot be written, is the likely cause.
    std::string ExplainFailure(const std::string& input, const std::string& output, const std::string& message);
}

#endif
