// The parts of the tessalume Python module, each binding one side of the library.
#ifndef TESSALUME_PYTHON_MODULE_HPP
#define TESSALUME_PYTHON_MODULE_HPP

#include <pybind11/pybind11.h>

namespace TessalumePython
{
    namespace py = pybind11;

    // HEIC::Error raised as the tessalume.Error subclass of its code (tessalume/_errors.py).
    void BindErrors(py::module_& module);
    // LimitSettings as tessalume.Limits.
    void BindLimits(py::module_& module);
    // An opened file, its items and their pixels.
    void BindFile(py::module_& module);
    // Conversions to encoded files and bytes, one or in batches, with progress.
    void BindConverter(py::module_& module);
}

#endif
