// HEIC::Converter as tessalume._tessalume.Converter: files or bytes to JPEG, PNG, TIFF or
// WebP, alone or in batches. Conversions run with the GIL released; a Python progress function is called
// with the GIL taken, and what it raises ends the conversion and reaches the caller.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include "Module.hpp"
#include "Tessalume/Converter.hpp"

namespace TessalumePython
{
    namespace
    {
        using HEIC::Converter;
        using Format = Converter::OutputFormat;

        // The Python function is released with the GIL taken, wherever its last copy goes.
        std::function<void(double, const std::string&)> ProgressFunction(const py::function& function)
        {
            // std::function copies its callable freely, on threads that may not hold the GIL, and
            // copying a py::function changes a Python reference count. Behind a shared_ptr each
            // copy touches only the pointer's own atomic count, and the Python object is touched
            // once more, in the deleter.
            std::shared_ptr<py::function> held(new py::function(function), [](py::function* released) {
                py::gil_scoped_acquire acquired;
                delete released;
            });
            // Captures the pointer by value, so the Python function lives as long as the last copy
            // of this callback. What the function raises leaves as a C++ exception through the
            // code that reports the progress.
            return [held](double value, const std::string& text) {
                py::gil_scoped_acquire acquired;
                (*held)(value, text);
            };
        }

        // None hands the converter an empty callback. Anything else has to be callable: the cast
        // throws otherwise, before the converter is touched.
        void SetProgress(Converter& converter, const py::object& function)
        {
            std::function<void(double, const std::string&)> callback;
            if (!function.is_none())
                callback = ProgressFunction(function.cast<py::function>());
            // A conversion on another thread holds the converter's lock while it waits for the GIL.
            py::gil_scoped_release released;
            // Nothing here needs the GIL although it is released: moving the callback moves only
            // the shared pointer, and a callback that is destroyed in this call takes the GIL in
            // its deleter. Holding the GIL instead could leave this thread and a converting one
            // waiting for each other.
            converter.SetProgressCallback(std::move(callback));
        }

        // Python runs signal handlers (KeyboardInterrupt's among them) on its main thread only,
        // and only where it is asked: a conversion started there asks between tiles and bands,
        // and what a handler raises ends the conversion as a stop would.
        void StopOnSignals(Converter& converter)
        {
            // This is the thread that calls stop_on_signals, not the one that later starts a
            // conversion. The call therefore belongs on Python's main thread, since
            // PyErr_CheckSignals runs no handlers on others.
            const std::thread::id caller = std::this_thread::get_id();
            converter.SetStopCheck([caller] {
                // Other threads leave before they ask for the GIL, so the check costs them a
                // comparison and never makes them wait for Python.
                if (std::this_thread::get_id() != caller)
                    return;
                py::gil_scoped_acquire acquired;
                // A non-zero result means that a handler raised and Python's error indicator is
                // set. error_already_set takes that error over and carries it through the library
                // as a C++ exception, which pybind11 turns back into the same Python exception.
                if (PyErr_CheckSignals() != 0)
                    throw py::error_already_set();
            });
        }

        // The paths arrive as std::string, already converted from Python, so nothing after the
        // release touches a Python object. With thumbnail set, keepEXIF plays no part, as
        // ExtractThumbnail is not given it.
        void ConvertFile(const Converter& converter, const std::string& input, const std::string& output, Format format, unsigned int quality,
                         bool keepEXIF, bool thumbnail)
        {
            Named(format, "format");
            py::gil_scoped_release released;
            if (thumbnail)
                converter.ExtractThumbnail(HEIC::Path(input), HEIC::Path(output), format, quality);
            else
                converter.Convert(HEIC::Path(input), HEIC::Path(output), format, quality, keepEXIF);
        }

        py::bytes ConvertBytes(const Converter& converter, const py::buffer& data, Format format, unsigned int quality, bool keepEXIF,
                               bool thumbnail)
        {
            Named(format, "format");
            // Holds a view of the caller's buffer until the function returns. Letting go of the
            // view needs the GIL, which is why the release below is confined to a block of its
            // own.
            const py::buffer_info info = data.request();
            const auto* bytes = static_cast<const std::uint8_t*>(info.ptr);
            // size counts elements, not bytes: 100 elements of 2 bytes give 200 bytes. The copy is
            // made with the GIL held, so Python code that changes a bytearray during the
            // conversion does not change the input.
            const std::vector<std::uint8_t> input(bytes, bytes + info.size * info.itemsize);
            std::vector<std::uint8_t> output;
            {
                // The GIL comes back at the end of this block, also when the conversion throws,
                // because both the bytes object built below and the translation of an exception
                // need it.
                py::gil_scoped_release released;
                if (thumbnail)
                    converter.ExtractThumbnail(input, output, format, quality);
                else
                    converter.Convert(input, output, format, quality, keepEXIF);
            }
            // Python gets a copy of the output, so the vector can go when the function returns.
            // The length is passed explicitly since image data contains zero bytes.
            return py::bytes(reinterpret_cast<const char*>(output.data()), output.size());
        }

        void ConvertBatch(const Converter& converter, const std::vector<std::pair<std::string, std::string>>& pairs, Format format,
                          unsigned int quality, bool keepEXIF)
        {
            Named(format, "format");
            // The map is keyed by input, so the order of the pairs is lost, and of two pairs with
            // an equal input the later one wins: (a, x) followed by (a, y) converts a to y alone.
            std::map<HEIC::Path, HEIC::Path> files;
            for (const auto& pair : pairs)
                files[HEIC::Path(pair.first)] = HEIC::Path(pair.second);
            // The map holds C++ values only and is complete by now, so the whole batch can run
            // without the GIL.
            py::gil_scoped_release released;
            converter.Convert(files, format, quality, keepEXIF);
        }
    }

    // The order matters: pybind11 converts a default argument to a Python object when the function
    // is defined, so an enumeration has to be registered before a def that uses one of its values
    // as a default.
    void BindConverter(py::module_& module)
    {
        py::enum_<Format>(module, "OutputFormat")
            .value("JPEG", Format::JPEG)
            .value("PNG", Format::PNG)
            .value("TIFF", Format::TIFF)
            .value("WEBP", Format::WebP);
        py::enum_<HEIC::TIFFCompression>(module, "TIFFCompression")
            .value("DEFLATE", HEIC::TIFFCompression::Deflate)
            .value("LZW", HEIC::TIFFCompression::LZW)
            .value("NONE", HEIC::TIFFCompression::None);
        // Comes before SRGBConversion, whose constructor has PERCEPTUAL as its default intent.
        py::enum_<HEIC::RenderingIntent>(module, "RenderingIntent")
            .value("PERCEPTUAL", HEIC::RenderingIntent::Perceptual)
            .value("RELATIVE_COLORIMETRIC", HEIC::RenderingIntent::RelativeColorimetric);
        // The intent has a getter and a setter of its own, where the two flags are plain fields,
        // so that an assigned value passes through Named just as the constructor's does.
        py::class_<HEIC::SRGBConversion>(module, "SRGBConversion", "HEIC::SRGBConversion: pixels converted to sRGB, and which profile is written.")
            .def(py::init([](bool enabled, HEIC::RenderingIntent intent, bool writeProfile) {
                     return HEIC::SRGBConversion{enabled, Named(intent, "intent"), writeProfile};
                 }),
                 py::arg("enabled") = false, py::arg("intent") = HEIC::RenderingIntent::Perceptual, py::arg("write_profile") = true)
            .def_readwrite("enabled", &HEIC::SRGBConversion::enabled)
            .def_property(
                "intent", [](const HEIC::SRGBConversion& conversion) { return conversion.intent; },
                [](HEIC::SRGBConversion& conversion, HEIC::RenderingIntent intent) { conversion.intent = Named(intent, "intent"); })
            .def_readwrite("write_profile", &HEIC::SRGBConversion::writeProfile);
        py::enum_<HEIC::MetadataMode>(module, "MetadataMode")
            .value("DOCUMENTED", HEIC::MetadataMode::Documented)
            .value("CARRY", HEIC::MetadataMode::Carry)
            .value("STRIP", HEIC::MetadataMode::Strip);
        // BindFile uses TONE_MAP as a default argument of describe and decode, so this
        // registration has to run before BindFile.
        py::enum_<HEIC::HDRMode>(module, "HDRMode")
            .value("DOCUMENTED", HEIC::HDRMode::Documented)
            .value("TONE_MAP", HEIC::HDRMode::ToneMap)
            .value("HDR", HEIC::HDRMode::HDR);
        py::class_<Converter>(module, "Converter", "HEIC::Converter: the settings of conversions and the conversions.")
            .def(py::init<>())
            .def_property("decoding_threads", &Converter::GetDecodingThreads, &Converter::SetDecodingThreads)
            .def_property("wide", &Converter::GetWideMode, &Converter::SetWideMode)
            .def_property("hdr_mode", &Converter::GetHDRMode,
                          [](Converter& converter, HEIC::HDRMode mode) { converter.SetHDRMode(Named(mode, "hdr_mode")); })
            .def_property("metadata_mode", &Converter::GetMetadataMode,
                          [](Converter& converter, HEIC::MetadataMode mode) { converter.SetMetadataMode(Named(mode, "metadata_mode")); })
            .def_property("png_compression_level", &Converter::GetPNGCompressionLevel, &Converter::SetPNGCompressionLevel)
            .def_property("thumbnail_fallback", &Converter::GetThumbnailFallback, &Converter::SetThumbnailFallback)
            .def_property("limits", &Converter::GetLimits, &Converter::SetLimits)
            .def_property("max_side", &Converter::GetMaxSide, &Converter::SetMaxSide)
            .def_property("thumbnail_size", &Converter::GetThumbnailSize, &Converter::SetThumbnailSize)
            .def_property("srgb", &Converter::GetSRGBConversion, &Converter::SetSRGBConversion)
            .def_property("webp_lossless", &Converter::GetWebPLossless, &Converter::SetWebPLossless)
            .def_property_readonly("tiff_compression", &Converter::GetTIFFCompression)
            .def_property_readonly("tiff_compression_level", &Converter::GetTIFFCompressionLevel)
            .def(
                "set_tiff_compression",
                [](Converter& converter, HEIC::TIFFCompression compression, int level) {
                    // The compression and its level are set together in one call, which is why the
                    // two properties above can only be read.
                    converter.SetTIFFCompression(Named(compression, "compression"), level);
                },
                py::arg("compression"), py::arg("level") = -1)
            .def("set_progress", &SetProgress, py::arg("function"))
            .def("stop_on_signals", &StopOnSignals)
            .def("convert_file", &ConvertFile, py::arg("input"), py::arg("output"), py::arg("format"), py::arg("quality"),
                 py::arg("keep_exif") = false, py::arg("thumbnail") = false)
            .def("convert_bytes", &ConvertBytes, py::arg("data"), py::arg("format"), py::arg("quality"), py::arg("keep_exif") = false,
                 py::arg("thumbnail") = false)
            .def("convert_batch", &ConvertBatch, py::arg("pairs"), py::arg("format"), py::arg("quality"), py::arg("keep_exif") = false);
    }
}
