// The coded pictures of an image item as self-contained Annex B streams: the hvcC parameter
// sets, then the item's length-prefixed NAL units, each behind a start code.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Tessalume/Error.hpp"
#include "Tessalume/Limits.hpp"
#include "container/FileState.hpp"
#include "container/ItemModel.hpp"
#include "container/HEVCStream.hpp"
#include "container/ItemLocation.hpp"
#include "container/TileStreamBound.hpp"

namespace HEIC
{
    namespace
    {
        // The image's tile items: itself for an HEVC item, a grid's cells, none otherwise.
        std::vector<unsigned int> TileIDs(const File& file, unsigned int itemID, bool wide)
        {
            const Container::ItemModel& model = Container::ItemsOf(file);
            const Container::Item* item = model.Find(itemID);
            std::vector<unsigned int> tileIDs;
            if (!item)
                return tileIDs;
            if (item->IsGrid() && wide)
            {
                // Every tile of the grid's own reference, or none: a tile left out would move
                // the others to wrong cells.
                tileIDs = file.GetItemGridLayout(itemID).tileIDs;
                for (unsigned int id : tileIDs)
                {
                    const Container::Item* tile = model.Find(id);
                    if (!tile || tile->codec != Codec::HEVC)
                        throw Error(ErrorCode::Unsupported, "Grid tile " + std::to_string(id) + " is not an HEVC image");
                }
            }
            else if (item->IsGrid())
                tileIDs = model.CodedTilesOf(itemID, Codec::HEVC);
            else if (item->codec == Codec::HEVC)
                tileIDs.push_back(itemID);
            return tileIDs;
        }
    }

    std::uint64_t File::GetItemHEVCTilesSize(unsigned int itemID) const
    {
        const bool wide = impl->options.wideMode;
        const std::vector<unsigned int> tileIDs = TileIDs(*this, itemID, wide);
        // A grid may name one item many times: bound what its tile streams will take, from
        // the sizes the file declares, before reading any of them, in proportion to the file.
        const LimitSettings& limits = impl->options.limits;
        const std::uint64_t bound = std::min(limits.maxItemDataSize, Container::TileStreamBound(limits, impl->fileSize));
        std::uint64_t declared = 0;
        for (unsigned int id : tileIDs)
        {
            const auto location = Container::FindLocation(*impl->iloc, id);
            // Each part is capped just above the bound, so the sum cannot wrap around.
            const std::uint64_t cap = bound == UINT64_MAX ? bound : bound + 1;
            std::uint64_t length = std::min(location ? Container::DeclaredLength(*location) : 0, cap);
            if (const auto configuration = GetItemHEVCConfiguration(id))
            {
                // Short length fields become longer start codes: a 1-byte unit behind a 1-byte
                // length takes 5 bytes in the stream.
                const unsigned lengthSize = configuration->GetLengthSizeMinusOne() + 1u;
                if (wide && lengthSize < 4)
                    length = std::min(length / (lengthSize + 1) * 5 + 5, cap);
                length += std::min(Container::HEVCStream::ConfigurationSize(*configuration), cap);
            }
            if (length > bound - declared)
                throw Error(ErrorCode::LimitExceeded, "HEVC tiles are larger than the library accepts");
            declared += length;
        }
        return declared;
    }

    void File::GetItemHEVCTiles(unsigned int itemID, std::vector<Tile>& out) const
    {
        out.clear();
        const bool wide = impl->options.wideMode;
        GetItemHEVCTilesSize(itemID);  // refuses before anything is read
        const std::vector<unsigned int> tileIDs = TileIDs(*this, itemID, wide);

        std::vector<std::uint8_t> data;
        for (unsigned int id : tileIDs)
        {
            const auto configuration = GetItemHEVCConfiguration(id);
            const auto extents = GetItemSpacialExtents(id);
            GetItemData(id, data);
            // The strict rules frame every unit with 4 bytes, whatever the hvcC says.
            unsigned lengthSize = 4;
            if (wide)
            {
                if (!configuration || !extents)
                    throw Error(ErrorCode::CorruptData, "HEVC image " + std::to_string(id) + " lacks its hvcC or ispe");
                lengthSize = configuration->GetLengthSizeMinusOne() + 1u;
                if (lengthSize == 3)
                    throw Error(ErrorCode::CorruptData, "Invalid NAL length size");
                if (data.empty())
                    throw Error(ErrorCode::CorruptData, "Invalid NAL unit");
            }
            else if (!configuration || !extents || data.size() <= 4)
                continue;
            ImageSize size;
            size.width = extents->GetDisplayWidth();
            size.height = extents->GetDisplayHeight();
            out.emplace_back(size, Container::HEVCStream::Build(*configuration, data, lengthSize));
        }
    }
}
