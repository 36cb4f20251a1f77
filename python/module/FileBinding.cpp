// An opened HEIC file as tessalume._tessalume.File: its items, their metadata and their
// pixels. The file is parsed and decoded with the GIL released, so threads work in parallel.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "ItemRelations.hpp"
#include "Module.hpp"
#include "Pixels.hpp"
#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "Tessalume/File.hpp"

namespace TessalumePython
{
    namespace
    {
        // What Python holds as a File. The library's file is const behind a shared pointer, so
        // copies of this struct refer to one parsed file and the bindings can only query it.
        struct OpenedFile
        {
            std::shared_ptr<const HEIC::File> file;
        };

        // Without limits from Python, the library's own defaults in FileOptions stay in force.
        HEIC::FileOptions Options(bool wide, const std::optional<HEIC::LimitSettings>& limits)
        {
            HEIC::FileOptions options;
            options.wideMode = wide;
            if (limits)
                options.limits = *limits;
            return options;
        }

        OpenedFile OpenPath(const std::string& path, bool wide, const std::optional<HEIC::LimitSettings>& limits)
        {
            const HEIC::FileOptions options = Options(wide, limits);
            // Released only after the arguments have become C++ values. It is taken again as the
            // function returns or throws, before pybind11 wraps the result or translates the
            // error.
            py::gil_scoped_release released;
            return OpenedFile{std::make_shared<const HEIC::File>(HEIC::Path(path), options)};
        }

        OpenedFile OpenBytes(const py::buffer& data, bool wide, const std::optional<HEIC::LimitSettings>& limits)
        {
            const py::buffer_info info = data.request();
            const auto* bytes = static_cast<const std::uint8_t*>(info.ptr);
            // The file keeps these bytes, not the caller's buffer, so Python may change or free
            // its object once the call has returned. The length is the element count times the
            // element size.
            std::vector<std::uint8_t> copy(bytes, bytes + info.size * info.itemsize);
            const HEIC::FileOptions options = Options(wide, limits);
            // Declared after info and so destroyed before it: the GIL is held again when the
            // buffer view is let go, which Python requires.
            py::gil_scoped_release released;
            return OpenedFile{std::make_shared<const HEIC::File>(std::move(copy), options)};
        }

        // Keeps absent and empty apart: no data gives None, while a block of zero length gives an
        // empty bytes object.
        py::object Bytes(const std::optional<std::vector<std::uint8_t>>& data)
        {
            if (!data)
                return py::none();
            return py::bytes(reinterpret_cast<const char*>(data->data()), data->size());
        }

        HEIC::DecodeOptions DecodeOptions(bool keepAlpha, bool keepDepth, bool applyTransforms)
        {
            HEIC::DecodeOptions options;
            options.keepAlpha = keepAlpha;
            options.keepDepth = keepDepth;
            options.applyTransforms = applyTransforms;
            return options;
        }

        // A converter with the file's limits and the pixel settings asked for.
        HEIC::Converter Decoder(const OpenedFile& opened, unsigned int threads, HEIC::HDRMode hdr)
        {
            // Each call builds a converter of its own, so decodes running at once on several
            // Python threads share the parsed file but no settings. The limits come from the file,
            // so those given when it was opened hold for its pixels as well.
            HEIC::Converter converter;
            converter.SetDecodingThreads(threads);
            converter.SetLimits(opened.file->GetOptions().limits);
            converter.SetHDRMode(hdr);
            return converter;
        }

        HEIC::DecodedImage Decode(const OpenedFile& opened, unsigned int item, bool keepAlpha, bool keepDepth, bool applyTransforms,
                                  unsigned int threads, HEIC::HDRMode hdr)
        {
            const HEIC::Converter converter = Decoder(opened, threads, Named(hdr, "hdr"));
            const HEIC::DecodeOptions options = DecodeOptions(keepAlpha, keepDepth, applyTransforms);
            // The converter and the options are complete at this point and the decoded image is a
            // C++ object, so the decoding itself touches nothing of Python's.
            py::gil_scoped_release released;
            return converter.Decode(*opened.file, item, options);
        }

        // Answers (width, height, channels, bits per sample) for the same settings that Decode
        // takes, apart from the thread count, which is fixed at one. The GIL stays held
        // throughout, unlike in Decode.
        py::tuple DescribeDecoding(const OpenedFile& opened, unsigned int item, bool keepAlpha, bool keepDepth, bool applyTransforms,
                                   HEIC::HDRMode hdr)
        {
            const HEIC::DecodedImage format =
                Decoder(opened, 1, Named(hdr, "hdr")).DescribeDecoding(*opened.file, item, DecodeOptions(keepAlpha, keepDepth, applyTransforms));
            return py::make_tuple(format.size.width, format.size.height, format.channels, format.bitsPerSample);
        }

        // File answers the item queries with nothing for an item it does not hold; Python is
        // told, with the library's NoSuchItem that a conversion of that item gives.
        const HEIC::File& Holding(const OpenedFile& opened, unsigned int item)
        {
            // Asking for the item's info entry is the test of whether the file holds it. The
            // reference returned points into the file that opened owns, so it must not outlive
            // opened.
            if (!opened.file->GetItemInfo(item))
                throw HEIC::Error(HEIC::ErrorCode::NoSuchItem, "Bad item ID");
            return *opened.file;
        }

        // Each reference box as (type, [item IDs]).
        py::list References(const std::vector<HEIC::ItemReferenceList>& references)
        {
            py::list lists;
            for (const HEIC::ItemReferenceList& list : references)
                lists.append(py::make_tuple(list.type, list.itemIDs));
            return lists;
        }

        // (codec's item type, [(width, height, bytes)]): the coded tiles of any codec.
        py::tuple CodedTiles(const OpenedFile& opened, unsigned int item)
        {
            // Checked first, with the GIL held, so an unknown item raises NoSuchItem rather than
            // giving an empty list.
            const HEIC::File& file = Holding(opened, item);
            std::vector<HEIC::Tile> tiles;
            std::string codec;
            {
                // Only the reading of the tiles runs without the GIL. The block ends before the
                // lists are built, as creating Python objects needs it.
                py::gil_scoped_release released;
                codec = file.GetItemCodedTiles(item, tiles);
            }
            // Each tile's bytes are copied into a Python object while the vector is still alive,
            // so for a moment the coded data is held twice.
            py::list coded;
            for (const HEIC::Tile& tile : tiles)
                coded.append(py::make_tuple(tile.first.width, tile.first.height,
                                            py::bytes(reinterpret_cast<const char*>(tile.second.data()), tile.second.size())));
            return py::make_tuple(codec, coded);
        }

        // Does not go through Holding, so an item that the file lacks raises no NoSuchItem here:
        // Python gets whatever format the library answers with.
        py::tuple CodedFormat(const OpenedFile& opened, unsigned int item)
        {
            const HEIC::CodedFormat format = opened.file->GetItemCodedFormat(item);
            return py::make_tuple(format.chromaFormat, format.lumaBitDepth, format.chromaBitDepth);
        }
    }

    // Has to run after HDRMode is registered, which BindConverter does, because the default value
    // of hdr is converted to a Python object as soon as describe and decode are defined.
    void BindFile(py::module_& module)
    {
        BindPixels(module);
        // The default for limits. pybind11 turns None into an empty std::optional, on which
        // Options leaves the limits alone.
        const auto none = py::none();
        py::class_<OpenedFile>(module, "File", "A parsed HEIF file (use tessalume.open).")
            .def_static("open_path", &OpenPath, py::arg("path"), py::arg("wide") = true, py::arg("limits") = none)
            .def_static("open_bytes", &OpenBytes, py::arg("data"), py::arg("wide") = true, py::arg("limits") = none)
            .def_property_readonly("path", [](const OpenedFile& opened) { return opened.file->GetPath(); })
            .def_property_readonly("wide", [](const OpenedFile& opened) { return opened.file->GetOptions().wideMode; })
            .def_property_readonly("primary_id", [](const OpenedFile& opened) { return opened.file->GetPrimaryItemID(); })
            .def("item_ids", [](const OpenedFile& opened) { return opened.file->GetAllItemIDs(); })
            .def("item_type", [](const OpenedFile& opened, unsigned int item) { return opened.file->GetItemType(item); })
            .def("top_level_ids", [](const OpenedFile& opened) { return opened.file->GetTopLevelImageIDs(); })
            .def("thumbnail_ids", [](const OpenedFile& opened, unsigned int item) { return ItemsReferringTo(*opened.file, item, "thmb"); })
            .def("aux_ids", [](const OpenedFile& opened, unsigned int item) {
                // Python gets just the item IDs. What kind of auxiliary image each one is can be
                // asked with aux_type.
                std::vector<unsigned int> ids;
                for (const HEIC::AuxiliaryImage& auxiliary : opened.file->GetAuxiliaryImages(item))
                    ids.push_back(auxiliary.itemID);
                return ids;
            })
            .def("aux_type", [](const OpenedFile& opened, unsigned int item) { return AuxiliaryType(*opened.file, item); })
            .def("alpha_id", [](const OpenedFile& opened, unsigned int item) { return opened.file->GetItemAlphaID(item); })
            .def("item_size", [](const OpenedFile& opened, unsigned int item) {
                // Width first, as in ImageSize, and as a plain tuple so that Python needs no type
                // for it.
                const HEIC::ImageSize size = opened.file->GetItemDimensions(item);
                return py::make_tuple(size.width, size.height);
            })
            .def("coded_format", &CodedFormat)
            .def("references", [](const OpenedFile& opened, unsigned int item) { return References(Holding(opened, item).GetItemReferences(item)); })
            .def("references_to",
                 [](const OpenedFile& opened, unsigned int item) { return References(Holding(opened, item).GetItemReferencesTo(item)); })
            .def("coded_tiles", &CodedTiles)
            .def("refusal", [](const OpenedFile& opened, unsigned int item) { return opened.file->GetConversionRefusal(item); })
            .def("exif", [](const OpenedFile& opened, unsigned int item) { return Bytes(EXIFOf(*opened.file, item)); })
            .def("xmp", [](const OpenedFile& opened, unsigned int item) { return Bytes(XMPOf(*opened.file, item)); })
            .def("icc_profile", [](const OpenedFile& opened, unsigned int item) { return Bytes(ICCProfileOf(*opened.file, item)); })
            .def("describe", &DescribeDecoding, py::arg("item"), py::arg("keep_alpha") = true, py::arg("keep_depth") = true,
                 py::arg("apply_transforms") = true, py::arg("hdr") = HEIC::HDRMode::ToneMap)
            .def("decode", &Decode, py::arg("item"), py::arg("keep_alpha") = true, py::arg("keep_depth") = true,
                 py::arg("apply_transforms") = true, py::arg("threads") = 1, py::arg("hdr") = HEIC::HDRMode::ToneMap)
            .def("dynamic_range", [](const OpenedFile& opened, unsigned int item) {
                // A range that is neither PQ nor HLG is reported as "sdr", so a value added to the
                // enumeration would come out as "sdr" until it is named here.
                const HEIC::DynamicRange range = opened.file->GetItemDynamicRange(item);
                return range == HEIC::DynamicRange::PQ ? "pq" : range == HEIC::DynamicRange::HLG ? "hlg" : "sdr";
            });
    }
}
