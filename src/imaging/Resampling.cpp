/*
 * Scales interleaved pixels in two parallel stages with 16-bit planes between them. In the first,
 * each worker claims a plane, and WidenPlane feeds it in bands to that plane's own swscale
 * context, which fills its part of Planes. In the second, which starts only after all planes have
 * succeeded, workers claim groups of scaled rows and Narrow interleaves them into the output.
 * Narrow undoes the steps of WidenPlane in reverse order, so a change to one needs its counterpart
 * in the other.
 */
#include "imaging/Resampling.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

// These are C headers without linkage guards of their own; included as C++ their functions would
// get mangled names and fail to link.
extern "C"
{
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "Tessalume/Error.hpp"
#include "foundation/FanOut.hpp"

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

            // Bounds the memory of each worker's band: a source 8000 samples wide needs 8000 * 64
            // * 2 = 1,024,000 bytes, whatever its height.
            constexpr std::uint64_t bandRows = 64;  // source rows widened at a time
            constexpr std::uint64_t narrowRows = 32;  // scaled rows a thread narrows at a time
            constexpr unsigned maxValue = 65535;

            // Both curves take and return values from 0 to 1. They are straight near black and a
            // power curve above it, and each is the inverse of the other.
            double SRGBToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
            double LinearToSRGB(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

            // The sRGB curve both ways over 16-bit codes; 8-bit codes are read as v * 257.
            struct TransferTables
            {
                std::vector<std::uint16_t> toLinear, fromLinear;
                // Indexed by the 16-bit linear value like fromLinear, but rounded straight to 8
                // bits, so that an 8-bit output is rounded once instead of twice.
                std::vector<std::uint8_t> fromLinear8;

                // Each table needs maxValue + 1 entries, as 65535 is itself a valid index. The
                // ends map onto themselves, 0 to 0 and 65535 to 65535 (255 in the 8-bit table), so
                // black and white survive the round trip.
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
                // Built on the first call; the language makes initialisation of a local static
                // thread-safe, so workers may arrive here together. Afterwards the tables are only
                // read and need no lock.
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
                // Lanczos is reached through the default, so a value added to Filter needs a case
                // of its own or it will scale as Lanczos.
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

                // The size of samples is computed from the parameters, not the members: members
                // are initialised in the order of their declaration, and rows comes after samples,
                // so it would still be unset here.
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

            // The values are given by position and must follow the order of the fields in Layout.
            Layout Describe(PixelLayout layout) { return {SamplesPerPixel(layout), IsSixteenBit(layout), HasAlpha(layout)}; }

            // Rows [first, first + count) of one plane of the interleaved pixels into `band`
            // (`count` rows of `width` samples): colour premultiplied by the pixel's alpha,
            // or the alpha itself.
            void WidenPlane(const std::uint8_t* pixels, const Layout& layout, std::uint64_t width, std::uint64_t first, std::uint64_t count,
                            bool linear, unsigned plane, std::uint16_t* band)
            {
                const std::uint16_t* toLinear = Tables().toLinear.data();
                // The number of colour samples, and also the index of the alpha plane: 3 for RGBA.
                // Without alpha it equals layout.samples, an index that no plane has, so isAlpha
                // stays false.
                const unsigned colours = layout.alpha ? layout.samples - 1 : layout.samples;
                const bool isAlpha = plane == colours;
                for (std::uint64_t row = 0; row < count; ++row)
                {
                    const std::uint8_t* in8 = pixels + (first + row) * width * layout.samples * (layout.deep ? 2 : 1);
                    // The same address seen as 16-bit samples; it is read only when the layout is
                    // deep.
                    const auto* in16 = reinterpret_cast<const std::uint16_t*>(in8);
                    std::uint16_t* out = band + row * width;
                    for (std::uint64_t x = 0; x < width; ++x)
                    {
                        const std::size_t at = x * layout.samples;
                        // Multiplying by 257 spreads 8-bit codes over the full 16-bit range: 255
                        // becomes 65535 and 128 becomes 32896. Pixels without alpha count as
                        // opaque.
                        const unsigned alpha = !layout.alpha ? maxValue : layout.deep ? in16[at + colours] : in8[at + colours] * 257u;
                        if (isAlpha)
                        {
                            // Alpha is a coverage, not a light level, so it skips the sRGB table
                            // and is scaled as it is.
                            out[x] = static_cast<std::uint16_t>(alpha);
                            continue;
                        }
                        unsigned v = layout.deep ? in16[at + plane] : in8[at + plane] * 257u;
                        // Has to come before the multiplication by alpha: the curve is not linear,
                        // so applying it to a premultiplied value would give a different colour.
                        if (linear)
                            v = toLinear[v];
                        // Half the divisor is added to round to nearest. The largest case, 65535 *
                        // 65535 + 32767 = 4294868992, still fits 32 unsigned bits. With v = 65535
                        // and alpha = 32768 the result is 32768.
                        if (layout.alpha)
                            v = (v * alpha + maxValue / 2) / maxValue;
                        out[x] = static_cast<std::uint16_t>(v);
                    }
                }
            }

            // The scaled planes back into interleaved pixels of the source's layout.
            // Rows [first, end) of them.
            void Narrow(Planes& scaled, const Layout& layout, bool linear, std::uint64_t first, std::uint64_t end, std::uint8_t* pixels)
            {
                const TransferTables& tables = Tables();
                const unsigned colours = layout.alpha ? layout.samples - 1 : layout.samples;
                const std::uint64_t width = scaled.width;
                for (std::uint64_t row = first; row < end; ++row)
                {
                    std::uint8_t* out8 = pixels + row * width * layout.samples * (layout.deep ? 2 : 1);
                    auto* out16 = reinterpret_cast<std::uint16_t*>(out8);
                    // One row pointer per sample, which limits the layouts handled here to four
                    // samples a pixel.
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
                            // Takes the premultiplication back out: v = 32768 at alpha 32768
                            // returns to 65535. Zero alpha has no colour to recover and would
                            // divide by zero, so it gives 0. Filter overshoot or rounding can
                            // leave v above alpha, for example 40000 over 32768 gives 79999, and
                            // without the cap that would index past the end of the tables.
                            if (layout.alpha)
                                v = alpha == 0 ? 0 : std::min<unsigned>(maxValue, (v * maxValue + alpha / 2) / alpha);
                            // Without linear light the 16-bit value is still an sRGB code and
                            // needs only narrowing: 32896 gives (32896 * 255 + 32767) / 65535 =
                            // 128, the inverse of the multiplication by 257.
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
                // An eighth of the int range leaves room for 8 bytes a pixel. It also keeps the
                // 64-bit size products in Resample from overflowing.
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
            // All contexts are made here on the calling thread, so a size that swscale refuses is
            // reported before any worker starts.
            for (unsigned p = 0; p < layout.samples; ++p)
            {
                scalers.emplace_back(sws_getContext(static_cast<int>(from.width), static_cast<int>(from.height), AV_PIX_FMT_GRAY16,
                                                    static_cast<int>(to.width), static_cast<int>(to.height), AV_PIX_FMT_GRAY16,
                                                    SwscaleFlags(settings.filter), nullptr, nullptr, nullptr));
                if (!scalers.back())
                    throw Error(ErrorCode::Internal, "Cannot scale image");
            }

            Planes scaled(layout.samples, to.width, to.height);
            // Each plane on a thread of its own, widened band by band into its own buffer. The
            // source goes in as slices from the top; swscale keeps the rows its filter still
            // needs and writes each output row once its inputs have arrived.
            std::atomic<unsigned> nextPlane{0};
            // Workers report trouble through this flag, and the calling thread turns it into the
            // exception once the fan-out is over.
            std::atomic<bool> failed{false};
            const std::uint64_t bandHeight = std::min(bandRows, from.height);
            // Strides are in bytes, two for each 16-bit sample; the unused entries are zero.
            const int bandStride[4] = {static_cast<int>(from.width * 2)}, scaledStride[4] = {static_cast<int>(to.width * 2)};
            // More workers than planes would find nothing to do: with 8 threads and RGBA, four are
            // used.
            FanOut(std::min<unsigned>(std::max(1u, settings.threads), layout.samples), [&] {
                std::vector<std::uint16_t> band;
                try
                {
                    band.resize(static_cast<std::size_t>(from.width * bandHeight));
                }
                catch (const std::bad_alloc&)
                {
                    failed = true;
                    return;
                }
                // The atomic increment gives each plane to exactly one worker. A plane cannot be
                // shared, because its context carries state from one band to the next and expects
                // the bands in order from the top. A failure elsewhere stops further planes from
                // being claimed.
                for (unsigned p = nextPlane++; p < layout.samples && !failed; p = nextPlane++)
                {
                    std::uint64_t written = 0;
                    for (std::uint64_t first = 0; first < from.height; first += bandHeight)
                    {
                        // The last band may be shorter: 100 source rows go in as 64 and then 36.
                        const std::uint64_t count = std::min(bandHeight, from.height - first);
                        WidenPlane(pixels, layout, from.width, first, count, settings.linearLight, p, band.data());
                        const std::uint8_t* const bandPlane[4] = {reinterpret_cast<const std::uint8_t*>(band.data())};
                        // The start of the whole plane for each band, not of the rows due next:
                        // swscale keeps track of the output row itself and offsets from here.
                        std::uint8_t* const scaledPlane[4] = {reinterpret_cast<std::uint8_t*>(scaled.Plane(p))};
                        const int rows = sws_scale(scalers[p].get(), bandPlane, bandStride, static_cast<int>(first), static_cast<int>(count),
                                                   scaledPlane, scaledStride);
                        // Zero is not an error: a band may complete no output row while the filter
                        // waits for more input.
                        if (rows < 0)
                        {
                            failed = true;
                            return;
                        }
                        written += static_cast<std::uint64_t>(rows);
                    }
                    // Once the last band is in, the rows of all calls must add up to the full
                    // height; otherwise part of the plane was never written.
                    if (written != to.height)
                        failed = true;
                }
            });
            if (failed)
                throw Error(ErrorCode::Internal, "Cannot scale image");

            std::vector<std::uint8_t> out(static_cast<std::size_t>(to.width * to.height * BytesPerPixel(pixelLayout)));
            std::atomic<std::uint64_t> nextRow{0};
            // Rounded up, so that 100 rows make (100 + 31) / 32 = 4 groups, and no more threads
            // than groups are asked for.
            const std::uint64_t rowGroups = (to.height + narrowRows - 1) / narrowRows;
            FanOut(static_cast<std::size_t>(std::min<std::uint64_t>(std::max(1u, settings.threads), rowGroups)), [&] {
                // Each fetch_add claims the next 32 rows, so workers write separate parts of the
                // output and need no lock. For 100 rows the groups start at 0, 32, 64 and 96, and
                // the last one is cut to end at 100.
                for (std::uint64_t first = nextRow.fetch_add(narrowRows); first < to.height; first = nextRow.fetch_add(narrowRows))
                    Narrow(scaled, layout, settings.linearLight, first, std::min(to.height, first + narrowRows), out.data());
            });
            return out;
        }
    }
}
