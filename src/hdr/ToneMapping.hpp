// HDR pictures (BT.2100 PQ or HLG) made into SDR ones, a band of rows at a time.
//
// The operator: the coded signal to display light relative to SDR white (203 cd/m2); for HLG
// through its inverse OETF and its OOTF for a 1000 cd/m2 display (system gamma 1.2, on
// BT.2020 luminance), so that a 75% signal is SDR white. Then BT.2390's EETF, a Hermite
// knee in the PQ domain from a 1000 cd/m2 source peak to SDR white as the target peak, is
// applied to max(R, G, B) and the ratio scales all three channels alike, which keeps hue and
// saturation; light above the source peak becomes SDR white. Last the primaries are
// converted in linear light to the output's (sRGB or Display P3), each channel clipped to the
// output's gamut, and encoded with the sRGB transfer curve.
//
// Every curve is a table filled once for each kind of source: the signal's light by its
// 16-bit code, HLG's OOTF gain by its luminance, the EETF's gain by the square root of the
// light, the sRGB curve by the linear value. A pixel costs lookups, a square root and a 3x3
// product.
#ifndef TESSALUME_HDR_TONEMAPPING_HPP
#define TESSALUME_HDR_TONEMAPPING_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Tessalume/ImageStructure.hpp"
#include "Tessalume/Options.hpp"
#include "foundation/PixelLayout.hpp"

namespace HEIC
{
    namespace HDR
    {
        class ToneMapper
        {
        public:
            // `range` PQ or HLG; `primaries` the source's H.273 code (unknown codes count as
            // BT.2020). Shared: one mapper for each kind of source, built on first use.
            static std::shared_ptr<const ToneMapper> For(DynamicRange range, unsigned primaries, SDRPrimaries target);

            ToneMapper(DynamicRange range, unsigned primaries, SDRPrimaries target);

            // The 16-bit signal layout that Map reads to make `out` (alpha kept where out has it).
            static PixelLayout SignalLayout(PixelLayout out) { return HasAlpha(out) ? PixelLayout::RGBA16 : PixelLayout::RGB16; }

            // `rows` rows of `width` pixels of SignalLayout(outLayout), in the machine's order,
            // to `outLayout` (RGB or RGBA of 8 or 16 bits). Alpha is carried over, rescaled.
            void Map(const std::uint8_t* in, std::ptrdiff_t inStride, std::uint64_t width, std::uint64_t rows, std::uint8_t* out,
                     std::ptrdiff_t outStride, PixelLayout outLayout) const;

            // One pixel, for tests: the 16-bit signal to the 0..1 output value of each channel.
            void MapPixel(const std::uint16_t signal[3], float out[3]) const;

        private:
            static constexpr unsigned GainSteps = 4096;

            template <typename Sample, bool Alpha>
            void MapRows(const std::uint8_t* in, std::ptrdiff_t inStride, std::uint64_t width, std::uint64_t rows, std::uint8_t* out,
                         std::ptrdiff_t outStride) const;
            void Linear(const std::uint16_t signal[3], float light[3]) const;

            bool hlg;
            float peak;     // the source peak, relative to SDR white
            float inversePeak;
            std::vector<float> signalLight;  // by 16-bit code: light relative to SDR white (PQ), scene light (HLG)
            std::vector<float> systemGain;   // HLG: by luminance x 65535, the OOTF's gain to light relative to SDR white
            std::vector<float> kneeGain;     // by sqrt(light / peak) x GainSteps, the EETF's ratio
            float matrix[9];                 // source to output primaries, linear
            std::vector<std::uint8_t> encode8;   // by linear x 65535: sRGB curve codes
            std::vector<std::uint16_t> encode16;
        };
    }
}

#endif
