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
}

#endif
