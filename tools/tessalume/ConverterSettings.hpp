// The converter settings that the tool's options choose, the same for files and streams.
#ifndef TESSALUME_TOOL_CONVERTERSETTINGS_HPP
#define TESSALUME_TOOL_CONVERTERSETTINGS_HPP

#include <Tessalume/Converter.hpp>

#include "Arguments.hpp"

namespace Tool
{
    // The wider behaviour unless --strict, and the format options asked for by name. Threads,
    // thread sharing and limits are the caller's, which differ between files and streams.
    void ApplySettings(HEIC::Converter& converter, const Arguments& arguments);
}

#endif
