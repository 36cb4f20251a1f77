// Fuzz target: a File opened on fuzzed bytes, then every query, the item data and the HEVC
// tiles of every item it names, on the File and on a copy of it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include <ISOBMFF/ISOBMFF.hpp>
#include <Tessalume/File.hpp>
#include <Tessalume/Path.hpp>

#include "ScratchFile.hpp"

namespace
{
    volatile std::uint64_t sink;

    void Use(std::uint64_t value) { sink = sink + value; }

    // Queries beyond this many items only repeat the same code at a quadratic cost.
    constexpr std::size_t MaxItemsQueried = 256;

    void QueryItem(const HEIC::File& file, unsigned int id)
    {
        if (auto info = file.GetItemInfo(id))
            Use(info->GetItemID() + info->GetItemType().size());
        Use(file.GetItemType(id).size());
        for (auto linked : file.GetLinkedItemIDs(id))
            Use(linked);
        for (const auto& property : file.GetItemProperties(id))
            Use(property ? property->GetName().size() : 0);
        if (auto hvcc = file.GetItemHEVCConfiguration(id))
            for (const auto& array : hvcc->GetArrays())
                for (const auto& unit : array->GetNALUnits())
                    Use(unit->GetData().size());
        if (auto ispe = file.GetItemSpacialExtents(id))
            Use(ispe->GetDisplayWidth() + ispe->GetDisplayHeight());
        if (auto irot = file.GetItemRotation(id))
            Use(irot->GetAngle());
        if (auto colr = file.GetItemColorInformations(id))
            Use(colr->GetICCProfile().size());
        HEIC::ImageSize size = file.GetItemDimensions(id);
        Use(size.width + size.height);

        // Extraction fails with a clear error on bad data; the next item is still tried.
        try
        {
            std::vector<std::uint8_t> bytes;
            file.GetItemData(id, bytes);
            Use(bytes.size());
        }
        catch (const std::runtime_error&)
        {
        }
        try
        {
            std::vector<HEIC::Tile> tiles;
            file.GetItemHEVCTiles(id, tiles);
            for (const auto& tile : tiles)
                Use(tile.first.width + tile.first.height + tile.second.size());
        }
        catch (const std::runtime_error&)
        {
        }
    }

    void QueryAll(const HEIC::File& file)
    {
        Use(file.GetPath().size());
        Use(file.GetISOFile() != nullptr);
        std::set<unsigned int> ids = {0, 1, 0xFFFFFFFFu, file.GetPrimaryItemID(), file.GetPrimaryThumbnailID()};
        for (auto id : file.GetAllItemIDs())
        {
            if (ids.size() >= MaxItemsQueried)
                break;
            ids.insert(id);
        }
        std::set<unsigned int> linked;
        for (auto id : ids)
            for (auto to : file.GetLinkedItemIDs(id))
                if (ids.size() + linked.size() < MaxItemsQueried)
                    linked.insert(to);
        ids.insert(linked.begin(), linked.end());
        for (auto id : ids)
            QueryItem(file, id);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ScratchFile input;
    const std::string& path = input.Write(data, size);
    try
    {
        HEIC::File file{HEIC::Path(path)};
        QueryAll(file);
        HEIC::File copy(file);
        QueryAll(copy);
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
