/*
 * Read access to the state that a preparation left behind. Only GetFile can fail: its pointer is
 * null when nothing was prepared, while the estimate and path are returned as stored.
 */
#include "conversion/PreparedConversion.hpp"

#include "Tessalume/Error.hpp"
#include "foundation/PIMPL.hpp"

namespace HEIC
{
    PreparedConversion::PreparedConversion() : Object() {}

    std::uint64_t PreparedConversion::GetEstimatedMemory() const
    {
        return impl->estimate;
    }

    Path PreparedConversion::GetInput() const
    {
        return impl->input;
    }

    const File& PreparedConversion::GetFile() const
    {
        if (!impl->file)
            throw Error(ErrorCode::InvalidArgument, "No HEIC file prepared");
        return *impl->file;
    }
}

TESSALUME_DEFINE_HANDLE(PreparedConversion)
