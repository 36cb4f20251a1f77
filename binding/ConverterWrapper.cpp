// Converter: single files, maps of files and lists of files into a directory.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <Tessalume/Converter.hpp>

#include "Frame.hpp"
#include "Messages.hpp"

using namespace Tessalink;
using HEIC::Converter;
using HEIC::Path;

namespace
{
    using ProgressCallback = std::function<void(double, const std::string&)>;
    using PathMap = std::map<Path, Path>;

    Converter::OutputFormat FormatOf(int format) { return static_cast<Converter::OutputFormat>(format); }
}

TESSALINK_EXPORT void* CSharp_new_Converter()
{
    return Guard([]() -> void* { return new Converter(); });
}

TESSALINK_EXPORT void CSharp_Converter_SetProgressCallback(void* self, void* callback)
{
    Guard([&] {
        if (!IsMissing(callback, Messages::ProgressCallbackValue))
            ObjectAt<Converter>(self).SetProgressCallback(ObjectAt<ProgressCallback>(callback));
    });
}

TESSALINK_EXPORT void CSharp_Converter_Convert__SWIG_0(void* self, void* input, void* output, int format, unsigned int quality, unsigned int keepEXIF)
{
    Guard([&] {
        if (IsMissing(input, Messages::PathConstReference) || IsMissing(output, Messages::PathConstReference))
            return;
        ObjectAt<Converter>(self).Convert(ObjectAt<Path>(input), ObjectAt<Path>(output), FormatOf(format), quality, ToBool(keepEXIF));
    });
}

TESSALINK_EXPORT void CSharp_Converter_Convert__SWIG_1(void* self, void* files, int format, unsigned int quality, unsigned int keepEXIF)
{
    Guard([&] {
        if (!IsMissing(files, Messages::PathMapConstReference))
            ObjectAt<Converter>(self).Convert(ObjectAt<PathMap>(files), FormatOf(format), quality, ToBool(keepEXIF));
    });
}

TESSALINK_EXPORT void CSharp_Converter_Convert__SWIG_2(void* self, void* inputs, void* outputDirectory, int format, unsigned int quality, unsigned int keepEXIF)
{
    Guard([&] {
        if (IsMissing(inputs, Messages::PathListConstReference) || IsMissing(outputDirectory, Messages::PathConstReference))
            return;
        ObjectAt<Converter>(self).Convert(ObjectAt<std::vector<Path>>(inputs), ObjectAt<Path>(outputDirectory), FormatOf(format), quality, ToBool(keepEXIF));
    });
}

TESSALINK_EXPORT void CSharp_Converter_ExtractThumbnail__SWIG_0(void* self, void* input, void* output, int format, unsigned int quality)
{
    Guard([&] {
        if (IsMissing(input, Messages::PathConstReference) || IsMissing(output, Messages::PathConstReference))
            return;
        ObjectAt<Converter>(self).ExtractThumbnail(ObjectAt<Path>(input), ObjectAt<Path>(output), FormatOf(format), quality);
    });
}

TESSALINK_EXPORT void CSharp_Converter_ExtractThumbnail__SWIG_1(void* self, void* files, int format, unsigned int quality)
{
    Guard([&] {
        if (!IsMissing(files, Messages::PathMapConstReference))
            ObjectAt<Converter>(self).ExtractThumbnail(ObjectAt<PathMap>(files), FormatOf(format), quality);
    });
}

TESSALINK_EXPORT void CSharp_Converter_ExtractThumbnail__SWIG_2(void* self, void* inputs, void* outputDirectory, int format, unsigned int quality)
{
    Guard([&] {
        if (IsMissing(inputs, Messages::PathListConstReference) || IsMissing(outputDirectory, Messages::PathConstReference))
            return;
        ObjectAt<Converter>(self).ExtractThumbnail(ObjectAt<std::vector<Path>>(inputs), ObjectAt<Path>(outputDirectory), FormatOf(format), quality);
    });
}

TESSALINK_EXPORT void CSharp_delete_Converter(void* self)
{
    delete static_cast<Converter*>(self);
}
