#include "conversion/OutputFile.hpp"

#include <stdexcept>

#include "Tessalume/Path.hpp"
#include "foundation/Platform.hpp"

namespace HEIC
{
    std::string MakeOutputPath(const std::string& input, const std::string& directory, Converter::OutputFormat format)
    {
        if (input.empty())
            throw std::runtime_error("Empty file name");
        std::string extension;
        if (format == Converter::OutputFormat::JPEG)
            extension = ".jpg";
        else if (format == Converter::OutputFormat::PNG)
            extension = ".png";
        return (Path(directory) + (Path(input).GetFilenameWithoutExtension() + extension)).GetString();
    }

    void WriteOutputFile(const std::string& path, std::vector<std::uint8_t> bytes)
    {
        if (path.empty())
            throw std::runtime_error("Empty file path");
        if (bytes.empty())
            throw std::runtime_error("Empty file data");
        Platform::ReplaceFile(path, bytes);
    }
}
