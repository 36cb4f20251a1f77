/*
 * Computes the curves and matrices from which the tone mapper fills its tables. The PQ and HLG
 * functions come in inverse pairs, and each clamps its input to the valid range first. RGBToXYZ
 * looks up chromaticities and uses Inverse to balance them against white; a caller converts
 * between primaries by multiplying one such matrix by the inverse of another.
 */
#include "hdr/TransferFunctions.hpp"

#include <algorithm>
#include <cmath>

namespace HEIC
{
    namespace HDR
    {
        namespace
        {
            // C1 equals C3 - C2 + 1, which makes full light give a full signal: (C1 + C2) / (1 +
            // C3) = 19.6875 / 19.6875 = 1.
            constexpr double M1 = 2610.0 / 16384.0;
            constexpr double M2 = 2523.0 / 4096.0 * 128.0;
            constexpr double C1 = 3424.0 / 4096.0;
            constexpr double C2 = 2413.0 / 4096.0 * 32.0;
            constexpr double C3 = 2392.0 / 4096.0 * 32.0;

            constexpr double HLGA = 0.17883277;
            // HLGB and HLGC make the two HLG pieces meet: at signal 0.5 the exponential gives (4 *
            // HLGA + HLGB) / 12 = 1/12, and the square gives 0.25 / 3, the same.
            constexpr double HLGB = 1.0 - 4.0 * HLGA;
            const double HLGC = 0.5 - HLGA * std::log(4.0 * HLGA);

            struct Chromaticities
            {
                double red[2], green[2], blue[2];
            };

            Chromaticities PrimariesOf(unsigned code)
            {
                switch (code)
                {
                case 1: return {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}};   // BT.709, sRGB
                case 12: return {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};  // Display P3
                default: return {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}};  // BT.2020
                }
            }
        }

        double PQToLight(double signal)
        {
            const double e = std::pow(std::clamp(signal, 0.0, 1.0), 1.0 / M2);
            // Near signal 0, e is below C1, and pow of a negative base would be NaN, hence the
            // max. The divisor stays positive because C2 exceeds C3 and e is at most 1.
            return PQPeak * std::pow(std::max(e - C1, 0.0) / (C2 - C3 * e), 1.0 / M1);
        }

        double LightToPQ(double light)
        {
            const double y = std::pow(std::clamp(light / PQPeak, 0.0, 1.0), M1);
            return std::pow((C1 + C2 * y) / (1.0 + C3 * y), M2);
        }

        double HLGToScene(double signal)
        {
            signal = std::clamp(signal, 0.0, 1.0);
            return signal <= 0.5 ? signal * signal / 3.0 : (std::exp((signal - HLGC) / HLGA) + HLGB) / 12.0;
        }

        double SceneToHLG(double scene)
        {
            scene = std::clamp(scene, 0.0, 1.0);
            return scene <= 1.0 / 12.0 ? std::sqrt(3.0 * scene) : HLGA * std::log(12.0 * scene - HLGB) + HLGC;
        }

        Matrix Multiply(const Matrix& a, const Matrix& b)
        {
            // Must start at zero, since the loop adds into it. On a column vector the product acts
            // as b first, then a.
            Matrix m{};
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    for (int k = 0; k < 3; ++k)
                        m[row * 3 + column] += a[row * 3 + k] * b[k * 3 + column];
            return m;
        }

        Matrix Inverse(const Matrix& m)
        {
            // Adjugate over determinant, so the matrix must not be singular: the determinant is
            // divided by without a test.
            const double determinant = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
            const double f = 1.0 / determinant;
            return {(m[4] * m[8] - m[5] * m[7]) * f, (m[2] * m[7] - m[1] * m[8]) * f, (m[1] * m[5] - m[2] * m[4]) * f,
                    (m[5] * m[6] - m[3] * m[8]) * f, (m[0] * m[8] - m[2] * m[6]) * f, (m[2] * m[3] - m[0] * m[5]) * f,
                    (m[3] * m[7] - m[4] * m[6]) * f, (m[1] * m[6] - m[0] * m[7]) * f, (m[0] * m[4] - m[1] * m[3]) * f};
        }

        Matrix RGBToXYZ(unsigned code)
        {
            const Chromaticities p = PrimariesOf(code);
            const double white[2] = {0.3127, 0.3290};
            // Gives XYZ at Y = 1; white becomes about (0.9505, 1, 1.0891).
            const auto column = [](const double* xy) { return std::array<double, 3>{xy[0] / xy[1], 1.0, (1.0 - xy[0] - xy[1]) / xy[1]}; };
            const auto r = column(p.red), g = column(p.green), b = column(p.blue), w = column(white);
            const Matrix primaries = {r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
            const Matrix inverse = Inverse(primaries);
            double scale[3];
            // Scales each primary so that RGB (1, 1, 1) gives white. Y is 1 in every column, so
            // the scales are also the luminance weights, about 0.2126, 0.7152 and 0.0722 for code
            // 1.
            for (int i = 0; i < 3; ++i)
                scale[i] = inverse[i * 3] * w[0] + inverse[i * 3 + 1] * w[1] + inverse[i * 3 + 2] * w[2];
            Matrix m{};
            for (int row = 0; row < 3; ++row)
                for (int c = 0; c < 3; ++c)
                    m[row * 3 + c] = primaries[row * 3 + c] * scale[c];
            return m;
        }
    }
}
