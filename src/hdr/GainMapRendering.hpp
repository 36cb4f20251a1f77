// The HDR picture that a gain map makes of its SDR picture at the map's full headroom, encoded
// in BT.2100 PQ with SDR white at 203 cd/m2: what an HDR PNG of a gain-map photo holds.
//
// Per channel, G = lerp(min, max, g^(1/gamma)) for the map's value g (0..1), and linear HDR =
// (linear SDR + base offset) x 2^G - alternate offset, the SDR picture read through the sRGB
// curve (which Display P3 shares). The map is sampled bilinearly over the picture, whatever
// its size. The factors 2^G are tables by map code, the sRGB curve a table by 16-bit code, the
// PQ curve a table by the fourth root of the light: no power is taken per pixel.
#ifndef TESSALUME_HDR_GAINMAPRENDERING_HPP
#define TESSALUME_HDR_GAINMAPRENDERING_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Tessalume/Types.hpp"
#include "hdr/GainMap.hpp"
#include "hdr/GainMapMetadata.hpp"

namespace HEIC
{
    namespace HDR
    {
        class GainMapRenderer
        {
        public:
            explicit GainMapRenderer(const GainMapMetadata& metadata);

            // Rows firstRow .. firstRow + rows - 1 of `pixels` (16-bit RGB, or RGBA with
            // `channels` 4 whose alpha stays, the picture `size` large, rows `stride` bytes
            // apart) from SDR codes to PQ codes, in place, brightened by `map`. Bands of rows
            // may be rendered on several threads at once.
            void Render(std::uint8_t* pixels, std::ptrdiff_t stride, unsigned channels, const ImageSize& size, const GainMapImage& map,
                        std::uint64_t firstRow, std::uint64_t rows) const;

        private:
            static constexpr unsigned PQSteps = 4096;

            std::vector<float> sdrLight;          // by 16-bit code: linear SDR, 1 = SDR white
            std::vector<float> factor[3];         // by map code: 2^G for each channel
            float baseOffset[3], alternateOffset[3];
            std::vector<float> pqCode;            // by (light / peak)^(1/4) x PQSteps: the 16-bit PQ code
            float inversePeak;                    // 1 / (PQ's peak relative to SDR white)
        };

        // The H.273 primaries of an RGB ICC profile's colorants: 1 (sRGB, BT.709) or 12
        // (Display P3); 0 for any other profile or one that Little CMS cannot read.
        unsigned PrimariesOfProfile(const std::vector<std::uint8_t>& profile);
    }
}

#endif
