/*
 * Turns a gain map item into packed 8-bit samples that line up with the picture. ComposeGainMap
 * has the wide composition produce the map as RGB, and Channels reduces that to the one or three
 * channels the metadata calls for, applying the LogSpaceTable lookup to a maker's linear map on
 * the way. For an upright result, ScaledTransforms fits the picture's transforms to the map's
 * size, and the samples are placed by the resulting plan.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "conversion/WideComposition.hpp"
#include "foundation/Release.hpp"
#include "hdr/GainMap.hpp"
#include "imaging/ItemTransforms.hpp"
#include "imaging/Orientation.hpp"

namespace HEIC
{
    namespace HDR
    {
        namespace
        {
            double SRGBToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

            // A maker's linear gain g (through the sRGB transfer) as the log2 value g' that
            // gives the same HDR pixel: headroom^g' = 1 + (headroom - 1) g.
            std::array<std::uint8_t, 256> LogSpaceTable(double headroom)
            {
                // With headroom 4, stops is 2. Sample 188 is about 0.503 linear, so the gain is
                // about 2.51, its log2 about 1.327, and half of that times 255 rounds to 169.
                // Samples 0 and 255 keep their values.
                std::array<std::uint8_t, 256> table{};
                const double stops = std::log2(headroom);
                for (unsigned v = 0; v < 256; ++v)
                {
                    const double gain = 1.0 + (headroom - 1.0) * SRGBToLinear(v / 255.0);
                    // A headroom of 1 gives 0 stops; the test avoids dividing by zero and makes
                    // the whole table 0.
                    const double value = stops > 0 ? std::log2(gain) / stops : 0.0;
                    table[v] = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
                }
                return table;
            }

            // The composed RGB map as the channels the metadata names: one (its luma) or three.
            std::vector<std::uint8_t> Channels(const WideComposition::Image& image, unsigned channels, const std::array<std::uint8_t, 256>* table)
            {
                const std::uint64_t pixels = image.size.width * image.size.height;
                std::vector<std::uint8_t> out(static_cast<std::size_t>(pixels * channels));
                const std::uint8_t* rgb = image.data.data();
                for (std::uint64_t i = 0; i < pixels; ++i, rgb += 3)
                    if (channels == 3)
                        for (unsigned c = 0; c < 3; ++c)
                            out[3 * i + c] = table ? (*table)[rgb[c]] : rgb[c];
                    else
                    {
                        // The weights add up to 256 and 128 rounds the shift, so a grey pixel
                        // keeps its value and the sum cannot exceed 255. The table comes after the
                        // luma, because it is not linear.
                        const auto luma = static_cast<std::uint8_t>((77u * rgb[0] + 150u * rgb[1] + 29u * rgb[2] + 128u) >> 8);
                        out[i] = table ? (*table)[luma] : luma;
                    }
                return out;
            }

            // The item's transforms carried over to a map of another size: each crop scaled by
            // the ratio of the sides as the turns before it have placed them.
            std::vector<ImageTransform> ScaledTransforms(const std::vector<ImageTransform>& transforms, const ImageSize& picture, const ImageSize& map)
            {
                std::vector<ImageTransform> scaled = transforms;
                // `swapped` tells whether the turns so far add up to an odd number of quarter
                // turns; `current` is the map's size after the transforms handled so far. The
                // ratios use the full sizes, because a crop does not change the scale.
                bool swapped = false;
                ImageSize current = map;
                for (ImageTransform& transform : scaled)
                {
                    if (transform.kind == ImageTransform::Kind::Rotate)
                        swapped = swapped != (transform.quarterTurns % 2 == 1);
                    if (transform.kind != ImageTransform::Kind::Crop)
                    {
                        if (transform.kind == ImageTransform::Kind::Rotate && transform.quarterTurns % 2 == 1)
                            current = ImageSize{current.height, current.width};
                        transform.sizeAfter = current;
                        continue;
                    }
                    // Take a 4000x3000 picture with a 2000x750 map: the ratios are 0.5 across and
                    // 0.25 down, and change places after a quarter turn. A crop there at 300,400
                    // of 1500x2000 becomes one at 75,200 of 375x1000.
                    const double sx = swapped ? double(map.height) / double(picture.height) : double(map.width) / double(picture.width);
                    const double sy = swapped ? double(map.width) / double(picture.width) : double(map.height) / double(picture.height);
                    PixelRectangle& crop = transform.crop;
                    // Holding the origin to the last column and row leaves at least 1 pixel for
                    // the clamps below, whose upper bound must not fall under 1. A crop that would
                    // round to 0 pixels keeps 1. This needs a `current` without zero sides.
                    const std::uint64_t x = std::min<std::uint64_t>(current.width - 1, static_cast<std::uint64_t>(std::floor(crop.x * sx)));
                    const std::uint64_t y = std::min<std::uint64_t>(current.height - 1, static_cast<std::uint64_t>(std::floor(crop.y * sy)));
                    const std::uint64_t width = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::llround(crop.width * sx)), 1, current.width - x);
                    const std::uint64_t height = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::llround(crop.height * sy)), 1, current.height - y);
                    crop = PixelRectangle{x, y, width, height};
                    current = ImageSize{width, height};
                    transform.sizeAfter = current;
                }
                return scaled;
            }
        }

        GainMapImage ComposeGainMap(PlannedItems& items, ItemID item, const GainMap& map, bool upright, const LimitSettings& limits, unsigned int threads)
        {
            WideComposition::Settings settings;
            settings.pixels = PixelLayout::RGB8;
            settings.applyTransforms = false;  // the map lies over the stored picture, whatever its own properties say
            settings.limits = limits;
            settings.threads = std::max(1u, threads);
            WideComposition::Image composed = WideComposition::Compose(items, map.map, settings, LogSink());

            const unsigned channels = map.metadata.multichannel ? 3 : 1;
            std::array<std::uint8_t, 256> table{};
            if (map.kind == GainMapKind::MakerLinear)
                table = LogSpaceTable(map.headroom);
            // Channels makes its own copy, so the composed pixels are not needed after this; the
            // size is saved before they are released.
            const std::vector<std::uint8_t> stored = Channels(composed, channels, map.kind == GainMapKind::MakerLinear ? &table : nullptr);
            const ImageSize storedSize = composed.size;
            Release(composed.data);

            // The transforms and dimensions are those of the picture item, not of the map, since
            // the result has to follow the picture. Without `upright` the list is empty.
            const std::vector<ImageTransform> transforms =
                upright ? ScaledTransforms(items.Item(item).transforms.Get(), items.Item(item).dimensions.Get(), storedSize) : std::vector<ImageTransform>();
            const ItemTransforms::Plan plan = ItemTransforms::PlanFor(storedSize, transforms);
            GainMapImage image;
            image.size = plan.size;
            image.channels = channels;
            image.data.resize(static_cast<std::size_t>(plan.size.width * plan.size.height * channels));
            // Strides are in bytes and rows are packed: 1000 pixels of 3 channels take 3000 bytes.
            // The source stride follows the stored width and the target stride the planned one,
            // which differ after a quarter turn or a crop.
            OrientedPlacement::Place(stored.data(), static_cast<std::ptrdiff_t>(storedSize.width * channels), storedSize.width, storedSize.height, 0, 0, plan.visible,
                                     plan.orientation, channels, image.data.data(), static_cast<std::ptrdiff_t>(plan.size.width * channels));
            return image;
        }
    }
}
