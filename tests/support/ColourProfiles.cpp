/*
 * Makes ICC profiles in memory with Little CMS and converts Display P3 colours to sRGB by plain
 * arithmetic. The profile builders hand their finished profile to Saved, while the conversion goes
 * from codes to linear light, through a matrix and back without using the profiles.
 */
#include "support/ColourProfiles.hpp"

#include <cmath>

#include <lcms2.h>

namespace TessalumeTest
{
    namespace
    {
        double ToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
        double ToCode(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

        // Takes over the profile and closes it. The first save, without a buffer, only asks for
        // the size; the second fills the buffer.
        std::vector<std::uint8_t> Saved(cmsHPROFILE profile)
        {
            cmsUInt32Number size = 0;
            cmsSaveProfileToMem(profile, nullptr, &size);
            std::vector<std::uint8_t> bytes(size);
            cmsSaveProfileToMem(profile, bytes.data(), &size);
            cmsCloseProfile(profile);
            return bytes;
        }
    }

    std::vector<std::uint8_t> DisplayP3Profile()
    {
        const cmsCIExyY white{0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
        // Gamma, a, b, c, d of curve type 4: (a * x + b)^gamma from d upwards and c * x below it,
        // the same curve as ToLinear.
        const double parameters[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
        // The profile keeps its own copy of the curve, so the one shared by all three channels is
        // freed once.
        cmsFreeToneCurve(curve);
        return Saved(profile);
    }

    std::vector<std::uint8_t> GreyProfile()
    {
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
        cmsFreeToneCurve(curve);
        return Saved(profile);
    }

    void DisplayP3ToSRGB(const double p3[3], double srgb[3])
    {
        // Works on linear light, and each row sums to about 1, so white stays white.
        const double m[3][3] = {{1.2249, -0.2247, 0.0}, {-0.0420, 1.0419, 0.0}, {-0.0197, -0.0786, 1.0979}};
        double linear[3];
        for (int c = 0; c < 3; ++c)
            linear[c] = ToLinear(p3[c]);
        for (int r = 0; r < 3; ++r)
        {
            const double v = m[r][0] * linear[0] + m[r][1] * linear[1] + m[r][2] * linear[2];
            // Clipping happens before coding: pure P3 green has a linear red of -0.2247, which
            // becomes 0, and pure P3 red has 1.2249, which becomes 1.
            srgb[r] = ToCode(std::fmin(1.0, std::fmax(0.0, v)));
        }
    }
}
