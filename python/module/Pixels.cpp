/*
 * Gives Python a view of a decoded image's samples along with its dimensions. Export describes the
 * pixel storage to pybind11 whenever a consumer asks for a buffer, while tobytes makes an
 * independent copy. The class has no Python constructor, so instances come only from C++ code that
 * returns one.
 */
#include "Pixels.hpp"

#include <cstddef>
#include <string>

namespace TessalumePython
{
    namespace
    {
        py::buffer_info Export(HEIC::DecodedImage& image)
        {
            // Samples deeper than 8 bits take two bytes each, so a 10-bit image is exported as
            // uint16.
            const std::size_t sample = image.bitsPerSample > 8 ? 2 : 1;
            const auto height = static_cast<py::ssize_t>(image.size.height), width = static_cast<py::ssize_t>(image.size.width);
            const auto channels = static_cast<py::ssize_t>(image.channels);
            const auto step = static_cast<py::ssize_t>(sample);
            // Strides are in bytes with no row padding: 64 columns of 3 channels at 16 bits give
            // 384, 6 and 2. The final false makes the view writable, so a write through it changes
            // the image itself.
            return py::buffer_info(image.pixels.data(), step, sample == 2 ? py::format_descriptor<std::uint16_t>::format() : py::format_descriptor<std::uint8_t>::format(),
                                   3, {height, width, channels}, {width * channels * step, channels * step, step}, false);
        }
    }

    void BindPixels(py::module_& module)
    {
        using HEIC::DecodedImage;
        py::class_<DecodedImage>(module, "Pixels", py::buffer_protocol(),
                                 "A decoded image: rows x columns x channels of uint8 or uint16 samples (buffer protocol).")
            .def_buffer(&Export)
            .def_property_readonly("width", [](const DecodedImage& image) { return image.size.width; })
            .def_property_readonly("height", [](const DecodedImage& image) { return image.size.height; })
            .def_property_readonly("channels", [](const DecodedImage& image) { return image.channels; })
            .def_property_readonly("bits_per_sample", [](const DecodedImage& image) { return image.bitsPerSample; })
            .def(
                "tobytes", [](const DecodedImage& image) { return py::bytes(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size()); },
                "A copy of the samples as bytes, rows packed (16-bit samples in the machine's order).")
            .def("__len__", [](const DecodedImage& image) { return image.pixels.size(); });
    }
}
