// The wide mode's own stage: an image item made into interleaved pixels when the strict
// pipeline cannot make it. Each tile is decoded in any planar format, converted with its
// colour signal (and the alpha plane, where the output keeps alpha) into the canvas's pixels,
// and placed cut, turned and mirrored as the item's transforms say; an overlay is composed of
// its layers, each made so, on its fill colour, and then transformed as a whole. Grey pixels
// take the luma plane as coded (GreyConversion), for auxiliary images.
#ifndef TESSALUME_CONVERSION_WIDECOMPOSITION_HPP
#define TESSALUME_CONVERSION_WIDECOMPOSITION_HPP

#include <cstdint>
#include <optional>
#include <vector>

#include "Tessalume/File.hpp"
#include "Tessalume/ImageStructure.hpp"
#include "Tessalume/Options.hpp"
#include "Tessalume/Types.hpp"
#include "foundation/LogSink.hpp"
#include "foundation/PixelLayout.hpp"
#include "hdr/ToneMapping.hpp"

namespace HEIC
{
    namespace WideComposition
    {
        struct Settings
        {
            PixelLayout pixels = PixelLayout::RGB8;
            bool withAlpha = false;        // the alpha plane read, where the item has one (an overlay's layers always read theirs)
            bool applyTransforms = true;   // false: the stored pixels
            // Where set, these transforms instead of the item's own: an auxiliary image shows
            // as its image does.
            std::optional<std::vector<ImageTransform>> transforms;
            unsigned int threads = 1;      // decoding the tiles of each item, the calling one counted
            LimitSettings limits;
            // HDR samples made SDR as each tile is converted (null: none); `pixels` is then
            // the mapped layout.
            const HDR::ToneMapper* toneMapper = nullptr;
        };

        struct Image
        {
            ImageSize size;
            PixelLayout pixels = PixelLayout::RGB8;
            std::vector<std::uint8_t> data;  // rows packed
        };

        // Whether the item's samples are deeper than 8 bits (any layer's, for an overlay), and
        // whether it has alpha that a PNG would keep (an alpha plane; for an overlay a fill
        // colour that is not opaque: over an opaque one, layers with alpha are blended into
        // opaque pixels).
        bool IsDeep(const File& file, unsigned int item);
        bool HasAlpha(const File& file, unsigned int item);

        // Every size is checked against the limits before it is allocated: the canvas of the
        // item and of each layer, the alpha plane, and the number of layers.
        Image Compose(const File& file, unsigned int item, const Settings& settings, const LogSink& log);
    }
}

#endif
