#include "imaging/Resampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

extern "C"
{
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "Tessalume/Error.hpp"

namespace HEIC
{
    namespace Resampling
    {
        namespace
        {
            struct ScalerRelease
            {
                void operator()(SwsContext* context) const { sws_freeContext(context); }
            };
            using Scaler = std::unique_ptr<SwsContext, ScalerRelease>;

            constexpr std::uint64_t bandRows = 64;  // source rows widened at a time
            constexpr unsigned maxValue = 65535;

            double SRGBToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
            double LinearToSRGB(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

            // The sRGB curve both ways over 16-bit codes; 8-bit codes are read as v * 257.
            struct TransferTables
            {
                std::vector<std::uint16_t> toLinear, fromLinear;
                std::vector<std::uint8_t> fromLinear8;

                TransferTables() : toLinear(maxValue + 1), fromLinear(maxValue + 1), fromLinear8(maxValue + 1)
                {
                    for (unsigned v = 0; v <= maxValue; ++v)
                    {
                        toLinear[v] = static_cast<std::uint16_t>(std::lround(SRGBToLinear(v / double(maxValue)) * maxValue));
                        const double encoded = LinearToSRGB(v / double(maxValue));
                        fromLinear[v] = static_cast<std::uint16_t>(std::lround(encoded * maxValue));
                        fromLinear8[v] = static_cast<std::uint8_t>(std::lround(encoded * 255));
                    }
                }
            };

            const TransferTables& Tables()
            {
                static const TransferTables tables;
                return tables;
            }

            int SwscaleFlags(Filter filter)
            {
                const int exact = SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
                switch (filter)
                {
                case Filter::Area: return SWS_AREA | exact;
                case Filter::Bicubic: return SWS_BICUBIC | exact;
                default: return SWS_LANCZOS | exact;
                }
            }

            // The working planes, 16 bits in the machine's order.
            struct Planes
            {
                unsigned count = 0;
                std::uint64_t width = 0;
                std::vector<std::uint16_t> samples;  // plane after plane
                std::uint64_t rows = 0;

                Planes(unsigned planeCount, std::uint64_t planeWidth, std::uint64_t planeRows)
                    : count(planeCount), width(planeWidth), samples(static_cast<std::size_t>(planeCount * planeWidth * planeRows)), rows(planeRows)
                {
                }
                std::uint16_t* Plane(unsigned index) { return samples.data() + index * width * rows; }
            };

            struct Layout
            {
                unsigned samples;  // per pixel
                bool deep;
                bool alpha;
            };

            Layout Describe(PixelLayout layout) { return {SamplesPerPixel(layout), IsSixteenBit(layout), HasAlpha(layout)}; }

            // Rows [first, first + count) of the interleaved pixels into the band's planes.
            void Widen(const std::uint8_t* pixels, const Layout& layout, std::uint64_t width, std::uint64_t first, std::uint64_t count,
                       bool linear, Planes& band)
            {
                const std::uint16_t* toLinear = Tables().toLinear.data();
                const unsigned colours = layout.alpha ? layout.samples - 1 : layout.samples;
                for (std::uint64_t row = 0; row < count; ++row)
                {
                    const std::uint8_t* in8 = pixels + (first + row) * width * layout.samples * (layout.deep ? 2 : 1);
                    const auto* in16 = reinterpret_cast<const std::uint16_t*>(in8);
                    std::uint16_t* out[4];
                    for (unsigned s = 0; s < layout.samples; ++s)
                        out[s] = band.Plane(s) + row * width;
                    for (std::uint64_t x = 0; x < width; ++x)
                    {
                        const std::size_t at = x * layout.samples;
                        const unsigned alpha = !layout.alpha ? maxValue : layout.deep ? in16[at + colours] : in8[at + colours] * 257u;
                        for (unsigned s = 0; s < colours; ++s)
                        {
                            unsigned v = layout.deep ? in16[at + s] : in8[at + s] * 257u;
                            if (linear)
                                v = toLinear[v];
                            if (layout.alpha)
                                v = (v * alpha + maxValue / 2) / maxValue;
                            out[s][x] = static_cast<std::uint16_t>(v);
                        }
                        if (layout.alpha)
                            out[colours][x] = static_cast<std::uint16_t>(alpha);
                    }
                }
            }

            // The scaled planes back into interleaved pixels of the source's layout.
            void Narrow(Planes& scaled, const Layout& layout, bool linear, std::uint8_t* pixels)
            {
                const TransferTables& tables = Tables();
                const unsigned colours = layout.alpha ? layout.samples - 1 : layout.samples;
                const std::uint64_t width = scaled.width;
                for (std::uint64_t row = 0; row < scaled.rows; ++row)
                {
                    std::uint8_t* out8 = pixels + row * width * layout.samples * (layout.deep ? 2 : 1);
                    auto* out16 = reinterpret_cast<std::uint16_t*>(out8);
                    const std::uint16_t* in[4];
                    for (unsigned s = 0; s < layout.samples; ++s)
                        in[s] = scaled.Plane(s) + row * width;
                    for (std::uint64_t x = 0; x < width; ++x)
                    {
                        const std::size_t at = x * layout.samples;
                        const unsigned alpha = layout.alpha ? in[colours][x] : maxValue;
                        for (unsigned s = 0; s < colours; ++s)
                        {
                            unsigned v = in[s][x];
                            if (layout.alpha)
                                v = alpha == 0 ? 0 : std::min<unsigned>(maxValue, (v * maxValue + alpha / 2) / alpha);
                            if (layout.deep)
                                out16[at + s] = linear ? tables.fromLinear[v] : static_cast<std::uint16_t>(v);
                            else
                                out8[at + s] = linear ? tables.fromLinear8[v] : static_cast<std::uint8_t>((v * 255 + maxValue / 2) / maxValue);
                        }
                        if (layout.alpha)
                        {
                            if (layout.deep)
                                out16[at + colours] = static_cast<std::uint16_t>(alpha);
                            else
                                out8[at + colours] = static_cast<std::uint8_t>((alpha * 255 + maxValue / 2) / maxValue);
                        }
                    }
                }
            }

            // swscale takes sides and strides as int.
            bool FitsInt(const ImageSize& size)
            {
                constexpr std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<int>::max()) / 8;
                return size.width != 0 && size.height != 0 && size.width <= most && size.height <= most;
            }
        }

        std::vector<std::uint8_t> Resample(const std::uint8_t* pixels, PixelLayout pixelLayout, const ImageSize& from, const ImageSize& to,
                                           const Settings& settings)
        {
            if (!FitsInt(from) || !FitsInt(to))
                throw Error(ErrorCode::Internal, "Cannot scale image");
            const Layout layout = Describe(pixelLayout);
            // One grey scaler a plane: swscale's planar RGB goes through YUV on the way, which
            // lets the channels leak into each other; its grey path keeps each one exact.
            std::vector<Scaler> scalers;
            for (unsigned p = 0; p < layout.samples; ++p)
            {
                scalers.emplace_back(sws_getContext(static_cast<int>(from.width), static_cast<int>(from.height), AV_PIX_FMT_GRAY16,
                                                    static_cast<int>(to.width), static_cast<int>(to.height), AV_PIX_FMT_GRAY16,
                                                    SwscaleFlags(settings.filter), nullptr, nullptr, nullptr));
                if (!scalers.back())
                    throw Error(ErrorCode::Internal, "Cannot scale image");
            }

            Planes band(layout.samples, from.width, std::min(bandRows, from.height));
            Planes scaled(layout.samples, to.width, to.height);
            const int bandStride[4] = {static_cast<int>(from.width * 2)}, scaledStride[4] = {static_cast<int>(to.width * 2)};
            // The source goes in as slices from the top; swscale keeps the rows its filter
            // still needs and writes each output row once its inputs have arrived.
            std::vector<std::uint64_t> written(layout.samples);
            for (std::uint64_t first = 0; first < from.height; first += band.rows)
            {
                const std::uint64_t count = std::min(band.rows, from.height - first);
                Widen(pixels, layout, from.width, first, count, settings.linearLight, band);
                for (unsigned p = 0; p < layout.samples; ++p)
                {
                    const std::uint8_t* const bandPlane[4] = {reinterpret_cast<const std::uint8_t*>(band.Plane(p))};
                    std::uint8_t* const scaledPlane[4] = {reinterpret_cast<std::uint8_t*>(scaled.Plane(p))};
                    const int rows = sws_scale(scalers[p].get(), bandPlane, bandStride, static_cast<int>(first), static_cast<int>(count), scaledPlane,
                                               scaledStride);
                    if (rows < 0)
                        throw Error(ErrorCode::Internal, "Cannot scale image");
                    written[p] += static_cast<std::uint64_t>(rows);
                }
            }
            for (const std::uint64_t rows : written)
                if (rows != to.height)
                    throw Error(ErrorCode::Internal, "Cannot scale image");
            std::vector<std::uint8_t> out(static_cast<std::size_t>(to.width * to.height * BytesPerPixel(pixelLayout)));
            Narrow(scaled, layout, settings.linearLight, out.data());
            return out;
        }
    }
}
