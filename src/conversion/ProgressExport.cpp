// The plain function export through which a caller without std::function receives progress.
#include "Tessalume/Converter.h"

#include "Tessalume/Converter.hpp"

#include <system_error>

extern "C" void HEIC_Converter_SetProgressCallback(HEIC::Converter* converter, void (*function)(double, const char*))
{
    if (converter == nullptr)
        return;
    // No exception may reach a plain caller: called from inside the converter's progress
    // callback, where the callback cannot be replaced, this changes nothing.
    try
    {
        if (function == nullptr)
            converter->SetProgressCallback(nullptr);
        else
            converter->SetProgressCallback([function](double value, const std::string& text) { function(value, text.c_str()); });
    }
    catch (const std::system_error&)
    {
    }
}
