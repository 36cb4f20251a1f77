// The plain function export through which a caller without std::function receives progress.
#include "Tessalume/Converter.h"

#include "Tessalume/Converter.hpp"

extern "C" void HEIC_Converter_SetProgressCallback(HEIC::Converter* converter, void (*function)(double, const char*))
{
    if (converter == nullptr)
        return;
    if (function == nullptr)
    {
        converter->SetProgressCallback(nullptr);
        return;
    }
    converter->SetProgressCallback([function](double value, const std::string& text) { function(value, text.c_str()); });
}
