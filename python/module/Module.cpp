// tessalume._tessalume: the library's classes as the tessalume package uses them.
#include "Module.hpp"

PYBIND11_MODULE(_tessalume, module)
{
    module.doc() = "Tessalume's HEIC files, decoding and conversions (use the tessalume package).";
    TessalumePython::BindErrors(module);
    TessalumePython::BindLimits(module);
    // The converter's enumerations first: the file's calls take them as defaults.
    TessalumePython::BindConverter(module);
    TessalumePython::BindFile(module);
}
