#include "container/CodedTiles.hpp"

namespace HEIC
{
    namespace Container
    {
        // A new codec frames its items' data here, by the item's codec, after its
        // configuration property (as hvcC's parameter sets go before HEVC's units).
        Codec ReadCodedTiles(const File& file, ItemID item, std::vector<Tile>& tiles)
        {
            file.GetItemHEVCTiles(item, tiles);
            return Codec::HEVC;
        }
    }
}
