// Interleaved pixels of any layout scaled down with libswscale, for --max-side and sized
// thumbnails. The samples are widened to 16-bit planes (linear light where asked, alpha
// premultiplied so that transparent pixels lend no colour), scaled a band of source rows at a
// time (each plane by its own grey scaler, the planes on threads of their own), and narrowed
// back to the layout they came in, so no second full-size copy is held.
#ifndef TESSALUME_IMAGING_RESAMPLING_HPP
#define TESSALUME_IMAGING_RESAMPLING_HPP

#include <cstdint>
#include <vector>

#include "Tessalume/Types.hpp"
#include "foundation/PixelLayout.hpp"

namespace HEIC
{
    namespace Resampling
    {
        enum class Filter
        {
            Area,
            Lanczos,
            Bicubic
        };

        // The defaults are the ones measured best against a reference downscale
        // (bench/ResamplingQuality.cpp, bench/RESULTS.md).
        struct Settings
        {
            // Area came closest to the exact average of each pixel's source area on photos
            // and fine patterns alike; Lanczos and bicubic sharpen, and ring on fine detail.
            Filter filter = Filter::Area;
            // Averaged as light adds up rather than as the sRGB codes do: one-pixel stripes
            // keep their brightness instead of turning dark (14 dB against 57).
            bool linearLight = true;
            // Threads, the calling one counted: the planes are scaled side by side and the
            // rows narrowed on all of them. The result is the same on any number.
            unsigned threads = 1;
        };

        // `pixels` (rows packed, of `layout` and `from`) scaled to `to`. Throws HEIC::Error
        // (Internal) "Cannot scale image" when the scaler cannot be set up for these sizes.
        std::vector<std::uint8_t> Resample(const std::uint8_t* pixels, PixelLayout layout, const ImageSize& from, const ImageSize& to,
                                           const Settings& settings = Settings());
    }
}

#endif
