// Writing the output files of a conversion (their names: OutputNaming.hpp).
#ifndef TESSALUME_CONVERSION_OUTPUTFILE_HPP
#define TESSALUME_CONVERSION_OUTPUTFILE_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/OutputNaming.hpp"

namespace HEIC
{
    // Replaces the file at `path` with `bytes`, all or nothing: an existing file stays as it
    // was unless every byte was written. Throws "Empty file path", "Empty file data",
    // "Cannot open file for writing", "Cannot write file" or "Cannot replace file".
    void WriteOutputFile(const std::string& path, std::vector<std::uint8_t> bytes);
}

#endif
