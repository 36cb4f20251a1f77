#include "imaging/ProfileBytes.hpp"

#include <lcms2.h>

namespace HEIC
{
    namespace
    {
        // The ICC header's creation date: six big-endian 16-bit numbers from byte 24.
        constexpr std::size_t DateOffset = 24;
        // Its profile ID, an MD5 of the profile that covers the date; zero where not computed.
        constexpr std::size_t IDOffset = 84;
        constexpr std::size_t IDSize = 16;
    }

    std::vector<std::uint8_t> ProfileBytes(void* profile)
    {
        cmsUInt32Number size = 0;
        if (profile == nullptr || !cmsSaveProfileToMem(profile, nullptr, &size) || size < IDOffset + IDSize)
            return {};
        std::vector<std::uint8_t> bytes(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size) || size < IDOffset + IDSize)
            return {};
        bytes.resize(size);
        for (std::size_t field = 0; field < 6; ++field)
        {
            bytes[DateOffset + 2 * field] = static_cast<std::uint8_t>(MadeProfileDate[field] >> 8);
            bytes[DateOffset + 2 * field + 1] = static_cast<std::uint8_t>(MadeProfileDate[field] & 0xFF);
        }
        // An ID computed over the old date would no longer match: none is given instead.
        for (std::size_t at = IDOffset; at < IDOffset + IDSize; ++at)
            bytes[at] = 0;
        return bytes;
    }
}
