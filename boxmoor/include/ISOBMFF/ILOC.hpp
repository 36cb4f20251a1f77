#ifndef ISOBMFF_ILOC_HPP
#define ISOBMFF_ILOC_HPP

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ISOBMFF/FullBox.hpp"

namespace ISOBMFF
{
    // Item location box, versions 0, 1 and 2. Offset, length, base-offset and index fields are
    // 0, 4 or 8 bytes wide as the box declares; a field of 0 bytes reads as 0. Versions 1 and 2
    // carry the construction method (0 file, 1 idat, 2 item); version 2 has 32-bit item IDs.
    class BOXMOOR_EXPORT ILOC : public FullBox
    {
    public:
        class BOXMOOR_EXPORT Item
        {
        public:
            class BOXMOOR_EXPORT Extent
            {
            public:
                std::uint64_t GetIndex() const;
                std::uint64_t GetOffset() const;
                std::uint64_t GetLength() const;

            private:
                friend class ISOBMFF::BoxReader;

                std::uint64_t index = 0;
                std::uint64_t offset = 0;
                std::uint64_t length = 0;
            };

            std::uint32_t GetItemID() const;
            std::uint8_t GetConstructionMethod() const;
            std::uint16_t GetDataReferenceIndex() const;
            std::uint64_t GetBaseOffset() const;
            // References into the box: valid while the item is held; no copy per call.
            const std::vector<std::shared_ptr<Extent>>& GetExtents() const;

        private:
            friend class ISOBMFF::BoxReader;

            std::uint32_t itemID = 0;
            std::uint8_t constructionMethod = 0;
            std::uint16_t dataReferenceIndex = 0;
            std::uint64_t baseOffset = 0;
            std::vector<std::shared_ptr<Extent>> extents;
        };

        ~ILOC() override;
        // In file order. A reference into the box, valid while it is held: item data reads
        // scan the items once per item, so a copy per call would cost in proportion to items².
        const std::vector<std::shared_ptr<Item>>& GetItems() const;
        // The last item with that ID (the one a reader uses when several carry it), or null.
        std::shared_ptr<Item> GetItem(std::uint32_t itemID) const;
        // Field widths in bytes, as declared by the box.
        std::uint8_t GetOffsetSize() const;
        std::uint8_t GetLengthSize() const;
        std::uint8_t GetBaseOffsetSize() const;
        std::uint8_t GetIndexSize() const;

    private:
        friend class BoxReader;

        std::uint8_t offsetSize = 0;
        std::uint8_t lengthSize = 0;
        std::uint8_t baseOffsetSize = 0;
        std::uint8_t indexSize = 0;
        std::vector<std::shared_ptr<Item>> items;
        // Position in items of the last item of each item ID.
        std::unordered_map<std::uint32_t, std::size_t> lastItem;
    };
}

#endif
