// ICC profiles for colour tests, made with Little CMS as a phone or an editor would embed them,
// and the Display P3 to sRGB conversion worked out from the published matrix, so a test need
// not trust the library's own conversion.
#ifndef TESSALUME_TEST_COLOURPROFILES_HPP
#define TESSALUME_TEST_COLOURPROFILES_HPP

#include <cstdint>
#include <vector>

namespace TessalumeTest
{
    // Display P3: P3 primaries, D65 white, the sRGB curve.
    std::vector<std::uint8_t> DisplayP3Profile();
    // A grey profile (gamma 2.2, D50), which no RGB pixels can be converted from.
    std::vector<std::uint8_t> GreyProfile();
    // Display P3 codes (0 to 1) to sRGB codes (0 to 1), clipped to sRGB's gamut.
    void DisplayP3ToSRGB(const double p3[3], double srgb[3]);
}

#endif
