// BT.2100's transfer functions and the chromaticities of the primaries that HDR pictures
// use, in double precision: what the tone mapper's tables are filled from, never called per
// pixel.
#ifndef TESSALUME_HDR_TRANSFERFUNCTIONS_HPP
#define TESSALUME_HDR_TRANSFERFUNCTIONS_HPP

#include <array>

namespace HEIC
{
    namespace HDR
    {
        // SDR white on an HDR display, and HLG's nominal peak with its system gamma there.
        constexpr double SDRWhite = 203.0;        // cd/m2
        constexpr double HLGPeak = 1000.0;        // cd/m2
        constexpr double HLGSystemGamma = 1.2;
        constexpr double PQPeak = 10000.0;        // cd/m2, PQ's full signal

        // PQ: signal (0..1) to display light in cd/m2, and back.
        double PQToLight(double signal);
        double LightToPQ(double light);
        // HLG: signal (0..1) to normalised scene light (0..1), and back.
        double HLGToScene(double signal);
        double SceneToHLG(double scene);

        // Row-major 3x3 matrices.
        using Matrix = std::array<double, 9>;

        // Linear RGB of these primaries (H.273 code points; any code without a known set
        // counts as BT.2020, the primaries of BT.2100) to CIE XYZ, white D65.
        Matrix RGBToXYZ(unsigned primaries);
        Matrix Inverse(const Matrix& m);
        Matrix Multiply(const Matrix& a, const Matrix& b);
        // BT.2020's luminance weights for HLG's system gamma.
        constexpr double BT2020Luma[3] = {0.2627, 0.6780, 0.0593};
    }
}

#endif
