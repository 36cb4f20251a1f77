#include "conversion/OutputNaming.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "Tessalume/Error.hpp"
#include "Tessalume/Path.hpp"
#include "foundation/PathText.hpp"

namespace HEIC
{
    std::string ExtensionOf(Converter::OutputFormat format)
    {
        if (format == Converter::OutputFormat::JPEG)
            return ".jpg";
        if (format == Converter::OutputFormat::PNG)
            return ".png";
        return {};
    }

    std::optional<Converter::OutputFormat> FormatOfExtension(const std::string& extension)
    {
        std::string lower = extension;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower == "jpg" || lower == "jpeg")
            return Converter::OutputFormat::JPEG;
        if (lower == "png")
            return Converter::OutputFormat::PNG;
        return std::nullopt;
    }

    std::string MakeOutputPath(const std::string& input, const std::string& directory, Converter::OutputFormat format, const std::string& suffix,
                               NameSeparators separators)
    {
        if (input.empty())
            throw Error(ErrorCode::InvalidArgument, "Empty file name");
        const std::string stem =
            separators == NameSeparators::SlashOnly ? PathText::WithoutExtension(PathText::NameOf(input)) : Path(input).GetFilenameWithoutExtension();
        return (Path(directory) + (stem + suffix + ExtensionOf(format))).GetString();
    }
}
