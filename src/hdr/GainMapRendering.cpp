/*
 * Brightens 16-bit SDR pixels into PQ codes with a gain map, using tables that the constructor
 * fills once per set of metadata. For each colour sample, Render turns the code into linear light,
 * multiplies it by a factor interpolated between four map samples, and looks the result up in the
 * PQ table. Render changes only the pixels and reads the tables, so one renderer can serve several
 * bands of rows. A separate function tells which primaries an ICC profile has by comparing its
 * colorants with known values.
 */
#include "hdr/GainMapRendering.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <lcms2.h>

#include "hdr/TransferFunctions.hpp"

namespace HEIC
{
    namespace HDR
    {
        namespace
        {
            // The inverse sRGB curve on 0..1: linear up to 0.04045, a power of 2.4 above it.
            double SRGBToLinear(double encoded)
            {
                return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
            }

            // Where a picture coordinate falls on the map: the two samples and the weight of the second.
            struct Tap
            {
                std::uint64_t first, second;
                float weight;
            };

            // Aligns pixel centres, hence the two halves. With a picture side of 4 and a map side
            // of 2, pixel 1 falls at 1.5 x 2 / 4 - 0.5 = 0.25, so samples 0 and 1 with weight
            // 0.25. Pixel 3 falls at 1.25 and is clamped to 1, where both samples are 1. The map
            // side must be at least 1, or the unsigned mapSide - 1 wraps.
            Tap TapOf(std::uint64_t at, std::uint64_t pictureSide, std::uint64_t mapSide)
            {
                const double position = std::clamp((at + 0.5) * static_cast<double>(mapSide) / static_cast<double>(pictureSide) - 0.5, 0.0,
                                                   static_cast<double>(mapSide - 1));
                const auto first = static_cast<std::uint64_t>(position);
                return {first, std::min(first + 1, mapSide - 1), static_cast<float>(position - static_cast<double>(first))};
            }
        }

        GainMapRenderer::GainMapRenderer(const GainMapMetadata& metadata)
        {
            // One entry for each 16-bit code, so a pixel value can index the table without a range
            // test.
            sdrLight.resize(65536);
            for (unsigned code = 0; code < 65536; ++code)
                sdrLight[code] = static_cast<float>(SRGBToLinear(code / 65535.0));
            for (unsigned c = 0; c < 3; ++c)
            {
                const GainMapChannel& channel = metadata.channels[metadata.multichannel ? c : 0];
                const double low = channel.gainMapMin.Value(), high = channel.gainMapMax.Value();
                // A gamma that is not positive counts as 1, which keeps the exponent below finite.
                const double gamma = channel.gamma.Value() > 0 ? channel.gamma.Value() : 1.0;
                factor[c].resize(256);
                for (unsigned code = 0; code < 256; ++code)
                {
                    const double g = std::pow(code / 255.0, 1.0 / gamma);
                    // With min 0, max 2 and gamma 1, code 0 gives a factor of 1 and code 255 a
                    // factor of 4. The clamp holds the exponent within 16 stops either way, so
                    // extreme metadata cannot push the factor to infinity.
                    factor[c][code] = static_cast<float>(std::exp2(std::clamp(low + (high - low) * g, -16.0, 16.0)));
                }
                baseOffset[c] = static_cast<float>(channel.baseOffset.Value());
                alternateOffset[c] = static_cast<float>(channel.alternateOffset.Value());
            }
            const double peak = PQPeak / SDRWhite;
            inversePeak = static_cast<float>(1.0 / peak);
            // Two entries more than PQSteps: one for the end point itself and one after it,
            // because Render reads step + 1 even when step is PQSteps. The extra entry repeats the
            // peak.
            pqCode.resize(PQSteps + 2);
            for (unsigned step = 0; step <= PQSteps + 1; ++step)
            {
                // The index is the fourth root of the light, so dark tones, where PQ changes
                // fastest, get more entries: step 2048 of 4096 stands for 1/16 of the peak, not
                // half of it.
                const double u = std::min(1.0, static_cast<double>(step) / PQSteps);
                pqCode[step] = static_cast<float>(LightToPQ(u * u * u * u * PQPeak) * 65535.0);
            }
        }

        void GainMapRenderer::Render(std::uint8_t* pixels, std::ptrdiff_t stride, unsigned channels, const ImageSize& size, const GainMapImage& map,
                                     std::uint64_t firstRow, std::uint64_t rows) const
        {
            // Without map samples the pixels keep their SDR codes. Leaving here also protects
            // TapOf from a map side of 0.
            if (map.size.width == 0 || map.size.height == 0 || map.data.empty())
                return;
            // The horizontal taps are the same for each row, so they are worked out once per call.
            std::vector<Tap> columns(static_cast<std::size_t>(size.width));
            for (std::uint64_t x = 0; x < size.width; ++x)
                columns[x] = TapOf(x, size.width, map.size.width);
            const unsigned mapChannels = map.channels == 3 ? 3 : 1;
            // Map rows are taken as tightly packed, with no padding between them.
            const std::ptrdiff_t mapStride = static_cast<std::ptrdiff_t>(map.size.width * mapChannels);
            for (std::uint64_t y = firstRow; y < firstRow + rows && y < size.height; ++y)
            {
                const Tap row = TapOf(y, size.height, map.size.height);
                const std::uint8_t* top = map.data.data() + static_cast<std::ptrdiff_t>(row.first) * mapStride;
                const std::uint8_t* bottom = map.data.data() + static_cast<std::ptrdiff_t>(row.second) * mapStride;
                // The pointer is to the picture's row 0, not to the band's first row, since y
                // counts from the top of the picture.
                auto* pixel = reinterpret_cast<std::uint16_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
                for (std::uint64_t x = 0; x < size.width; ++x, pixel += channels)
                {
                    const Tap& column = columns[x];
                    for (unsigned c = 0; c < 3; ++c)
                    {
                        const unsigned m = mapChannels == 3 ? c : 0;
                        const std::vector<float>& gains = factor[c];
                        // Interpolates the factors, not the map codes: halfway between factors 1
                        // and 4 the gain is 2.5.
                        const float upper = gains[top[column.first * mapChannels + m]] +
                                            column.weight * (gains[top[column.second * mapChannels + m]] - gains[top[column.first * mapChannels + m]]);
                        const float lower = gains[bottom[column.first * mapChannels + m]] +
                                            column.weight * (gains[bottom[column.second * mapChannels + m]] - gains[bottom[column.first * mapChannels + m]]);
                        const float gain = upper + row.weight * (lower - upper);
                        // An offset can take the result below 0, where the square roots would give
                        // NaN and no valid table index.
                        const float light = std::max(0.0f, (sdrLight[pixel[c]] + baseOffset[c]) * gain - alternateOffset[c]);
                        // Capping at the peak keeps step at PQSteps or below, which the table's
                        // size depends on.
                        const float at = std::sqrt(std::sqrt(std::min(1.0f, light * inversePeak))) * PQSteps;
                        const auto step = static_cast<unsigned>(at);
                        const float code = pqCode[step] + (at - static_cast<float>(step)) * (pqCode[step + 1] - pqCode[step]);
                        // Adding 0.5 rounds to nearest, and the clamp has to come before the cast
                        // so that 65535.5 does not overflow 16 bits.
                        pixel[c] = static_cast<std::uint16_t>(std::clamp(code + 0.5f, 0.0f, 65535.0f));
                    }
                }
            }
        }

        unsigned PrimariesOfProfile(const std::vector<std::uint8_t>& bytes)
        {
            if (bytes.empty())
                return 0;
            struct Closer
            {
                void operator()(void* profile) const { cmsCloseProfile(profile); }
            };
            const std::unique_ptr<void, Closer> profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
            if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData)
                return 0;
            // The tag pointers belong to the profile, so they are valid only while it stays open;
            // the comparisons below finish before it closes.
            const auto* red = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile.get(), cmsSigRedColorantTag));
            const auto* green = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile.get(), cmsSigGreenColorantTag));
            if (red == nullptr || green == nullptr)
                return 0;
            // The colorants adapted to D50, as profiles hold them.
            const auto near = [](const cmsCIEXYZ& xyz, double x, double y) { return std::abs(xyz.X - x) < 0.01 && std::abs(xyz.Y - y) < 0.01; };
            // Only X and Y of red and green are compared, within 0.01. The two reds differ by
            // 0.079 in X, so a profile cannot match both sets.
            if (near(*red, 0.4361, 0.2225) && near(*green, 0.3851, 0.7169))
                return 1;
            if (near(*red, 0.5151, 0.2412) && near(*green, 0.2919, 0.6922))
                return 12;
            return 0;
        }
    }
}
