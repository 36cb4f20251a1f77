// HEIC::LimitSettings as tessalume.Limits: every bound a keyword, the library's defaults.
#include <cstdint>

#include "Module.hpp"
#include "Tessalume/Options.hpp"

namespace TessalumePython
{
    // Registers LimitSettings as a mutable value class: a caller builds one with keywords and may
    // still assign the attributes afterwards. No value is checked for sense here, so a zero is
    // stored as given. pybind11 itself turns down a negative number or one above 64 bits with a
    // TypeError.
    void BindLimits(py::module_& module)
    {
        using HEIC::LimitSettings;
        namespace L = HEIC::Limits;
        // The ten parameters share one type and are matched to the py::arg list by position alone,
        // so swapping two in either list still compiles and silently sets the wrong bound. Add a
        // new bound at the same place in both lists, in the assignments and among the attributes.
        py::class_<LimitSettings>(module, "Limits",
                                  "Bounds on what one file may make the library read or allocate; a refusal raises LimitError.")
            .def(py::init([](std::uint64_t area, std::uint64_t itemData, std::uint64_t allowance, std::uint64_t expansion, std::uint64_t icc,
                             std::uint64_t layers, std::uint64_t exif, std::uint64_t memory, std::uint64_t layerAllowance, std::uint64_t layerFactor) {
                     // Every parameter arrives filled, from the keyword or from its HEIC::Limits
                     // constant, so Limits(max_exif_size=1000) changes that bound and leaves the
                     // other nine at the library's defaults. Because of py::kw_only, Limits(1000)
                     // is a TypeError.
                     LimitSettings limits;
                     limits.maxImageArea = area;
                     limits.maxItemDataSize = itemData;
                     limits.tileStreamAllowance = allowance;
                     limits.tileStreamExpansion = expansion;
                     limits.maxICCProfileSize = icc;
                     limits.maxOverlayLayers = layers;
                     limits.maxEXIFSize = exif;
                     limits.maxConversionMemory = memory;
                     limits.overlayLayerAreaAllowance = layerAllowance;
                     limits.overlayLayerAreaFactor = layerFactor;
                     return limits;
                 }),
                 py::kw_only(), py::arg("max_image_area") = L::MaxImageArea, py::arg("max_item_data_size") = L::MaxItemDataSize,
                 py::arg("tile_stream_allowance") = L::TileStreamAllowance, py::arg("tile_stream_expansion") = L::TileStreamExpansion,
                 py::arg("max_icc_profile_size") = L::MaxICCProfileSize, py::arg("max_overlay_layers") = L::MaxOverlayLayers,
                 py::arg("max_exif_size") = L::MaxEXIFSize, py::arg("max_conversion_memory") = L::MaxConversionMemory,
                 py::arg("overlay_layer_area_allowance") = L::OverlayLayerAreaAllowance,
                 py::arg("overlay_layer_area_factor") = L::OverlayLayerAreaFactor)
            .def_readwrite("max_image_area", &LimitSettings::maxImageArea)
            .def_readwrite("max_item_data_size", &LimitSettings::maxItemDataSize)
            .def_readwrite("tile_stream_allowance", &LimitSettings::tileStreamAllowance)
            .def_readwrite("tile_stream_expansion", &LimitSettings::tileStreamExpansion)
            .def_readwrite("max_icc_profile_size", &LimitSettings::maxICCProfileSize)
            .def_readwrite("max_overlay_layers", &LimitSettings::maxOverlayLayers)
            .def_readwrite("max_exif_size", &LimitSettings::maxEXIFSize)
            .def_readwrite("max_conversion_memory", &LimitSettings::maxConversionMemory)
            .def_readwrite("overlay_layer_area_allowance", &LimitSettings::overlayLayerAreaAllowance)
            .def_readwrite("overlay_layer_area_factor", &LimitSettings::overlayLayerAreaFactor)
            .def("__repr__", [](const LimitSettings& limits) {
                // Shows the current values of two bounds and an ellipsis for the rest, for example
                // Limits(max_image_area=1000, max_item_data_size=2000, ...), so two objects that
                // print alike can still differ.
                return "Limits(max_image_area=" + std::to_string(limits.maxImageArea) + ", max_item_data_size=" +
                       std::to_string(limits.maxItemDataSize) + ", ...)";
            });
    }
}
