// Naming and writing the output files of a conversion.
#ifndef TESSALUME_CONVERSION_OUTPUTFILE_HPP
#define TESSALUME_CONVERSION_OUTPUTFILE_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "Tessalume/Converter.hpp"

namespace HEIC
{
    // The input's file name without its extension, with the format's extension, joined to
    // the directory. Throws "Empty file name" for an empty input.
    std::string MakeOutputPath(const std::string& input, const std::string& directory, Converter::OutputFormat format);

    // Replaces the file at `path` with `bytes`, all or nothing: an existing file stays as it
    // was unless every byte was written. Throws "Empty file path", "Empty file data",
    // "Cannot open file for writing", "Cannot write file" or "Cannot replace file".
    void WriteOutputFile(const std::string& path, std::vector<std::uint8_t> bytes);
}

#endif
