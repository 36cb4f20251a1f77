// Photos in memory for the managed side: File from a byte buffer, and conversions from bytes
// to bytes or from path to path with the warnings handed over as they come.
#include <cstdint>
#include <vector>

#include <Tessalume/Converter.hpp>
#include <Tessalume/File.hpp>

#include "Frame.hpp"
#include "Messages.hpp"
#include "encoding/Formats.hpp"

using namespace Tessalink;
using HEIC::Converter;
using HEIC::ConversionResult;
using HEIC::File;
using HEIC::FileOptions;
using HEIC::Path;

namespace
{
    // A managed buffer arrives as a pointer and a length; null or empty is no bytes at all.
    std::vector<std::uint8_t> BytesOf(const std::uint8_t* data, unsigned long long size)
    {
        // Without this test a null pointer with a non-zero size would make the range constructor
        // read from address zero.
        if (data == nullptr || size == 0)
            return {};
        return std::vector<std::uint8_t>(data, data + size);
    }

    bool IsOutputFormat(int format)
    {
        // Callers must run this before casting to OutputFormat. On false the error has already
        // been reported, so they just return.
        if (HEIC::IsKnownFormat(format))
            return true;
        ReportOutOfRange("format");
        return false;
    }

    // Hands each warning over, also when the conversion then failed; then rethrows that failure.
    template <typename Conversion>
    void WithWarnings(TessalinkWarningCallback warning, Conversion&& conversion)
    {
        // Declared outside the try so that warnings gathered before a throw can still be read in
        // the catch block.
        ConversionResult result;
        const auto deliver = [&] {
            // A null callback drops the warnings without an error. The text pointer belongs to
            // result, which ends with this function, so a receiver that keeps the text must copy
            // it.
            if (warning)
                for (const HEIC::Warning& each : result.warnings)
                    warning(static_cast<int>(each.code), each.text.c_str());
        };
        try
        {
            conversion(result);
        }
        catch (...)
        {
            // Warnings go out before the rethrow, so the managed side has them before the
            // enclosing Guard reports the failure.
            deliver();
            throw;
        }
        deliver();
    }
}

TESSALINK_EXPORT void* CSharp_new_File_FromBytes(const std::uint8_t* data, unsigned long long size, void* options)
{
    return Guard([&]() -> void* {
        // Null options mean the defaults here, whereas CSharp_new_File_WithOptions reports them as
        // a missing argument.
        const FileOptions chosen = options ? ObjectAt<FileOptions>(options) : FileOptions();
        // A null or empty buffer is not reported as a null argument; File gets an empty vector and
        // decides what that means.
        return new File(BytesOf(data, size), chosen);
    });
}

TESSALINK_EXPORT void CSharp_Converter_ConvertBytes(void* self, const std::uint8_t* data, unsigned long long size, int format,
                                                    unsigned int quality, unsigned int keepEXIF, unsigned int thumbnail,
                                                    TessalinkBytesCallback receive, TessalinkWarningCallback warning)
{
    Guard([&] {
        // Resolved first, so a disposed converter is reported before a missing callback or an
        // unknown format.
        const Converter& converter = ObjectAt<Converter>(self);
        // The receiver is required because it is the one way the output leaves this function;
        // testing it first avoids a conversion whose result could not be delivered.
        if (IsMissing(reinterpret_cast<const void*>(receive), Messages::BytesCallbackValue) || !IsOutputFormat(format))
            return;
        const std::vector<std::uint8_t> input = BytesOf(data, size);
        std::vector<std::uint8_t> output;
        const auto formatValue = static_cast<Converter::OutputFormat>(format);
        // A non-zero thumbnail selects ExtractThumbnail, and keepEXIF is then ignored.
        WithWarnings(warning, [&](ConversionResult& result) {
            if (ToBool(thumbnail))
                converter.ExtractThumbnail(input, output, formatValue, quality, &result);
            else
                converter.Convert(input, output, formatValue, quality, ToBool(keepEXIF), &result);
        });
        // Reached only when the conversion did not throw, and after its warnings: two warnings
        // give two warning calls, then one call here. The bytes sit in a local vector that is
        // freed on return, so the receiver must copy them during the call.
        receive(output.data(), output.size());
    });
}

TESSALINK_EXPORT void CSharp_Converter_ConvertWithWarnings(void* self, void* input, void* output, int format, unsigned int quality,
                                                           unsigned int keepEXIF, unsigned int thumbnail, TessalinkWarningCallback warning)
{
    Guard([&] {
        const Converter& converter = ObjectAt<Converter>(self);
        // The tests stop at the first failure, so one call reports at most one bad argument, in
        // the order input, output, format.
        if (IsMissing(input, Messages::PathConstReference) || IsMissing(output, Messages::PathConstReference) || !IsOutputFormat(format))
            return;
        const auto formatValue = static_cast<Converter::OutputFormat>(format);
        WithWarnings(warning, [&](ConversionResult& result) {
            if (ToBool(thumbnail))
                converter.ExtractThumbnail(ObjectAt<Path>(input), ObjectAt<Path>(output), formatValue, quality, result);
            else
                converter.Convert(ObjectAt<Path>(input), ObjectAt<Path>(output), formatValue, quality, ToBool(keepEXIF), result);
        });
    });
}
