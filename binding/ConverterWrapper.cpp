// Converter: single files, maps of files and lists of files into a directory.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <Tessalume/Converter.hpp>

#include "Frame.hpp"
#include "Messages.hpp"
#include "encoding/Formats.hpp"

using namespace Tessalink;
using HEIC::Converter;
using HEIC::LimitSettings;
using HEIC::MetadataMode;
using HEIC::Path;

namespace
{
    using ProgressCallback = std::function<void(double, const std::string&)>;
    using PathMap = std::map<Path, Path>;

    // The cast checks nothing, so callers have to pass the value through IsOutputFormat first.
    Converter::OutputFormat FormatOf(int format) { return static_cast<Converter::OutputFormat>(format); }

    // A managed enum can hold any int; only the library's formats are passed on, another is
    // reported as out of range "format" and nothing is converted.
    bool IsOutputFormat(int format)
    {
        if (HEIC::IsKnownFormat(format))
            return true;
        ReportOutOfRange("format");
        return false;
    }

    // A managed enum can hold any int; only the modes the library knows are passed on.
    bool IsMetadataMode(int mode)
    {
        // The range test relies on the modes being numbered without gaps from Documented to Strip.
        // A mode added after Strip would be refused until the upper bound is moved.
        return mode >= static_cast<int>(MetadataMode::Documented) && mode <= static_cast<int>(MetadataMode::Strip);
    }
}

TESSALINK_EXPORT void* CSharp_new_Converter()
{
    return Guard([]() -> void* { return new Converter(); });
}

TESSALINK_EXPORT void CSharp_Converter_SetProgressCallback(void* self, void* callback)
{
    Guard([&] {
        // Null is an error here and leaves the current callback in place; to remove a callback,
        // pass null to CSharp_Converter_SetProgressFunction.
        if (!IsMissing(callback, Messages::ProgressCallbackValue))
            ObjectAt<Converter>(self).SetProgressCallback(ObjectAt<ProgressCallback>(callback));
    });
}

TESSALINK_EXPORT void CSharp_Converter_SetProgressFunction(void* self, TessalinkProgressFunction function)
{
    Guard([&] {
        Converter& converter = ObjectAt<Converter>(self);
        // Null is a valid request here: it clears the callback, so later conversions report no
        // progress.
        if (function == nullptr)
        {
            converter.SetProgressCallback(nullptr);
            return;
        }
        // The conversion ends with the library's own Cancelled error, which the guard reports
        // with its code; the managed side has kept what its function threw.
        converter.SetProgressCallback([function](double value, const std::string& text) {
            // Zero lets the conversion go on, any other value cancels it. The function pointer is
            // captured by value because the lambda outlives this call, so the managed side must
            // keep its delegate alive as long as the converter may use it. The text pointer is
            // good only during the call.
            if (function(value, text.c_str()) != 0)
                throw HEIC::Error(HEIC::ErrorCode::Cancelled, "Conversion cancelled");
        });
    });
}

// The opt-in settings, each a setter and a query; copies of the converter carry them.
TESSALINK_EXPORT void CSharp_Converter_SetDecodingThreads(void* self, unsigned int count)
{
    // The count is passed on unchecked; if the library throws over it, Guard reports the
    // exception.
    Guard([&] { ObjectAt<Converter>(self).SetDecodingThreads(count); });
}

TESSALINK_EXPORT unsigned int CSharp_Converter_GetDecodingThreads(void* self)
{
    // Guard also returns 0 after a failure, so a 0 counts as the setting only when no error was
    // reported. The same holds for the other numeric queries here.
    return Guard([&] { return ObjectAt<Converter>(self).GetDecodingThreads(); });
}

TESSALINK_EXPORT void CSharp_Converter_SetThumbnailFallback(void* self, unsigned int longestSide)
{
    Guard([&] { ObjectAt<Converter>(self).SetThumbnailFallback(longestSide); });
}

TESSALINK_EXPORT unsigned int CSharp_Converter_GetThumbnailFallback(void* self)
{
    return Guard([&] { return ObjectAt<Converter>(self).GetThumbnailFallback(); });
}

TESSALINK_EXPORT void CSharp_Converter_SetPNGCompressionLevel(void* self, int level)
{
    // No range test is made here, unlike for the enum settings below; the level reaches the
    // library as given.
    Guard([&] { ObjectAt<Converter>(self).SetPNGCompressionLevel(level); });
}

TESSALINK_EXPORT int CSharp_Converter_GetPNGCompressionLevel(void* self)
{
    return Guard([&] { return ObjectAt<Converter>(self).GetPNGCompressionLevel(); });
}

TESSALINK_EXPORT void CSharp_Converter_SetMetadataMode(void* self, int mode)
{
    Guard([&] {
        // The mode is tested before self is used, so a bad mode on a disposed converter is
        // reported as out of range. A refused mode leaves the setting as it was.
        if (!IsMetadataMode(mode))
            ReportOutOfRange("mode");
        else
            ObjectAt<Converter>(self).SetMetadataMode(static_cast<MetadataMode>(mode));
    });
}

TESSALINK_EXPORT int CSharp_Converter_GetMetadataMode(void* self)
{
    return Guard([&] { return static_cast<int>(ObjectAt<Converter>(self).GetMetadataMode()); });
}

TESSALINK_EXPORT void CSharp_Converter_SetHDRMode(void* self, int mode)
{
    Guard([&] {
        // As with the metadata mode, this holds only while the enumerators run without gaps from
        // Documented to HDR.
        if (mode < static_cast<int>(HEIC::HDRMode::Documented) || mode > static_cast<int>(HEIC::HDRMode::HDR))
            ReportOutOfRange("mode");
        else
            ObjectAt<Converter>(self).SetHDRMode(static_cast<HEIC::HDRMode>(mode));
    });
}

TESSALINK_EXPORT int CSharp_Converter_GetHDRMode(void* self)
{
    return Guard([&] { return static_cast<int>(ObjectAt<Converter>(self).GetHDRMode()); });
}

TESSALINK_EXPORT void CSharp_Converter_SetSDRPrimaries(void* self, int primaries)
{
    Guard([&] {
        // The lower bound here is SRGB, as the range has no Documented entry to start from. The
        // reported name is "primaries", matching the parameter.
        if (primaries < static_cast<int>(HEIC::SDRPrimaries::SRGB) || primaries > static_cast<int>(HEIC::SDRPrimaries::DisplayP3))
            ReportOutOfRange("primaries");
        else
            ObjectAt<Converter>(self).SetSDRPrimaries(static_cast<HEIC::SDRPrimaries>(primaries));
    });
}

TESSALINK_EXPORT int CSharp_Converter_GetSDRPrimaries(void* self)
{
    return Guard([&] { return static_cast<int>(ObjectAt<Converter>(self).GetSDRPrimaries()); });
}

TESSALINK_EXPORT void CSharp_Converter_SetWideMode(void* self, unsigned int enabled)
{
    // Any non-zero value switches the mode on, so 1 and 0xFFFFFFFF mean the same.
    Guard([&] { ObjectAt<Converter>(self).SetWideMode(ToBool(enabled)); });
}

TESSALINK_EXPORT unsigned int CSharp_Converter_GetWideMode(void* self)
{
    // The answer is 1 or 0; a disposed converter also gives 0, together with its report.
    return Guard([&] { return FromBool(ObjectAt<Converter>(self).GetWideMode()); });
}

TESSALINK_EXPORT void CSharp_Converter_SetUltraHDR(void* self, unsigned int enabled)
{
    Guard([&] { ObjectAt<Converter>(self).SetUltraHDR(ToBool(enabled)); });
}

TESSALINK_EXPORT unsigned int CSharp_Converter_GetUltraHDR(void* self)
{
    return Guard([&] { return FromBool(ObjectAt<Converter>(self).GetUltraHDR()); });
}

TESSALINK_EXPORT void CSharp_Converter_SetLimits(void* self, void* limits)
{
    Guard([&] {
        // A null limits pointer is reported and the converter keeps the limits it had.
        if (!IsMissing(limits, Messages::LimitSettingsConstReference))
            ObjectAt<Converter>(self).SetLimits(ObjectAt<LimitSettings>(limits));
    });
}

TESSALINK_EXPORT void* CSharp_Converter_GetLimits(void* self)
{
    // The caller gets a copy that it owns. Changing it does not affect the converter until it is
    // passed to CSharp_Converter_SetLimits.
    return Guard([&]() -> void* { return new LimitSettings(ObjectAt<Converter>(self).GetLimits()); });
}

TESSALINK_EXPORT unsigned long long CSharp_Converter_EstimateMemory(void* self, void* input, int format, unsigned int thumbnail)
{
    // The return type is spelled out because the literal 0 below is an int, and the two returns
    // would otherwise deduce different types. A 0 that comes with a report means no estimate was
    // made.
    return Guard([&]() -> unsigned long long {
        if (IsMissing(input, Messages::PathConstReference) || !IsOutputFormat(format))
            return 0;
        return ObjectAt<Converter>(self).EstimateMemory(ObjectAt<Path>(input), FormatOf(format), ToBool(thumbnail));
    });
}

TESSALINK_EXPORT void CSharp_Converter_Convert__SWIG_0(void* self, void* input, void* output, int format, unsigned int quality, unsigned int keepEXIF)
{
    Guard([&] {
        // Evaluation stops at the first failing test, so null for both paths yields one report,
        // for the input. The converter is not touched until all three tests pass.
        if (IsMissing(input, Messages::PathConstReference) || IsMissing(output, Messages::PathConstReference) || !IsOutputFormat(format))
            return;
        ObjectAt<Converter>(self).Convert(ObjectAt<Path>(input), ObjectAt<Path>(output), FormatOf(format), quality, ToBool(keepEXIF));
    });
}

TESSALINK_EXPORT void CSharp_Converter_ConvertImage(void* self, void* input, unsigned int itemID, void* output, int format, unsigned int quality,
                                                    unsigned int keepEXIF)
{
    Guard([&] {
        // Only the paths and the format are tested; itemID goes to the library as it is, and an
        // exception over it comes back through Guard.
        if (IsMissing(input, Messages::PathConstReference) || IsMissing(output, Messages::PathConstReference) || !IsOutputFormat(format))
            return;
        ObjectAt<Converter>(self).ConvertImage(ObjectAt<Path>(input), itemID, ObjectAt<Path>(output), FormatOf(format), quality, ToBool(keepEXIF));
    });
}

// Every frame of the main picture track, named as FramePath names them.
TESSALINK_EXPORT void CSharp_Converter_ConvertFrames(void* self, void* input, void* output, int format, unsigned int quality)
{
    Guard([&] {
        if (IsMissing(input, Messages::PathConstReference) || IsMissing(output, Messages::PathConstReference) || !IsOutputFormat(format))
            return;
        // This is a reference to the caller's Path, not a copy, and the naming lambda captures it
        // by reference too. The managed Path must therefore stay alive for the whole conversion.
        const Path& base = ObjectAt<Path>(output);
        ObjectAt<Converter>(self).ConvertFrames(
            ObjectAt<Path>(input), [&base](std::uint64_t frame, std::uint64_t count) { return Converter::FramePath(base, frame, count); },
            FormatOf(format), quality);
    });
}

TESSALINK_EXPORT void* CSharp_Converter_FramePath(void* output, unsigned long long frame, unsigned long long count)
{
    // FramePath is static, so no converter is needed. It uses the same naming function as
    // ConvertFrames, so a caller can work out a frame's file name by passing the same base path,
    // frame and count. The caller owns the returned Path.
    return Guard([&]() -> void* {
        if (IsMissing(output, Messages::PathConstReference))
            return nullptr;
        return new Path(Converter::FramePath(ObjectAt<Path>(output), frame, count));
    });
}

TESSALINK_EXPORT void CSharp_Converter_Convert__SWIG_1(void* self, void* files, int format, unsigned int quality, unsigned int keepEXIF)
{
    Guard([&] {
        // The pointer must really lead to a std::map<Path, Path>: the cast from void* checks
        // nothing, and another map type would be undefined behaviour.
        if (!IsMissing(files, Messages::PathMapConstReference) && IsOutputFormat(format))
            ObjectAt<Converter>(self).Convert(ObjectAt<PathMap>(files), FormatOf(format), quality, ToBool(keepEXIF));
    });
}

TESSALINK_EXPORT void CSharp_Converter_Convert__SWIG_2(void* self, void* inputs, void* outputDirectory, int format, unsigned int quality, unsigned int keepEXIF)
{
    Guard([&] {
        // The null message names a path list for inputs and a single path for the directory, so
        // the managed side can tell which argument was missing.
        if (IsMissing(inputs, Messages::PathListConstReference) || IsMissing(outputDirectory, Messages::PathConstReference) || !IsOutputFormat(format))
            return;
        ObjectAt<Converter>(self).Convert(ObjectAt<std::vector<Path>>(inputs), ObjectAt<Path>(outputDirectory), FormatOf(format), quality, ToBool(keepEXIF));
    });
}

TESSALINK_EXPORT void CSharp_Converter_ExtractThumbnail__SWIG_0(void* self, void* input, void* output, int format, unsigned int quality)
{
    Guard([&] {
        // Same order of tests as in the full conversion; there is no EXIF choice to pass for a
        // thumbnail.
        if (IsMissing(input, Messages::PathConstReference) || IsMissing(output, Messages::PathConstReference) || !IsOutputFormat(format))
            return;
        ObjectAt<Converter>(self).ExtractThumbnail(ObjectAt<Path>(input), ObjectAt<Path>(output), FormatOf(format), quality);
    });
}

TESSALINK_EXPORT void CSharp_Converter_ExtractThumbnail__SWIG_1(void* self, void* files, int format, unsigned int quality)
{
    Guard([&] {
        // The format is tested only when the map is present, so a null map with a bad format gives
        // just the null report.
        if (!IsMissing(files, Messages::PathMapConstReference) && IsOutputFormat(format))
            ObjectAt<Converter>(self).ExtractThumbnail(ObjectAt<PathMap>(files), FormatOf(format), quality);
    });
}

TESSALINK_EXPORT void CSharp_Converter_ExtractThumbnail__SWIG_2(void* self, void* inputs, void* outputDirectory, int format, unsigned int quality)
{
    Guard([&] {
        if (IsMissing(inputs, Messages::PathListConstReference) || IsMissing(outputDirectory, Messages::PathConstReference) || !IsOutputFormat(format))
            return;
        ObjectAt<Converter>(self).ExtractThumbnail(ObjectAt<std::vector<Path>>(inputs), ObjectAt<Path>(outputDirectory), FormatOf(format), quality);
    });
}

TESSALINK_EXPORT void CSharp_delete_Converter(void* self)
{
    // Accepts null, for which delete does nothing. Any other pointer must come from
    // CSharp_new_Converter and be passed once only.
    delete static_cast<Converter*>(self);
}
