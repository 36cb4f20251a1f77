// The parts of the tessalume Python module, each binding one side of the library.
#ifndef TESSALUME_PYTHON_MODULE_HPP
#define TESSALUME_PYTHON_MODULE_HPP

#include <string>

#include <pybind11/pybind11.h>

namespace TessalumePython
{
    namespace py = pybind11;

    // pybind11 makes an enum of any int (OutputFormat(7)); the library is handed only the
    // values that the module names, another is a ValueError that names the parameter.
    template <typename Enum>
    Enum Named(Enum value, const char* parameter)
    {
        const py::type type = py::type::of<Enum>();
        for (const auto& member : py::cast<py::dict>(type.attr("__members__")))
            if (py::cast<Enum>(member.second) == value)
                return value;
        throw py::value_error(std::string(parameter) + " is none of the values of " + py::cast<std::string>(type.attr("__name__")) + ": " +
                              std::to_string(static_cast<long long>(value)));
    }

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
