// The ICC profile that says which primaries a tone-mapped picture has: sRGB, or Display P3
// (P3 primaries, D65 white, the sRGB curve), made with Little CMS once each.
#ifndef TESSALUME_HDR_SDRPROFILE_HPP
#define TESSALUME_HDR_SDRPROFILE_HPP

#include <cstdint>
#include <vector>

#include "Tessalume/Options.hpp"

namespace HEIC
{
    namespace HDR
    {
        const std::vector<std::uint8_t>& SDRProfile(SDRPrimaries primaries);
    }
}

#endif
