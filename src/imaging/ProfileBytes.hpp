// A colour profile made with Little CMS as the bytes that an output embeds. Little CMS stamps
// a profile with the moment it was made; the stamp becomes one fixed date, so that the same
// input gives the same output bytes on every run.
#ifndef TESSALUME_IMAGING_PROFILEBYTES_HPP
#define TESSALUME_IMAGING_PROFILEBYTES_HPP

#include <cstdint>
#include <vector>

namespace HEIC
{
    // The date every made profile carries: 2026-01-01 00:00:00 UTC.
    constexpr std::uint16_t MadeProfileDate[6] = {2026, 1, 1, 0, 0, 0};

    // `profile` is a cmsHPROFILE; empty where Little CMS cannot write it.
    std::vector<std::uint8_t> ProfileBytes(void* profile);
}

#endif
