/*
 * Picks a thumbnail size and scales packed 3-byte pixels to it with libswscale in a single pass.
 * FitWithin only does the arithmetic; Scale takes whatever target size it is given and allocates
 * the result itself. Source and target are declared as the same packed format, so no colour
 * conversion is asked for. Each failure on the swscale side ends in the same Internal error.
 */
#include "imaging/PixelScaling.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

extern "C"
{
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>

#include "Tessalume/Error.hpp"
}

namespace HEIC
{
    namespace PixelScaling
    {
        namespace
        {
            struct ScalerRelease
            {
                void operator()(SwsContext* context) const { sws_freeContext(context); }
            };
            using Scaler = std::unique_ptr<SwsContext, ScalerRelease>;

            // swscale takes sides and strides as int.
            bool FitsInt(const ImageSize& size)
            {
                // A third of the int range, because the strides in Scale are width * 3 and must
                // fit an int too.
                constexpr std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<int>::max()) / 3;
                return size.width != 0 && size.height != 0 && size.width <= most && size.height <= most;
            }
        }

        ImageSize FitWithin(const ImageSize& size, std::uint64_t longestSide)
        {
            const std::uint64_t longest = std::max(size.width, size.height);
            // A longestSide of 0 means no limit. Past this line longest is at least 2, so the
            // division below cannot be by zero.
            if (longestSide == 0 || longest <= longestSide)
                return size;
            // Rounded to the nearest pixel; the longest side comes out exactly longestSide.
            const auto side = [&](std::uint64_t value) { return std::max<std::uint64_t>(1, (value * longestSide + longest / 2) / longest); };
            // For 4000x3000 and a longestSide of 320, the height is (3000 * 320 + 2000) / 4000 =
            // 240. A 5000x3 strip would get a height of 0, which the lower bound raises to 1.
            return {side(size.width), side(size.height)};
        }

        std::vector<std::uint8_t> Scale(const std::uint8_t* pixels, const ImageSize& from, const ImageSize& to)
        {
            if (!FitsInt(from) || !FitsInt(to))
                throw Error(ErrorCode::Internal, "Cannot scale image");
            const int sourceWidth = static_cast<int>(from.width), sourceHeight = static_cast<int>(from.height);
            const int targetWidth = static_cast<int>(to.width), targetHeight = static_cast<int>(to.height);
            // GBR planes would keep swscale off its YUV path, but packed RGB with full chroma
            // interpolation filters each channel alike, which is all a thumbnail needs.
            const Scaler scaler(sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_RGB24, targetWidth, targetHeight, AV_PIX_FMT_RGB24,
                                               SWS_AREA | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
            if (!scaler)
                throw Error(ErrorCode::Internal, "Cannot scale image");
            // The product is taken in 64 bits and cannot overflow there, since FitsInt has bounded
            // both sides.
            std::vector<std::uint8_t> scaled(static_cast<std::size_t>(to.width * to.height * 3));
            const std::uint8_t* const sourcePlanes[] = {pixels, nullptr, nullptr, nullptr};
            const int sourceStrides[] = {sourceWidth * 3, 0, 0, 0};
            std::uint8_t* const targetPlanes[] = {scaled.data(), nullptr, nullptr, nullptr};
            const int targetStrides[] = {targetWidth * 3, 0, 0, 0};
            // The whole image goes in as one slice from row 0, so a full set of target rows must
            // come back; a smaller count or a negative error code is a failure.
            if (sws_scale(scaler.get(), sourcePlanes, sourceStrides, 0, sourceHeight, targetPlanes, targetStrides) != targetHeight)
                throw Error(ErrorCode::Internal, "Cannot scale image");
            return scaled;
        }
    }
}
