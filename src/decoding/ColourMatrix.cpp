/*
 * Maps between YCbCr codes and RGB codes, as coefficients built from a signal's matrix code, range
 * and bit depth. ToRGB first asks whether the signal is full-range 8-bit BT.601 going to 8-bit
 * output. That case gets fixed three-decimal coefficients, while the others are derived from the
 * luma weights and from the offsets and spans of the coding. A map is then applied one channel at
 * a time: Evaluate gives the unrounded value and ToCode turns it into an output code. No state is
 * kept between calls.
 */
#include "decoding/ColourMatrix.hpp"

#include <cmath>

namespace HEIC
{
    namespace ColourMatrix
    {
        namespace
        {
            constexpr LumaWeights BT601{0.299, 0.114};

            // Codes without weights of their own count as BT.601, in step with the default of
            // WeightsOf; so code 2 passes, while 8 and 9 do not.
            bool IsBT601(std::uint8_t matrix) { return matrix == 5 || matrix == 6 || (!HasOwnWeights(matrix) && !IsYCgCo(matrix)); }

            bool IsClassic(const ColourSignal& signal, unsigned bitDepth, unsigned outputMax)
            {
                // The output range matters too: the fixed coefficients carry no scaling, so the
                // same signal into 0..65535 has to go through Derived.
                return signal.range == SampleRange::Full && bitDepth == 8 && outputMax == 255 && IsBT601(signal.matrix);
            }

            // Rows of the map to R, G and B, from the weights alone.
            Affine Derived(const ColourSignal& signal, unsigned bitDepth, unsigned outputMax)
            {
                const LumaWeights w = WeightsOf(signal.matrix);
                const double kg = 1.0 - w.kr - w.kb;
                const SampleCoding coding = CodingOf(signal.range, bitDepth);
                // Dividing by the span stretches the coded range over the output: limited 8-bit
                // luma into 0..255 gets 255 / 219, so code 235 gives (235 - 16) * 255 / 219 = 255.
                const double luma = outputMax / coding.lumaSpan;
                const double chroma = outputMax / coding.chromaSpan;
                Affine map{};
                map.in[0] = coding.lumaOffset;
                map.in[1] = map.in[2] = coding.chromaOffset;
                map.outputMax = outputMax;
                for (auto& row : map.m)
                    row[0] = luma;
                if (IsYCgCo(signal.matrix))
                {
                    // R = Y - Cg + Co, G = Y + Cg, B = Y - Cg - Co, Cg and Co coded as chroma.
                    map.m[0][1] = -chroma;
                    map.m[0][2] = chroma;
                    map.m[1][1] = chroma;
                    map.m[2][1] = -chroma;
                    map.m[2][2] = -chroma;
                    return map;
                }
                map.m[0][2] = chroma * 2.0 * (1.0 - w.kr);
                // Green is what is left of Y after the red and blue shares, hence the division by
                // kg. With BT.601 weights the Cb factor is 2 * 0.114 * 0.886 / 0.587, about 0.344.
                map.m[1][1] = -chroma * 2.0 * w.kb * (1.0 - w.kb) / kg;
                map.m[1][2] = -chroma * 2.0 * w.kr * (1.0 - w.kr) / kg;
                map.m[2][1] = chroma * 2.0 * (1.0 - w.kb);
                return map;
            }
        }

        bool HasOwnWeights(std::uint8_t matrix)
        {
            switch (matrix)
            {
            case 1:
            case 4:
            case 5:
            case 6:
            case 7:
            case 9:
            case 10: return true;
            default: return false;
            }
        }

        LumaWeights WeightsOf(std::uint8_t matrix)
        {
            switch (matrix)
            {
            case 1: return {0.2126, 0.0722};
            case 4: return {0.30, 0.11};
            case 7: return {0.212, 0.087};
            case 9:
            case 10: return {0.2627, 0.0593};
            default: return BT601;
            }
        }

        bool IsYCgCo(std::uint8_t matrix) { return matrix == 8; }

        SampleCoding CodingOf(SampleRange range, unsigned bitDepth)
        {
            // ldexp gives exact powers of two. At 10 bits the scale is 4, so limited luma starts
            // at 64 and spans 876, and chroma is centred on 512.
            const double scale = std::ldexp(1.0, static_cast<int>(bitDepth) - 8);
            const double chromaOffset = std::ldexp(1.0, static_cast<int>(bitDepth) - 1);
            if (range == SampleRange::Limited)
                return {16.0 * scale, 219.0 * scale, chromaOffset, 224.0 * scale};
            const double span = std::ldexp(1.0, static_cast<int>(bitDepth)) - 1.0;
            return {0.0, span, chromaOffset, span};
        }

        Affine ToRGB(const ColourSignal& signal, unsigned bitDepth, unsigned outputMax)
        {
            if (!IsClassic(signal, bitDepth, outputMax))
                return Derived(signal, bitDepth, outputMax);
            Affine map{};
            map.in[1] = map.in[2] = 128.0;
            map.outputMax = 255;
            map.m[0][0] = map.m[1][0] = map.m[2][0] = 1.0;
            map.m[0][2] = 1.402;
            map.m[1][1] = -0.344;
            map.m[1][2] = -0.714;
            map.m[2][1] = 1.772;
            return map;
        }

        Affine RGBToJPEGYCbCr()
        {
            const double kr = BT601.kr;
            const double kb = BT601.kb;
            const double kg = 1.0 - kr - kb;
            Affine map{};
            map.outputMax = 255;
            const double y[3] = {kr, kg, kb};
            for (int i = 0; i < 3; ++i)
            {
                map.m[0][i] = y[i];
                // The weights of each chroma row sum to zero, so a grey pixel ends at exactly the
                // 128 of `add`, up to double rounding.
                map.m[1][i] = ((i == 2 ? 1.0 : 0.0) - y[i]) / (2.0 * (1.0 - kb));
                map.m[2][i] = ((i == 0 ? 1.0 : 0.0) - y[i]) / (2.0 * (1.0 - kr));
            }
            map.add[1] = map.add[2] = 128.0;
            return map;
        }

        bool IsJPEGYCbCr(const ColourSignal& signal, unsigned bitDepth) { return IsClassic(signal, bitDepth, 255); }

        double Evaluate(const Affine& map, unsigned channel, double y, double cb, double cr)
        {
            const double* m = map.m[channel];
            return m[0] * (y - map.in[0]) + m[1] * (cb - map.in[1]) + m[2] * (cr - map.in[2]) + map.add[channel];
        }

        unsigned ToCode(double value, unsigned outputMax)
        {
            // Clamping comes before the cast, because converting a negative or too large double to
            // unsigned is undefined. With outputMax 255, 254.5 gives 255 and -0.3 gives 0.
            if (value > outputMax)
                return outputMax;
            if (value < 0.0)
                return 0;
            return static_cast<unsigned>(std::round(value));
        }
    }
}
