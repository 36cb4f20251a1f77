#include "conversion/OutputFile.hpp"

#include <stdexcept>

#include "foundation/Platform.hpp"

namespace HEIC
{
    void WriteOutputFile(const std::string& path, std::vector<std::uint8_t> bytes)
    {
        if (path.empty())
            throw std::runtime_error("Empty file path");
        if (bytes.empty())
            throw std::runtime_error("Empty file data");
        Platform::ReplaceFile(path, bytes);
    }
}
