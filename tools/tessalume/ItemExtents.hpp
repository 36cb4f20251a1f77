// Whether the data that an image needs lies within its file: a file cut short (an unfinished
// copy) can still hold all its boxes, and only the missing bytes tell.
#ifndef TESSALUME_TOOL_ITEMEXTENTS_HPP
#define TESSALUME_TOOL_ITEMEXTENTS_HPP

#include <cstdint>
#include <optional>
#include <string>

#include <Tessalume/File.hpp>

namespace Tool
{
    struct ItemOutsideFile
    {
        unsigned int item = 0;
        std::uint64_t end = 0;  // where its data would end
        std::uint64_t fileSize = 0;
    };

    // The first item of the image `itemID` (itself, its tiles or layers, its alpha image) whose
    // data stored in the file reaches past its end; none when all lie within it.
    std::optional<ItemOutsideFile> FindItemOutsideFile(const HEIC::File& file, unsigned int itemID, std::uint64_t fileSize);

    // The same for the primary image of the file at `path`; none when it cannot be opened.
    std::optional<ItemOutsideFile> FindItemOutsideFile(const std::string& path);
}

#endif
