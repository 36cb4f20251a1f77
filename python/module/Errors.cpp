// The library's HEIC::Error becomes the Python exception of its code, made by
// tessalume._errors.error_for_code, with the library's message and the nested causes' words.
#include <exception>
#include <string>

#include "Module.hpp"
#include "Tessalume/Error.hpp"

namespace TessalumePython
{
    namespace
    {
        // What the error's nested exceptions say, innermost last.
        std::string Causes(const std::exception& error)
        {
            // Leaves out the words of the error itself, which Raise passes separately. For an
            // error A that nests B, which in turn nests C, the result is "B: C".
            std::string text;
            try
            {
                // Returns quietly when nothing is nested, which ends the recursion.
                std::rethrow_if_nested(error);
            }
            catch (const std::exception& cause)
            {
                text = cause.what();
                const std::string deeper = Causes(cause);
                if (!deeper.empty())
                    text += ": " + deeper;
            }
            catch (...)
            {
            }
            // Also empty when the nested object is not a std::exception and so has no words to
            // give.
            return text;
        }

        void Raise(const HEIC::Error& error)
        {
            py::object make = py::module_::import("tessalume._errors").attr("error_for_code");
            // The Python side picks the class by the numeric code. The type is then read from the
            // instance it made, so no list of exception classes is kept here.
            py::object exception = make(static_cast<int>(error.Code()), error.what(), Causes(error));
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
        }
    }

    void BindErrors(py::module_& module)
    {
        // Exceptions of other types escape from this function on purpose: pybind11 then offers
        // them to the translators registered earlier, its own among them. A catch-all here would
        // swallow them.
        py::register_exception_translator([](std::exception_ptr failure) {
            try
            {
                if (failure)
                    std::rethrow_exception(failure);
            }
            catch (const HEIC::Error& error)
            {
                Raise(error);
            }
        });
        module.def(
            "error_code_name", [](int code) { return std::string(HEIC::ErrorCodeName(static_cast<HEIC::ErrorCode>(code))); },
            "The library's name of an error code (\"NotHEIF\"), \"Unknown\" for another number.");
    }
}
