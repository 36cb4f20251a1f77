// The coded tiles of an image item, framed as its codec's decoder takes them.
#ifndef TESSALUME_CONTAINER_CODEDTILES_HPP
#define TESSALUME_CONTAINER_CODEDTILES_HPP

#include <vector>

#include "Tessalume/File.hpp"
#include "container/Codec.hpp"

namespace HEIC
{
    namespace Container
    {
        // Replaces `tiles` with the item's coded tiles (each a self-contained stream with the
        // size the file declares for it) and returns their codec, whose TileDecoder takes
        // them. HEVC is the one codec framed so far (File::GetItemHEVCTiles, which fails and
        // refuses as it documents); an image of another codec gives no tiles.
        Codec ReadCodedTiles(const File& file, ItemID item, std::vector<Tile>& tiles);
    }
}

#endif
