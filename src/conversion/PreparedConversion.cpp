#include "conversion/PreparedConversion.hpp"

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
}

TESSALUME_DEFINE_HANDLE(PreparedConversion)
