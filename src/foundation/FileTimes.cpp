// The file-time members of Path, on top of the platform layer.
#include "Tessalume/Path.hpp"

#include "foundation/Platform.hpp"

namespace HEIC
{
    // The platform call reports success apart from the seconds it fills in. A failure gives 0 and
    // does not throw, so a caller cannot tell it from a file whose time really is 0.
    std::time_t Path::GetCreationTime() const
    {
        std::int64_t seconds = 0;
        return Platform::GetCreationTime(GetString(), seconds) ? static_cast<std::time_t>(seconds) : 0;
    }

    // As with the creation time, 0 stands for a failed query.
    std::time_t Path::GetModificationTime() const
    {
        std::int64_t seconds = 0;
        return Platform::GetModificationTime(GetString(), seconds) ? static_cast<std::time_t>(seconds) : 0;
    }

    void Path::SetCreationTime(std::time_t time) const
    {
        Platform::SetCreationTime(GetString(), time);
    }

    void Path::SetModificationTime(std::time_t time) const
    {
        Platform::SetModificationTime(GetString(), time);
    }
}
