/*
 * Refuses an empty path or empty data before Platform::ReplaceFile is called, so that neither can
 * disturb a file that already exists.
 */
#include "conversion/OutputFile.hpp"

#include <stdexcept>

#include "Tessalume/Error.hpp"
#include "foundation/Platform.hpp"

namespace HEIC
{
    void WriteOutputFile(const std::string& path, std::vector<std::uint8_t> bytes)
    {
        if (path.empty())
            throw Error(ErrorCode::InvalidArgument, "Empty file path");
        if (bytes.empty())
            throw Error(ErrorCode::InvalidArgument, "Empty file data");
        Platform::ReplaceFile(path, bytes);
    }
}
