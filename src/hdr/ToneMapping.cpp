/*
 * Turns 16-bit PQ or HLG pixels into SDR pixels by table lookup. The constructor works out the
 * costly curves in double precision and stores them; afterwards an object is only read, so threads
 * can share the one For keeps for each kind of source. Map picks a MapRows instance by output
 * layout, and MapRows sends each pixel through Linear, which gives linear light in the output
 * primaries, then clips and encodes it. MapPixel takes the same path for one pixel.
 */
#include "hdr/ToneMapping.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "hdr/TransferFunctions.hpp"

namespace HEIC
{
    namespace HDR
    {
        namespace
        {
            constexpr double SourcePeak = 1000.0;  // cd/m2: what PQ photos are graded to, HLG's nominal display

            // BT.2390's EETF from SourcePeak to SDR white, in cd/m2.
            double KneeCurve(double light)
            {
                // All values are fractions of the source peak's PQ value: SDR white lands at about
                // 0.58 / 0.75 = 0.77, so the knee starts at about 0.66 and darker light passes
                // unchanged.
                const double sourcePQ = LightToPQ(SourcePeak);
                const double e1 = LightToPQ(light) / sourcePQ;
                const double maxLum = LightToPQ(SDRWhite) / sourcePQ;
                const double knee = 1.5 * maxLum - 0.5;
                double e2 = e1;
                if (e1 >= 1.0)
                    e2 = maxLum;
                else if (e1 > knee)
                {
                    // The spline leaves the knee with slope 1, so it joins the straight part
                    // without a kink, and reaches maxLum with slope 0 at t = 1.
                    const double t = (e1 - knee) / (1.0 - knee);
                    const double t2 = t * t, t3 = t2 * t;
                    e2 = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1 - knee) + (-2 * t3 + 3 * t2) * maxLum;
                }
                return PQToLight(e2 * sourcePQ);
            }

            double SRGBCurve(double linear)
            {
                return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
            }

            inline float Clip(float value) { return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value; }
            // Rounds to the nearest entry of a 65536-entry table; without Clip, light outside 0..1
            // would index past its ends.
            inline unsigned Index(float linear) { return static_cast<unsigned>(Clip(linear) * 65535.0f + 0.5f); }
        }

        // inversePeak is computed from peak, so peak must stay declared before it in the class.
        ToneMapper::ToneMapper(DynamicRange range, unsigned primaries, SDRPrimaries target)
            : hlg(range == DynamicRange::HLG), peak(static_cast<float>(SourcePeak / SDRWhite)), inversePeak(1.0f / peak)
        {
            signalLight.resize(65536);
            for (unsigned code = 0; code < 65536; ++code)
            {
                const double signal = code / 65535.0;
                // PQ light can far exceed SDR white: the top code gives 10000 / 203, about 49.3.
                // HLG stays at scene light because its gain depends on all three channels.
                signalLight[code] = static_cast<float>(hlg ? HLGToScene(signal) : PQToLight(signal) / SDRWhite);
            }
            if (hlg)
            {
                systemGain.resize(65536);
                // A grey 75% HLG signal has scene light of about 0.265; its gain is 4.93 *
                // 0.265^0.2, about 3.78, which brings it to about 1.0, SDR white.
                for (unsigned code = 0; code < 65536; ++code)
                    systemGain[code] = static_cast<float>(HLGPeak / SDRWhite * std::pow(code / 65535.0, HLGSystemGamma - 1.0));
            }
            // Linear also reads entry step + 1, and float rounding can bring step up to GainSteps
            // itself, so index GainSteps + 1 must exist.
            kneeGain.resize(GainSteps + 2);
            kneeGain[0] = 1.0f;
            for (unsigned step = 1; step <= GainSteps + 1; ++step)
            {
                // Even steps in the square root of light put more entries in the shadows: step
                // 2048 is 250 cd/m2, not 500. The min makes the last entry repeat the peak's gain,
                // 0.203.
                const double u = std::min(1.0, static_cast<double>(step) / GainSteps);
                const double light = u * u * SourcePeak;
                kneeGain[step] = static_cast<float>(KneeCurve(light) / light);
            }
            const unsigned output = target == SDRPrimaries::DisplayP3 ? 12 : 1;
            // Read right to left: source RGB to XYZ, then XYZ to output RGB. Both matrices share
            // one white, so greys stay grey.
            const Matrix conversion = Multiply(Inverse(RGBToXYZ(output)), RGBToXYZ(primaries));
            for (int i = 0; i < 9; ++i)
                matrix[i] = static_cast<float>(conversion[i]);
            encode8.resize(65536);
            encode16.resize(65536);
            for (unsigned code = 0; code < 65536; ++code)
            {
                const double encoded = SRGBCurve(code / 65535.0);
                encode8[code] = static_cast<std::uint8_t>(std::lround(encoded * 255.0));
                encode16[code] = static_cast<std::uint16_t>(std::lround(encoded * 65535.0));
            }
        }

        std::shared_ptr<const ToneMapper> ToneMapper::For(DynamicRange range, unsigned primaries, SDRPrimaries target)
        {
            // The tables take a few milliseconds to fill; photos of one camera share them.
            static std::mutex guard;
            static std::map<std::tuple<int, unsigned, int>, std::shared_ptr<const ToneMapper>> made;
            const unsigned known = primaries == 1 || primaries == 12 ? primaries : 9;
            // Held while a mapper is built, so two threads cannot build the same one. If building
            // throws, the entry stays null and the next call tries again.
            const std::lock_guard<std::mutex> lock(guard);
            std::shared_ptr<const ToneMapper>& mapper = made[{static_cast<int>(range), known, static_cast<int>(target)}];
            if (!mapper)
                mapper = std::make_shared<ToneMapper>(range, known, target);
            return mapper;
        }

        // The display light of a pixel relative to SDR white, after the knee.
        inline void ToneMapper::Linear(const std::uint16_t signal[3], float light[3]) const
        {
            float r = signalLight[signal[0]], g = signalLight[signal[1]], b = signalLight[signal[2]];
            if (hlg)
            {
                const float luminance = static_cast<float>(BT2020Luma[0]) * r + static_cast<float>(BT2020Luma[1]) * g + static_cast<float>(BT2020Luma[2]) * b;
                const float gain = systemGain[Index(luminance)];
                r *= gain;
                g *= gain;
                b *= gain;
            }
            const float brightest = std::max(r, std::max(g, b));
            float gain = 1.0f;
            // From the source peak up, the brightest channel is scaled to 1. The knee's gain at
            // the peak is 1 / peak as well, so there is no jump.
            if (brightest >= peak)
                gain = 1.0f / brightest;
            else if (brightest > 0.0f)
            {
                // For SDR white, 1 / 4.926 = 0.203, its root is 0.4506, and times 4096 that is
                // about 1845.5, so entries 1845 and 1846 are blended.
                const float at = std::sqrt(brightest * inversePeak) * GainSteps;
                const unsigned step = static_cast<unsigned>(at);
                const float fraction = at - static_cast<float>(step);
                gain = kneeGain[step] + fraction * (kneeGain[step + 1] - kneeGain[step]);
            }
            r *= gain;
            g *= gain;
            b *= gain;
            // Colours outside the output gamut come out below 0 or above 1 here; the callers clip
            // them through Index.
            light[0] = matrix[0] * r + matrix[1] * g + matrix[2] * b;
            light[1] = matrix[3] * r + matrix[4] * g + matrix[5] * b;
            light[2] = matrix[6] * r + matrix[7] * g + matrix[8] * b;
        }

        void ToneMapper::MapPixel(const std::uint16_t signal[3], float out[3]) const
        {
            float light[3];
            Linear(signal, light);
            for (int c = 0; c < 3; ++c)
                out[c] = encode16[Index(light[c])] / 65535.0f;
        }

        template <typename Sample, bool Alpha>
        void ToneMapper::MapRows(const std::uint8_t* in, std::ptrdiff_t inStride, std::uint64_t width, std::uint64_t rows, std::uint8_t* out,
                                 std::ptrdiff_t outStride) const
        {
            constexpr unsigned channels = Alpha ? 4 : 3;
            constexpr bool wide = sizeof(Sample) == 2;
            for (std::uint64_t y = 0; y < rows; ++y)
            {
                // Strides count bytes and are signed, so y is cast to a signed type before the
                // product; a negative stride then steps backwards through memory.
                const auto* from = reinterpret_cast<const std::uint16_t*>(in + static_cast<std::ptrdiff_t>(y) * inStride);
                auto* to = reinterpret_cast<Sample*>(out + static_cast<std::ptrdiff_t>(y) * outStride);
                for (std::uint64_t x = 0; x < width; ++x, from += channels, to += channels)
                {
                    float light[3];
                    Linear(from, light);
                    for (int c = 0; c < 3; ++c)
                        to[c] = wide ? static_cast<Sample>(encode16[Index(light[c])]) : static_cast<Sample>(encode8[Index(light[c])]);
                    // Alpha skips the tone curve. Adding half the divisor rounds to nearest: 129
                    // gives 65662 / 65535 = 1, while 128 gives 0.
                    if (Alpha)
                        to[3] = wide ? static_cast<Sample>(from[3]) : static_cast<Sample>((from[3] * 255u + 32767u) / 65535u);
                }
            }
        }

        void ToneMapper::Map(const std::uint8_t* in, std::ptrdiff_t inStride, std::uint64_t width, std::uint64_t rows, std::uint8_t* out,
                             std::ptrdiff_t outStride, PixelLayout outLayout) const
        {
            switch (outLayout)
            {
            case PixelLayout::RGB8: return MapRows<std::uint8_t, false>(in, inStride, width, rows, out, outStride);
            case PixelLayout::RGBA8: return MapRows<std::uint8_t, true>(in, inStride, width, rows, out, outStride);
            case PixelLayout::RGB16: return MapRows<std::uint16_t, false>(in, inStride, width, rows, out, outStride);
            case PixelLayout::RGBA16: return MapRows<std::uint16_t, true>(in, inStride, width, rows, out, outStride);
            default: throw std::invalid_argument("Tone mapping makes RGB pixels only");
            }
        }
    }
}
