/*
 * Builds an output path from the input's stem, a suffix and the format's extension; the separator
 * rule only decides how the stem is cut out.
 */
#include "conversion/OutputNaming.hpp"

#include <stdexcept>

#include "Tessalume/Error.hpp"
#include "Tessalume/Path.hpp"
#include "foundation/PathText.hpp"

namespace HEIC
{
    std::string MakeOutputPath(const std::string& input, const std::string& directory, Converter::OutputFormat format, const std::string& suffix,
                               NameSeparators separators)
    {
        if (input.empty())
            throw Error(ErrorCode::InvalidArgument, "Empty file name");
        // From "a\b.heic", SlashOnly keeps the stem "a\b", while the other rule gives "b".
        const std::string stem =
            separators == NameSeparators::SlashOnly ? PathText::WithoutExtension(PathText::NameOf(input)) : Path(input).GetFilenameWithoutExtension();
        return (Path(directory) + (stem + suffix + ExtensionOf(format))).GetString();
    }
}
