/*
 * Looks up output formats by walking the list from OutputFormats::Descriptions(), so each answer
 * follows the table and its order. Lookups by id end in a stand-by description instead of null,
 * while lookups by text return null when nothing matches. FindFormat tries names first and leaves
 * the rest to FormatOfExtension; ExtensionOf builds on DescribeFormat.
 */
#include "encoding/Formats.hpp"

#include <algorithm>
#include <cctype>

namespace HEIC
{
    const FormatDescription& DescribeFormat(Converter::OutputFormat id)
    {
        for (const FormatDescription* description : OutputFormats::Descriptions())
            if (description->id == id)
                return *description;
        // Built on the first unknown id and kept, so the returned reference outlives the call.
        static const FormatDescription none = [] {
            FormatDescription unknown;
            unknown.encodedBytesPerCanvasByte[0] = 0;
            return unknown;
        }();
        return none;
    }

    bool IsKnownFormat(int id)
    {
        const auto& descriptions = OutputFormats::Descriptions();
        // Compared as integers, so a number outside the enum can be tested without casting it to
        // the enum first.
        return std::any_of(descriptions.begin(), descriptions.end(),
                           [id](const FormatDescription* description) { return static_cast<int>(description->id) == id; });
    }

    namespace
    {
        std::string Lower(const std::string& text)
        {
            std::string lower = text;
            // std::tolower is undefined for negative values other than EOF, hence the unsigned
            // char parameter.
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return lower;
        }
    }

    const FormatDescription* FindFormat(const std::string& nameOrExtension)
    {
        // Only the input is lowered, so a name in the table must be lower case to be found.
        for (const FormatDescription* description : OutputFormats::Descriptions())
            if (Lower(nameOrExtension) == description->name)
                return description;
        return FormatOfExtension(nameOrExtension);
    }

    const FormatDescription* FormatOfExtension(const std::string& extension)
    {
        const std::string lower = Lower(extension);
        for (const FormatDescription* description : OutputFormats::Descriptions())
            for (const char* known : description->extensions)
                if (known != nullptr && lower == known)
                    return description;
        return nullptr;
    }

    std::string ExtensionOf(Converter::OutputFormat id)
    {
        const FormatDescription& description = DescribeFormat(id);
        std::string extension;
        // The first extension listed is the one given to written files.
        if (description.extensions[0] != nullptr)
            extension.append(".").append(description.extensions[0]);
        return extension;
    }

    std::string ListFormats(bool (*has)(const FormatDescription&), std::string (*part)(const FormatDescription&))
    {
        const auto& descriptions = OutputFormats::Descriptions();
        // Counted beforehand so that the loop can tell the last pick; `has` runs twice per format
        // and must answer alike both times.
        const auto count = std::count_if(descriptions.begin(), descriptions.end(), [has](const FormatDescription* description) { return has(*description); });
        std::string phrase;
        std::ptrdiff_t index = 0;
        for (const FormatDescription* description : descriptions)
            if (has(*description))
            {
                // With three picks, index 1 gives ", " (2 is not 3) and index 2 gives " or ". No
                // pick leaves the phrase empty.
                if (index != 0)
                    phrase.append(index + 1 == count ? " or " : ", ");
                phrase.append(part(*description));
                ++index;
            }
        return phrase;
    }
}
