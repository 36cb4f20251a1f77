// The output formats, each registered here once, and their lookups by id, name and file name
// extension. The tool and the library share the lookups (Formats.cpp); the encoders are made
// through Encoders.hpp, in the library alone.
//
// A new format needs:
//   - a value of Converter::OutputFormat (the public enum) and of its C# copy in binding/HEIC.i;
//     the binding's check of the value follows the table;
//   - one class like PNGFormat in its own folder under src/encoding: its Description() (names,
//     extensions, the settings it reads, the metadata it carries and the bounds of each
//     place) and MakeEncoder(), which gives its Encoder (the pixel layouts it takes, its
//     progress text, the encoding);
//   - its line in OutputFormats below;
//   - its sources in src/encoding/CMakeLists.txt and its library in the top CMakeLists.txt
//     (and scripts/install-deps.sh);
//   - its words in the tool's help text (Usage.cpp), its bash completion, the manual page and
//     the README.
// The tool's messages about -f, -q, -z and --keep-exif, the output names and the binding's
// check then follow by themselves; tests/encoding/FormatsTest.cpp checks that the format is
// complete. A format whose settings go beyond the quality and the compression level adds its
// field to EncodingRequest (and ConversionRequest, Converter) and its flag to
// FormatDescription for the tool's warnings, as TIFF's compression and WebP's lossless do; one
// that cannot hold every size names its bound (maxSide), which the plan checks before
// decoding. One message keeps the words it always had: the stored EXIF block left out "for a
// JPEG segment" (ConversionRun), and would want words of its own for another format that
// keeps the stored EXIF block.
#ifndef TESSALUME_ENCODING_FORMATS_HPP
#define TESSALUME_ENCODING_FORMATS_HPP

#include <string>

#include "encoding/Format.hpp"
#include "encoding/jpeg/JPEGFormat.hpp"
#include "encoding/png/PNGFormat.hpp"
#include "encoding/tiff/TIFFFormat.hpp"
#include "encoding/webp/WebPFormat.hpp"

namespace HEIC
{
    using OutputFormats = FormatList<JPEGFormat, PNGFormat, TIFFFormat, WebPFormat>;

    // The description of a format of the table; for any other value one with no names, no
    // metadata and no encoded bytes, for which nothing is encoded.
    const FormatDescription& DescribeFormat(Converter::OutputFormat id);

    // Whether the value is one of the table's formats.
    bool IsKnownFormat(int id);

    // The format that a name or a file name extension (without its dot, any case) names:
    // "jpeg", "jpg", "png", "tiff", "tif", "webp"; null for anything else.
    const FormatDescription* FindFormat(const std::string& nameOrExtension);

    // The format whose files a file name extension (without its dot, any case) names; null
    // for any other.
    const FormatDescription* FormatOfExtension(const std::string& extension);

    // The extension of the files the format writes, with its dot (".jpg"); "" for a value
    // that no format has.
    std::string ExtensionOf(Converter::OutputFormat id);

    // The formats that `has` picks, each as `part` gives it, as a phrase: "a", "a or b",
    // "a, b or c".
    std::string ListFormats(bool (*has)(const FormatDescription&), std::string (*part)(const FormatDescription&));
}

#endif
