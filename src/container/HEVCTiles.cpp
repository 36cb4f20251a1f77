// The coded pictures of an image item as self-contained Annex B streams: the hvcC parameter
// sets, then the item's length-prefixed NAL units, each behind a start code.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Tessalume/Error.hpp"
#include "Tessalume/Limits.hpp"
#include "container/FileState.hpp"
#include "container/ItemModel.hpp"
#include "container/ItemLocation.hpp"

namespace HEIC
{
    namespace
    {
        constexpr std::uint8_t LongStartCode[4] = {0, 0, 0, 1};

        bool IsParameterSet(unsigned type) { return type == 32 || type == 33 || type == 34; }

        // Appends a start code (the 4-byte form first in the stream and before parameter sets)
        // and the unit's bytes.
        void AppendUnit(std::vector<unsigned char>& stream, unsigned type, const std::uint8_t* unit, std::size_t size)
        {
            const bool longForm = stream.empty() || IsParameterSet(type);
            const std::uint8_t* code = longForm ? LongStartCode : LongStartCode + 1;
            stream.insert(stream.end(), code, code + (longForm ? 4 : 3));
            stream.insert(stream.end(), unit, unit + size);
        }

        // A big-endian length field of 1, 2 or 4 bytes.
        std::uint32_t ReadLength(const std::uint8_t* bytes, unsigned lengthSize)
        {
            switch (lengthSize)
            {
            case 1: return bytes[0];
            case 2: return std::uint32_t(bytes[0]) << 8 | bytes[1];
            default:
                return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
            }
        }

        // Bytes that the configuration's units take in a stream, start codes included.
        std::uint64_t ConfigurationSize(const ISOBMFF::HVCC& configuration)
        {
            std::uint64_t size = 0;
            for (const auto& array : configuration.GetArrays())
                for (const auto& unit : array->GetNALUnits())
                    size += 4 + unit->GetData().size();
            return size;
        }

        // The item's units are framed by length fields of `lengthSize` bytes (1, 2 or 4).
        std::vector<unsigned char> BuildBitstream(const ISOBMFF::HVCC& configuration, const std::vector<std::uint8_t>& data,
                                                  unsigned lengthSize)
        {
            const auto arrays = configuration.GetArrays();
            // Upper bound: each parameter set gains at most 4 bytes, and each length field becomes
            // a start code of at most 4 bytes (shorter fields at most 3 bytes more each).
            std::vector<unsigned char> stream;
            const std::size_t growth = lengthSize < 4 ? (data.size() / (lengthSize + 1) + 1) * (4 - lengthSize) : 0;
            stream.reserve(static_cast<std::size_t>(ConfigurationSize(configuration)) + data.size() + growth);

            for (const auto& array : arrays)
                for (const auto& unit : array->GetNALUnits())
                {
                    const std::vector<std::uint8_t>& bytes = unit->GetData();
                    if (!bytes.empty())
                        AppendUnit(stream, array->GetNALUnitType(), bytes.data(), bytes.size());
                }

            // Nothing is read past the data: a length field cut short, or a unit that runs past
            // the end, is as invalid as an empty one.
            const std::uint8_t* bytes = data.data();
            const std::size_t size = data.size();
            std::size_t position = 0;
            while (position < size)
            {
                if (size - position < lengthSize)
                    throw Error(ErrorCode::CorruptData, "Invalid NAL unit");
                const std::uint32_t length = ReadLength(bytes + position, lengthSize);
                position += lengthSize;
                if (position == size || length == 0 || length > size - position)
                    throw Error(ErrorCode::CorruptData, "Invalid NAL unit");
                const unsigned type = (bytes[position] >> 1) & 0x3F;
                AppendUnit(stream, type, bytes + position, length);
                position += length;
            }
            return stream;
        }
        // What the tile streams of one image may take besides the bound on item data: the
        // allowance and the expansion times the file's size, saturated rather than wrapped.
        std::uint64_t TileStreamBound(const LimitSettings& limits, std::uint64_t fileSize)
        {
            if (limits.tileStreamExpansion != 0 && fileSize > (UINT64_MAX - limits.tileStreamAllowance) / limits.tileStreamExpansion)
                return UINT64_MAX;
            return limits.tileStreamAllowance + limits.tileStreamExpansion * fileSize;
        }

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
        const std::uint64_t bound = std::min(limits.maxItemDataSize, TileStreamBound(limits, impl->fileSize));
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
                length += std::min(ConfigurationSize(*configuration), cap);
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
            out.emplace_back(size, BuildBitstream(*configuration, data, lengthSize));
        }
    }
}
