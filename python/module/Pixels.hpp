// Decoded pixels handed to Python without a copy: the buffer protocol exports the decoded
// canvas itself, rows x columns x channels, 8 or 16 bits a sample.
#ifndef TESSALUME_PYTHON_PIXELS_HPP
#define TESSALUME_PYTHON_PIXELS_HPP

#include "Module.hpp"
#include "Tessalume/DecodedImage.hpp"

namespace TessalumePython
{
    void BindPixels(py::module_& module);
}

#endif
