/*
 * Compares the extents recorded in a HEIF file's item location box with the file's size, without
 * decoding an image. The path overload takes the size from stat, opens the file and hands its
 * primary item to the other overload. That one walks breadth first through the item's parts and
 * alpha image, and stops at the first extent that ends too far out. An empty result also covers a
 * file that could not be examined.
 */
#include "ItemExtents.hpp"

#include <exception>
#include <limits>
#include <set>
#include <vector>

#include <sys/stat.h>

#include <ISOBMFF/File.hpp>
#include <ISOBMFF/ILOC.hpp>
#include <ISOBMFF/META.hpp>

namespace Tool
{
    namespace
    {
        // Of data stored in the file itself (construction method 0); idat and item references
        // are checked by the library as they are read.
        std::optional<std::uint64_t> EndPastFile(const ISOBMFF::ILOC::Item& location, std::uint64_t fileSize)
        {
            if (location.GetConstructionMethod() != 0 || location.GetDataReferenceIndex() != 0)
                return std::nullopt;
            const std::uint64_t base = location.GetBaseOffset();
            const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
            for (const auto& extent : location.GetExtents())
            {
                const std::uint64_t offset = extent->GetOffset(), length = extent->GetLength();
                // Each subtraction is kept from wrapping by the test before it, so the sum below
                // cannot overflow. An extent too large for 64 bits is reported as ending at the
                // maximum.
                if (offset > most - base || length > most - base - offset)
                    return most;
                const std::uint64_t end = base + offset + length;
                // Ending exactly at the file's end is allowed: with 1000 bytes, base 100 and
                // offset 400, length 500 passes and 501 returns 1001.
                if (end > fileSize)
                    return end;
            }
            return std::nullopt;
        }

        std::shared_ptr<ISOBMFF::ILOC> FindLocations(const HEIC::File& file)
        {
            const auto meta = std::dynamic_pointer_cast<ISOBMFF::META>(file.GetISOFile()->GetBox("meta"));
            return meta ? std::dynamic_pointer_cast<ISOBMFF::ILOC>(meta->GetBox("iloc")) : nullptr;
        }
    }

    std::optional<ItemOutsideFile> FindItemOutsideFile(const HEIC::File& file, unsigned int itemID, std::uint64_t fileSize)
    {
        const auto locations = FindLocations(file);
        if (!locations)
            return std::nullopt;
        // The image, then what it is made of, each once; a grid's tiles are images themselves.
        std::vector<unsigned int> pending{itemID};
        std::set<unsigned int> seen;
        // Goes by index because the body appends to `pending`, which can invalidate iterators.
        for (std::size_t at = 0; at < pending.size(); ++at)
        {
            const unsigned int id = pending[at];
            // Parts can be shared or refer back to one another; skipping repeats makes the walk
            // end.
            if (!seen.insert(id).second)
                continue;
            if (const auto location = locations->GetItem(id))
                if (const auto end = EndPastFile(*location, fileSize))
                    return ItemOutsideFile{id, *end, fileSize};
            for (const unsigned int part : file.GetReferencedItemIDs(id, "dimg"))
                pending.push_back(part);
            if (const unsigned int alpha = file.GetItemAlphaID(id))
                pending.push_back(alpha);
        }
        return std::nullopt;
    }

    std::optional<ItemOutsideFile> FindItemOutsideFile(const std::string& path)
    {
        struct stat status{};
        if (::stat(path.c_str(), &status) != 0)
            return std::nullopt;
        try
        {
            const HEIC::File file(path);
            return FindItemOutsideFile(file, file.GetPrimaryItemID(), static_cast<std::uint64_t>(status.st_size));
        }
        catch (const std::exception&)
        {
            return std::nullopt;
        }
    }
}
