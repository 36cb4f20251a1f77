// The names of output files, made from their inputs: shared by the Converter's batches and
// the tool, so that both name every output alike.
#ifndef TESSALUME_CONVERSION_OUTPUTNAMING_HPP
#define TESSALUME_CONVERSION_OUTPUTNAMING_HPP

#include <string>

#include "encoding/Formats.hpp"

namespace HEIC
{
    // Where an input's file name begins: after its last slash or backslash, as a Path has it,
    // or after its last slash only, as Linux names files (a backslash is part of a name).
    enum class NameSeparators
    {
        SlashOrBackslash,
        SlashOnly
    };

    // The input's file name without its extension, then `suffix`, then the format's
    // extension (ExtensionOf), joined to the directory. Throws "Empty file name" for an empty input.
    std::string MakeOutputPath(const std::string& input, const std::string& directory, Converter::OutputFormat format,
                               const std::string& suffix = std::string(), NameSeparators separators = NameSeparators::SlashOrBackslash);
}

#endif
