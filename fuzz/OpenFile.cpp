// Fuzz target: a File opened on fuzzed bytes, under the strict rules and in the wide mode, then
// every query (the images and auxiliary images among them), the item data and the HEVC tiles
// of every item it names, on the File and on a copy of it, and the Python module's relations
// of the items (images, thumbnails, metadata).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include <ISOBMFF/ISOBMFF.hpp>
#include <Tessalume/File.hpp>
#include <Tessalume/Options.hpp>
#include <Tessalume/Path.hpp>

#include "ItemRelations.hpp"
#include "ScratchFile.hpp"

namespace
{
    // Being volatile, each addition is a store the compiler must carry out, so the queries whose
    // results go into it can't be dropped as unused.
    volatile std::uint64_t sink;

    // The sum has no meaning of its own. It is unsigned and wraps, so any mix of ids, sizes and
    // flags may be added.
    void Use(std::uint64_t value) { sink = sink + value; }

    // Queries beyond this many items only repeat the same code at a quadratic cost.
    constexpr std::size_t MaxItemsQueried = 256;

    // The id need not name an item: QueryAll also passes 0, 1 and 0xFFFFFFFF. Queries outside the
    // try blocks are expected to answer for such ids, since a std::runtime_error from one leaves
    // this function and ends the work on the File in that mode. The at(0) on a reference list is
    // stricter still: on an empty list it throws std::out_of_range, a logic_error that no handler
    // here takes, so the run stops as a finding.
    void QueryItem(const HEIC::File& file, unsigned int id)
    {
        if (auto info = file.GetItemInfo(id))
            Use(info->GetItemID() + info->GetItemType().size());
        Use(file.GetItemType(id).size());
        for (auto linked : file.GetLinkedItemIDs(id))
            Use(linked);
        // An entry may be null, and then counts as 0.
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

        // The wider image model's queries; those that read item data fail with clear errors.
        for (auto to : file.GetReferencedItemIDs(id, "dimg"))
            Use(to);
        for (const HEIC::ItemReferenceList& list : file.GetItemReferences(id))
            Use(list.type.size() + list.itemIDs.size());
        // A reference to the item holds the one item it is from, whatever the file says.
        for (const HEIC::ItemReferenceList& list : file.GetItemReferencesTo(id))
            Use(list.type.size() + list.itemIDs.at(0) + list.itemIDs.size());
        // Dividing makes the denominator matter: nothing here tests it for zero, so a clap with a
        // zero one must not get this far.
        if (auto clap = file.GetItemCleanAperture(id))
            Use(clap->GetWidthN() / clap->GetWidthD());
        if (auto imir = file.GetItemMirror(id))
            Use(imir->GetAxis());
        if (auto pixi = file.GetItemPixelInformation(id))
            Use(pixi->GetBitsPerChannel().size());
        if (auto auxc = file.GetItemAuxiliaryType(id))
            Use(auxc->IsAlpha());
        Use(file.GetItemTransformProperties(id).size());
        Use(file.GetItemAlphaID(id));
        const HEIC::CodedFormat format = file.GetItemCodedFormat(id);
        Use(format.chromaFormat + format.lumaBitDepth + format.chromaBitDepth + format.nalLengthSize);
        Use(file.GetConversionRefusal(id).size());
        const HEIC::VideoSignal signal = file.GetItemVideoSignal(id);
        Use(signal.primaries + signal.transfer + signal.matrix + signal.fullRange + static_cast<unsigned>(file.GetItemDynamicRange(id)));
        // Reads a depth map's stream for its representation.
        for (const HEIC::AuxiliaryImage& auxiliary : file.GetAuxiliaryImages(id))
            Use(auxiliary.itemID + auxiliary.type.size() + (auxiliary.depth ? auxiliary.depth->Describe().size() : 0));
        Use(file.GetAuxiliaryImageOwner(id));
        // Each query that may refuse the item's data has its own try block, so a failed transform
        // list doesn't keep the grid, overlay or extraction code from running. The upright size
        // shares the block with the transforms and is skipped when they throw.
        try
        {
            for (const HEIC::ImageTransform& transform : file.GetItemTransforms(id))
                Use(transform.crop.x + transform.crop.width + transform.sizeAfter.width + transform.quarterTurns);
            size = file.GetItemUprightSize(id);
            Use(size.width + size.height);
        }
        catch (const std::runtime_error&)
        {
        }
        try
        {
            const HEIC::GridLayout grid = file.GetItemGridLayout(id);
            Use(grid.rows + grid.columns + grid.outputSize.width + grid.tileIDs.size());
        }
        catch (const std::runtime_error&)
        {
        }
        try
        {
            const HEIC::OverlayLayout overlay = file.GetItemOverlayLayout(id);
            Use(overlay.fillRGBA[0] + overlay.canvasSize.width + overlay.layers.size());
        }
        catch (const std::runtime_error&)
        {
        }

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

    // Has its own try block per image, so one whose metadata can't be read costs only the rest of
    // its own queries.
    void QueryRelations(const HEIC::File& file)
    {
        std::vector<unsigned int> images = file.GetTopLevelImageIDs();
        // The test comes first because resize would lengthen a shorter list with zero ids.
        if (images.size() > MaxItemsQueried)
            images.resize(MaxItemsQueried);
        for (unsigned int image : images)
            try
            {
                Use(TessalumePython::ItemsReferringTo(file, image, "thmb").size() + TessalumePython::ItemsReferringTo(file, image, "auxl").size());
                Use(TessalumePython::AuxiliaryType(file, image).size());
                // The list is built before the loop starts, so all three readers run first; if one
                // throws, none of the blocks is counted.
                for (const auto& block : {TessalumePython::EXIFOf(file, image), TessalumePython::XMPOf(file, image), TessalumePython::ICCProfileOf(file, image)})
                    Use(block ? block->size() : 0);
            }
            catch (const std::runtime_error&)
            {
            }
    }

    // Gathers the ids in three steps (fixed ones, listed ones, linked ones) before the first
    // QueryItem, so the limit on items holds for all of them together.
    void QueryAll(const HEIC::File& file)
    {
        Use(file.GetPath().size());
        Use(file.GetISOFile() != nullptr);
        Use(file.GetTopLevelImageIDs().size());
        // Ids a file may well not define, next to the two it singles out. The set merges
        // duplicates: with a primary item of 1, that id is queried once.
        std::set<unsigned int> ids = {0, 1, 0xFFFFFFFFu, file.GetPrimaryItemID(), file.GetPrimaryThumbnailID()};
        for (auto id : file.GetAllItemIDs())
        {
            // The fixed ids count towards the limit: with five distinct ones, at most 251 more are
            // taken from the file.
            if (ids.size() >= MaxItemsQueried)
                break;
            ids.insert(id);
        }
        // Kept apart from ids while that set is being walked; inserted there, a larger id would be
        // visited in the same loop and its own links followed too. Thus links are followed one
        // step only. With 250 ids gathered, at most 6 linked ones are added, and one already in
        // ids still uses up a place.
        std::set<unsigned int> linked;
        for (auto id : ids)
            for (auto to : file.GetLinkedItemIDs(id))
                if (ids.size() + linked.size() < MaxItemsQueried)
                    linked.insert(to);
        ids.insert(linked.begin(), linked.end());
        for (auto id : ids)
            QueryItem(file, id);
        QueryRelations(file);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Made on the first call and reused by later ones, so each input is written through the same
    // object.
    static ScratchFile input;
    const std::string& path = input.Write(data, size);
    // The try block is inside the loop, so bytes the strict rules refuse are still opened in wide
    // mode.
    for (const bool wide : {false, true})
        try
        {
            HEIC::FileOptions options;
            options.wideMode = wide;
            HEIC::File file{HEIC::Path(path), options};
            QueryAll(file);
            // Copied after the queries, so the copy starts from whatever state they left in the
            // original, which is still alive while the copy is queried.
            HEIC::File copy(file);
            QueryAll(copy);
        }
        catch (const std::runtime_error&)
        {
        }
    // Refused input ends here as well: an error reported by exception is a normal result for the
    // fuzzer.
    return 0;
}
