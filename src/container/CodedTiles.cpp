/*
 * Gathers the coded streams of an image item, choosing between AV1 and HEVC by the File's mode and
 * the image's codec. In the wide mode an AV1 image or grid is resolved to its tile items, their
 * declared sizes are summed against the limits, and then each tile is read, checked against its
 * sequence header and joined into one stream. Everything else goes to the File's own HEVC queries.
 * The size query takes the same path as far as the sum, so both refuse an oversized AV1 image
 * alike.
 */
#include "container/CodedTiles.hpp"

#include <algorithm>

#include "Tessalume/Error.hpp"
#include "container/AV1Units.hpp"
#include "container/FileState.hpp"
#include "container/ItemLocation.hpp"
#include "container/ItemModel.hpp"
#include "container/TileStreamBound.hpp"

namespace HEIC
{
    namespace Container
    {
        namespace
        {
            // The AV1 image's tile items: itself, or every tile of a grid's "dimg" reference
            // (one left out would move the others to wrong cells).
            std::vector<ItemID> AV1TileIDs(const File& file, ItemID item)
            {
                const ItemModel& model = ItemsOf(file);
                const Item* image = model.Find(item);
                // An item that is no grid, or is not found, is returned as its own single tile;
                // what it lacks is left for the caller to find.
                if (!image || !image->IsGrid())
                    return {item};
                const std::vector<ItemID> tileIDs = file.GetItemGridLayout(item).tileIDs;
                for (const ItemID id : tileIDs)
                {
                    // CodecOfImage looks at a grid's first tile alone, so a later tile of another
                    // codec is met here and refuses the whole grid.
                    const Item* tile = model.Find(id);
                    if (!tile || tile->codec != Codec::AV1)
                        throw Error(ErrorCode::Unsupported, "Grid tile " + std::to_string(id) + " is not an AV1 image");
                }
                return tileIDs;
            }

            std::uint64_t AV1TilesSize(const File& file, const std::vector<ItemID>& tileIDs)
            {
                const auto& state = FileInternals::Of(file);
                const LimitSettings& limits = state.options.limits;
                const std::uint64_t bound = std::min(limits.maxItemDataSize, TileStreamBound(limits, state.fileSize));
                // Each part is capped just above the bound, so the sum cannot wrap around.
                const std::uint64_t cap = bound == UINT64_MAX ? bound : bound + 1;
                std::uint64_t declared = 0;
                for (const ItemID id : tileIDs)
                {
                    const auto location = FindLocation(*state.iloc, id);
                    // With a bound of 100, a declared length of 5000 becomes 101, which is still
                    // over the bound and so refused below.
                    std::uint64_t length = std::min(location ? DeclaredLength(*location) : 0, cap);
                    // ReadAV1Tiles puts the configuration OBUs in front of the item's data, so
                    // they count towards the stream's size.
                    if (const auto configuration = file.GetItemAV1Configuration(id))
                        length += std::min<std::uint64_t>(configuration->GetConfigOBUs().size(), cap);
                    // `declared` never exceeds `bound`, so the subtraction cannot wrap. With a
                    // bound of 100 and 70 declared, a tile of 30 bytes just fits and one of 31 is
                    // refused.
                    if (length > bound - declared)
                        throw Error(ErrorCode::LimitExceeded, "AV1 tiles are larger than the library accepts");
                    declared += length;
                }
                return declared;
            }

            // The sequence header's facts against the item's properties.
            void CheckSequence(const std::optional<AV1Units::SequenceFacts>& sequence, ItemID id, unsigned operatingPoint,
                               const ImageSize& size)
            {
                const std::string name = "AV1 image " + std::to_string(id);
                if (!sequence)
                    throw Error(ErrorCode::CorruptData, name + " has no sequence header");
                // Operating points count from 0: of two, 0 and 1 can be selected, and 2 is
                // refused.
                if (operatingPoint >= sequence->operatingPoints)
                    throw Error(ErrorCode::CorruptData, name + " selects operating point " + std::to_string(operatingPoint) + " of " +
                                                            std::to_string(sequence->operatingPoints));
                // Frames may be larger than the declared size but not smaller: 1920x1088 covers an
                // item of 1920x1080, 1920x1072 does not.
                if (sequence->maxFrameWidth < size.width || sequence->maxFrameHeight < size.height)
                    throw Error(ErrorCode::CorruptData, name + " codes frames of at most " + std::to_string(sequence->maxFrameWidth) + "x" +
                                                            std::to_string(sequence->maxFrameHeight) + ", smaller than its size of " +
                                                            std::to_string(size.width) + "x" + std::to_string(size.height));
            }

            unsigned OperatingPointOf(const File& file, ItemID id)
            {
                const auto selector = PropertyOf(file, id, &Item::OperatingPoint);
                return selector ? selector->GetOperatingPoint() : 0u;
            }

            // Appends one stream for each tile ID, in order, repeats included. An exception part
            // way leaves the tiles appended before it in `tiles`.
            TileCoding ReadAV1Tiles(const File& file, ItemID item, std::vector<Tile>& tiles)
            {
                const std::vector<ItemID> tileIDs = AV1TileIDs(file, item);
                AV1TilesSize(file, tileIDs);  // refuses before anything is read
                // One TileCoding is returned for all tiles, so the first tile's operating point
                // stands for the image and the loop refuses a tile that differs.
                TileCoding coding{Codec::AV1, tileIDs.empty() ? 0u : OperatingPointOf(file, tileIDs.front())};
                std::vector<std::uint8_t> data;
                for (const ItemID id : tileIDs)
                {
                    const auto configuration = file.GetItemAV1Configuration(id);
                    const auto extents = file.GetItemSpacialExtents(id);
                    if (!configuration || !extents)
                        throw Error(ErrorCode::CorruptData, "AV1 image " + std::to_string(id) + " lacks its av1C or ispe");
                    if (OperatingPointOf(file, id) != coding.operatingPoint)
                        throw Error(ErrorCode::Unsupported, "Grid tiles of different AV1 operating points: not supported");
                    file.GetItemData(id, data);
                    if (data.empty())
                        throw Error(ErrorCode::CorruptData, "AV1 image " + std::to_string(id) + " has no data");
                    const std::vector<std::uint8_t>& configOBUs = configuration->GetConfigOBUs();
                    const std::optional<AV1Units::SequenceFacts> configured = AV1Units::Scan(configOBUs, id);
                    const std::optional<AV1Units::SequenceFacts> own = AV1Units::Scan(data, id);
                    ImageSize size;
                    size.width = extents->GetDisplayWidth();
                    size.height = extents->GetDisplayHeight();
                    // The sequence header in the configuration is preferred; the one in the item's
                    // data counts when av1C carries none. With neither, CheckSequence throws.
                    CheckSequence(configured ? configured : own, id, coding.operatingPoint, size);
                    std::vector<unsigned char> stream;
                    stream.reserve(configOBUs.size() + data.size());
                    // The configuration goes first, because a decoder needs the sequence header
                    // before the frames that depend on it.
                    stream.insert(stream.end(), configOBUs.begin(), configOBUs.end());
                    stream.insert(stream.end(), data.begin(), data.end());
                    tiles.emplace_back(size, std::move(stream));
                }
                return coding;
            }
        }

        Codec CodecOfImage(const File& file, ItemID item)
        {
            const ItemModel& model = ItemsOf(file);
            const Item* image = model.Find(item);
            if (!image)
                return Codec::None;
            if (!image->IsGrid())
                return image->codec;
            // The strict rules answer HEVC for a grid without looking at its tiles, so one that
            // has no HEVC tile gets this answer too.
            if (!file.GetOptions().wideMode)
                return Codec::HEVC;
            // A missing or empty "dimg" reference and a first tile that is not found give
            // Codec::None.
            const ItemReference* reference = model.FirstReferenceFrom(item, "dimg");
            const Item* tile = reference && !reference->to.empty() ? model.Find(reference->to.front()) : nullptr;
            return tile ? tile->codec : Codec::None;
        }

        TileCoding ReadCodedTiles(const File& file, ItemID item, std::vector<Tile>& tiles)
        {
            // ReadAV1Tiles appends, so the tiles of an earlier call have to go first.
            tiles.clear();
            if (file.GetOptions().wideMode && CodecOfImage(file, item) == Codec::AV1)
                return ReadAV1Tiles(file, item, tiles);
            file.GetItemHEVCTiles(item, tiles);
            return TileCoding{Codec::HEVC, 0};
        }

        std::uint64_t CodedTilesSize(const File& file, ItemID item)
        {
            // This choice must stay the same as in ReadCodedTiles, or the size would be that of
            // other streams than the ones read.
            if (file.GetOptions().wideMode && CodecOfImage(file, item) == Codec::AV1)
                return AV1TilesSize(file, AV1TileIDs(file, item));
            return file.GetItemHEVCTilesSize(item);
        }
    }

    std::string File::GetItemCodedTiles(unsigned int itemID, std::vector<Tile>& out) const
    {
        const Codec codec = Container::ReadCodedTiles(*this, itemID, out).codec;
        // ReadCodedTiles answers HEVC for whatever is not wide-mode AV1, so without tiles the
        // codec says nothing about the item and no type is given.
        return out.empty() ? std::string() : Container::ItemTypeOfCodec(codec);
    }
}
