// The codec of a coded image item, named by its item type. The one place where item types
// become codecs: the item model, the rules and the decoders ask for the codec, never the type.
#ifndef TESSALUME_CONTAINER_CODEC_HPP
#define TESSALUME_CONTAINER_CODEC_HPP

#include <string>

namespace HEIC
{
    enum class Codec
    {
        None,  // not a coded image: a derived image (grid, overlay, identity), metadata, unknown
        HEVC,
        AV1,
        AVC,
        VVC,
        JPEG,
        JPEG2000,
        Uncompressed
    };

    // What picks the decoder of an image's tiles: their codec, and for AV1 the operating
    // point to decode (the item's a1op; 0, the stream's highest, without one).
    struct TileCoding
    {
        Codec codec = Codec::None;
        unsigned operatingPoint = 0;
    };

    namespace Container
    {
        // The codec of items of this type; Codec::None for every other type.
        Codec CodecOfItemType(const std::string& itemType);
        // The item type of that codec's items; empty for Codec::None.
        std::string ItemTypeOfCodec(Codec codec);
    }
}

#endif
