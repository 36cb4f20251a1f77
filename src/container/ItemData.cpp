// An item's bytes, from the file (construction method 0) or from the idat box (method 1).
// Every extent is checked against the bytes really there before anything is allocated for
// it, so a declared size can never make us allocate more than the file holds.
#include <limits>
#include <stdexcept>

#include "Tessalume/Limits.hpp"
#include "container/FileState.hpp"
#include "container/ItemLocation.hpp"
#include "foundation/Failure.hpp"

namespace HEIC
{
    namespace
    {
        struct ExtentRange
        {
            std::uint64_t start = 0;
            std::uint64_t length = 0;
        };

        // The extents as absolute ranges within `available` bytes, and their total length.
        // Throws `pastEndMessage` for an extent that does not lie wholly inside, and
        // `overlapMessage` when the extents together take more bytes than there are: only
        // extents that overlap can, and a hostile file could make a small file's item as
        // large as its extent count times the file.
        std::vector<ExtentRange> CheckedRanges(const ISOBMFF::ILOC::Item& location, std::uint64_t available,
                                               const char* pastEndMessage, const char* overlapMessage,
                                               std::uint64_t limit, std::uint64_t& total)
        {
            const std::uint64_t base = location.GetBaseOffset();
            std::vector<ExtentRange> ranges;
            total = 0;
            for (const auto& extent : location.GetExtents())
            {
                const std::uint64_t offset = extent->GetOffset(), length = extent->GetLength();
                if (offset > std::numeric_limits<std::uint64_t>::max() - base)
                    throw Error(ErrorCode::CorruptData, pastEndMessage);
                const std::uint64_t start = base + offset;
                if (start > available || length > available - start)
                    throw Error(ErrorCode::CorruptData, pastEndMessage);
                if (length > limit - total)
                    throw Error(ErrorCode::LimitExceeded, "Item data is larger than the library accepts");
                total += length;
                ranges.push_back(ExtentRange{start, length});
            }
            if (total > available)
                throw Error(ErrorCode::CorruptData, overlapMessage);
            return ranges;
        }

        void ReadFromFile(const ISOBMFF::ByteSource& source, std::uint64_t fileSize,
                          const ISOBMFF::ILOC::Item& location, std::uint64_t limit, std::vector<std::uint8_t>& out)
        {
            std::uint64_t total = 0;
            const std::vector<ExtentRange> ranges =
                CheckedRanges(location, fileSize, "Item data extent reaches past the end of the file",
                              "Item data extents add up to more than the file holds", limit, total);
            out.resize(static_cast<std::size_t>(total));
            std::size_t filled = 0;
            for (const ExtentRange& range : ranges)
            {
                if (range.length == 0)
                    continue;
                // One positioned read per extent, straight into place.
                try
                {
                    source.ReadAt(range.start, out.data() + filled, static_cast<std::size_t>(range.length));
                }
                catch (const std::runtime_error& cause)
                {
                    // The file shrank since it was opened, or the system failed the read.
                    out.clear();
                    Failure::RethrowAs(Failure::ReadingCode(cause), "Cannot read item data from the file");
                }
                filled += static_cast<std::size_t>(range.length);
            }
        }

        void ReadFromIDAT(const ISOBMFF::Box& idat, const ISOBMFF::ILOC::Item& location, std::uint64_t limit, std::vector<std::uint8_t>& out)
        {
            const std::vector<std::uint8_t> body = idat.GetPayload();
            std::uint64_t total = 0;
            const std::vector<ExtentRange> ranges =
                CheckedRanges(location, body.size(), "Item data extent reaches past the end of the META.IDAT box",
                              "Item data extents add up to more than the META.IDAT box holds", limit, total);
            out.reserve(static_cast<std::size_t>(total));
            for (const ExtentRange& range : ranges)
            {
                const auto first = body.begin() + static_cast<std::ptrdiff_t>(range.start);
                out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(range.length));
            }
        }
    }

    void File::GetItemData(unsigned int itemID, std::vector<std::uint8_t>& out) const
    {
        out.clear();
        const auto location = Container::FindLocation(*impl->iloc, itemID);
        if (!location)
            return;

        switch (location->GetConstructionMethod())
        {
        case 0:
            ReadFromFile(*impl->source, impl->fileSize, *location, impl->options.limits.maxItemDataSize, out);
            break;
        case 1:
            if (!impl->idat)
                throw Error(ErrorCode::CorruptData, "META.IDAT box is missing");
            ReadFromIDAT(*impl->idat, *location, impl->options.limits.maxItemDataSize, out);
            break;
        default:
            break;  // item-relative and later methods carry no bytes here
        }
    }
}
