// The wide mode's own stage: an image item made into interleaved pixels when the strict
// pipeline cannot make it. Each tile is decoded in any planar format, converted with its
// colour signal (and the alpha plane, where the output keeps alpha) into the canvas's pixels,
// and placed cut, turned and mirrored as the item's transforms say; an overlay is composed of
// its layers, each made so, on its fill colour, and then transformed as a whole. Grey pixels
// take the luma plane as coded (GreyConversion), for auxiliary images. Everything the stage
// reads of the file comes from the plan's items (PlannedItems).
#ifndef TESSALUME_CONVERSION_WIDECOMPOSITION_HPP
#define TESSALUME_CONVERSION_WIDECOMPOSITION_HPP

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "Tessalume/ImageStructure.hpp"
#include "Tessalume/Options.hpp"
#include "Tessalume/ThreadShare.hpp"
#include "Tessalume/Types.hpp"
#include "conversion/PlannedItems.hpp"
#include "conversion/StopRequest.hpp"
#include "foundation/LogSink.hpp"
#include "foundation/PixelLayout.hpp"
#include "hdr/ToneMapping.hpp"
#include "imaging/Orientation.hpp"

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
            // Where set, the threads beyond the calling one are taken from it as tiles are begun,
            // up to `threads` (Converter::SetThreadShare's).
            std::optional<ThreadShare> share;
            LimitSettings limits;
            // HDR samples made SDR as each tile is converted (null: none); `pixels` is then
            // the mapped layout.
            const HDR::ToneMapper* toneMapper = nullptr;
            // A monochrome source held as grey samples of `pixels`' depth (RGB8 or RGB16, no
            // tone mapping), a third of the bytes: each converted tile keeps one of its equal
            // R, G and B, and the Image comes out Grey8 or Grey16, for its reader to widen. A
            // tile whose three differ (a source not monochrome after all) composes the item
            // again in `pixels`, with the lines of that composition alone.
            bool greyCanvas = false;
            // Thrown instead of composing again in `pixels` when a grey canvas cannot hold the
            // source: the colour canvas is beyond the memory bound. Null: it is composed.
            std::exception_ptr colourRefusal;
            // Asked before each tile item and each place it fills, and between layers: once
            // it says stop, nothing more is begun and the composition ends with the stop.
            StopRequest* stop = nullptr;
        };

        struct Image
        {
            ImageSize size;
            PixelLayout pixels = PixelLayout::RGB8;
            std::vector<std::uint8_t> data;  // rows packed
            // An overlay on a grey canvas: its fill colour (16-bit R, G, B, A, as the iovl
            // holds it) shows wherever none of the `covered` rectangles lies, whose samples
            // the canvas holds; elsewhere the canvas is never written.
            std::optional<std::array<std::uint16_t, 4>> fill;
            std::vector<OrientedPlacement::Rect> covered;
        };

        // Whether the item's samples are deeper than 8 bits (any layer's, for an overlay), and
        // whether it has alpha that a PNG would keep (an alpha plane; for an overlay a fill
        // colour that is not opaque: over an opaque one, layers with alpha are blended into
        // opaque pixels).
        bool IsDeep(const PlannedItems& items, unsigned int item);
        bool HasAlpha(const PlannedItems& items, unsigned int item);
        // Whether the item declares monochrome pictures (every layer of an overlay, without
        // alpha): what greyCanvas is worth asking for.
        bool IsMonochrome(const PlannedItems& items, unsigned int item);

        // Every size is checked against the limits before it is allocated: the canvas of the
        // item and of each layer, the alpha plane, and the number of layers. The streams are
        // taken from `items` as each item is decoded.
        Image Compose(PlannedItems& items, unsigned int item, const Settings& settings, const LogSink& log);
    }
}

#endif
