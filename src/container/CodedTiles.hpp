// The coded tiles of an image item, framed as its codec's decoder takes them.
#ifndef TESSALUME_CONTAINER_CODEDTILES_HPP
#define TESSALUME_CONTAINER_CODEDTILES_HPP

#include <cstdint>
#include <vector>

#include "Tessalume/File.hpp"
#include "container/Codec.hpp"

namespace HEIC
{
    namespace Container
    {
        // The codec of the image's pictures: its own, or a grid's first tile's (under the
        // strict rules a grid is read for its HEVC tiles alone); Codec::None for others.
        Codec CodecOfImage(const File& file, ItemID item);

        // Replaces `tiles` with the item's coded tiles (each a self-contained stream with the
        // size the file declares for it) and returns how they are coded, which picks their
        // TileDecoder. The strict rules read HEVC only (File::GetItemHEVCTiles, which fails and
        // refuses as it documents); the wide mode also frames AV1 items, each as a temporal
        // unit of its av1C's configuration OBUs and then its own, and refuses an AV1 item
        // whose OBUs do not add up, that has no sequence header, whose a1op names an
        // operating point its stream lacks, or whose frames cannot cover its ispe.
        TileCoding ReadCodedTiles(const File& file, ItemID item, std::vector<Tile>& tiles);

        // The bytes those tiles would take, from the sizes the file declares, without reading
        // any; beyond the tile-stream limits it fails as ReadCodedTiles does.
        std::uint64_t CodedTilesSize(const File& file, ItemID item);
    }
}

#endif
