// How an image item is built and shown, as the wide mode reads it: its transforms, the grid of
// its tiles, the overlay of its layers and its coded sample format. Plain values, taken from a
// File's boxes by its queries.
#ifndef TESSALUME_IMAGESTRUCTURE_HPP
#define TESSALUME_IMAGESTRUCTURE_HPP

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Types.hpp"

namespace HEIC
{
    // A rectangle within an image, in pixels from its top left corner.
    struct PixelRectangle
    {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::uint64_t width = 0;
        std::uint64_t height = 0;
    };

    // One transform of an image, applied to what the transforms before it made of the image.
    struct ImageTransform
    {
        enum class Kind
        {
            Crop,    // clap: keep `crop`, a rectangle of the image as it is at this step
            Rotate,  // irot: `quarterTurns` anticlockwise, 1 to 3 (an angle of 0 is left out)
            Mirror,  // imir: `axis` 0 exchanges top and bottom, 1 exchanges left and right
        };
        Kind kind = Kind::Crop;
        PixelRectangle crop;
        unsigned quarterTurns = 0;
        unsigned axis = 0;
        ImageSize sizeAfter;  // the image's size once this transform is applied
    };

    // A grid item: its tiles, in row order, laid out in rows x columns and cut to the output
    // size from the top left.
    // One reference box of an item: its type ("dimg", "thmb", "auxl", "cdsc", ...) and the items
    // it names, in stored order (one item may be named more than once).
    struct ItemReferenceList
    {
        std::string type;
        std::vector<unsigned int> itemIDs;
    };

    struct GridLayout
    {
        unsigned rows = 0;
        unsigned columns = 0;
        ImageSize outputSize;
        std::vector<ItemID> tileIDs;
    };

    // One layer of an overlay: an image item drawn with its top left corner at (x, y) of the
    // canvas; either may be negative, and the layer may reach past the canvas.
    struct OverlayLayer
    {
        ItemID itemID = 0;
        std::int64_t x = 0;
        std::int64_t y = 0;
    };

    // An iovl item: a canvas filled with one colour, the layers drawn on it in order.
    struct OverlayLayout
    {
        std::array<std::uint16_t, 4> fillRGBA{};  // 16 bits a channel, full scale 65535
        ImageSize canvasSize;
        std::vector<OverlayLayer> layers;
    };

    // The colour code points of an image's samples (ITU-T H.273: primaries 1 BT.709, 9
    // BT.2020, 12 Display P3; transfer 16 PQ, 18 HLG; matrix 9 BT.2020), from the item's nclx
    // colour information, or without one from its HEVC stream's video signal description.
    struct VideoSignal
    {
        enum class Source
        {
            None,    // neither says anything: the codes below are 2, unspecified
            NCLX,    // the item's (or a grid's first tile's) nclx
            Stream   // the VUI of the sequence parameter set in the hvcC, or an AV1 sequence header's colour config
        };
        Source source = Source::None;
        unsigned primaries = 2;
        unsigned transfer = 2;
        unsigned matrix = 2;
        bool fullRange = false;
    };

    // What the transfer characteristics make of an image's samples: standard dynamic range
    // (any transfer but these two), or high dynamic range in BT.2100's PQ or HLG.
    enum class DynamicRange : int
    {
        SDR = 0,
        PQ = 1,
        HLG = 2
    };

    // An image's HDR gain map (File::GetItemGainMap), its metadata in ISO 21496-1 terms: the
    // HDR rendition is (SDR + baseOffset) x 2^G - alternateOffset for G = the lerp from
    // gainMapMin to gainMapMax by the map's value to the power 1/gamma, all in log2 units
    // but the gamma. A maker's linear map is given as the Ultra HDR file carries it: in log2
    // space, gamma 1, offsets 0, gainMapMax = alternateHeadroom = log2 of its headroom.
    struct GainMapDescription
    {
        ItemID mapID = 0;            // 0: no map that can be used
        ItemID toneMapID = 0;        // the tmap item; 0 for a maker's map alone
        std::string kind;            // "maker" (a linear map and a headroom), "maker hdrgm", "tmap"
        std::string auxiliaryType;   // the map's auxC URN; empty without one
        ImageSize size;              // of the map as stored
        double headroom = 0;         // linear: 2^alternateHeadroom
        std::string headroomSource;  // "XMP", "maker note", "hdrgm XMP" or "tmap"
        bool multichannel = false;   // three channels of values, else one for all
        double baseHeadroom = 0;     // log2
        double alternateHeadroom = 0;
        std::array<double, 3> gainMapMin{}, gainMapMax{}, gamma{}, baseOffset{}, alternateOffset{};
        std::string problem;         // why a map that the image has cannot be used; empty otherwise
    };

    // The coded sample format of an HEVC image item (of its first tile, for a grid), from
    // its hvcC.
    struct CodedFormat
    {
        unsigned chromaFormat = 1;  // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
        unsigned lumaBitDepth = 8;
        unsigned chromaBitDepth = 8;
        unsigned nalLengthSize = 4;  // 1, 2 or 4 bytes (3 is not an HEVC length size)
    };
}

#endif
