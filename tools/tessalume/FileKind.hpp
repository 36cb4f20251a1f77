// What a file holds, judged by its first bytes: whether it is a HEIF file at all, and if it
// is plainly something else, what ("a JPEG image"), for skipping and for plain messages.
#ifndef TESSALUME_TOOL_FILEKIND_HPP
#define TESSALUME_TOOL_FILEKIND_HPP

#include <cstdint>
#include <string>

namespace Tool
{
    struct FileKind
    {
        // The file could be opened and is a regular file; the rest is known only then.
        bool regular = false;
        // An ISO media file with a HEIF brand: worth giving to the library.
        bool heif = false;
        // Set when the content shows plainly another kind of file ("a JPEG image").
        std::string other;
        std::uint64_t size = 0;
    };

    // Never blocks: a FIFO or device is not opened for reading.
    FileKind KindOfFile(const std::string& path);
    FileKind KindOfBytes(const std::uint8_t* bytes, std::size_t count);
    // The size of a regular file (through links), found without opening it; 0 for anything else.
    std::uint64_t SizeOfFile(const std::string& path);
}

#endif
