// Accessors of the boxes that describe items: brands, meta, item information, locations,
// the primary item and references.
#include "ISOBMFF/FTYP.hpp"
#include "ISOBMFF/IINF.hpp"
#include "ISOBMFF/ILOC.hpp"
#include "ISOBMFF/INFE.hpp"
#include "ISOBMFF/IREF.hpp"
#include "ISOBMFF/META.hpp"
#include "ISOBMFF/PITM.hpp"
#include "ISOBMFF/SingleItemTypeReferenceBox.hpp"
#include "ISOBMFF/THMB.hpp"

namespace ISOBMFF
{
    FTYP::~FTYP() = default;
    std::string FTYP::GetMajorBrand() const { return majorBrand; }
    std::uint32_t FTYP::GetMinorVersion() const { return minorVersion; }
    // In file order, as ReadFTYP appends them; repeated brands are kept, and the list is empty if
    // the box ends after the minor version.
    std::vector<std::string> FTYP::GetCompatibleBrands() const { return compatibleBrands; }

    META::~META() = default;
    // The vector is a copy but the boxes are shared: adding to the result leaves this box as it
    // was.
    std::vector<std::shared_ptr<Box>> META::GetChildBoxes() const { return children; }

    INFE::~INFE() = default;
    std::uint32_t INFE::GetItemID() const { return itemID; }
    std::uint16_t INFE::GetItemProtectionIndex() const { return itemProtectionIndex; }
    std::string INFE::GetItemType() const { return itemType; }
    std::string INFE::GetItemName() const { return itemName; }
    std::string INFE::GetContentType() const { return contentType; }
    std::string INFE::GetContentEncoding() const { return contentEncoding; }
    std::string INFE::GetItemURIType() const { return itemURIType; }
    // Bit 0 of the flags counts only from version 2 on: flags of 1 in a version 1 entry do not
    // hide the item.
    bool INFE::IsHidden() const { return GetVersion() >= 2 && (GetFlags() & 1) != 0; }

    IINF::~IINF() = default;
    std::vector<std::shared_ptr<INFE>> IINF::GetEntries() const { return entries; }

    // Looks the ID up in the index that ReadIINF builds beside the entries. If two entries share
    // an ID, the first one wins; an unknown ID gives null.
    std::shared_ptr<INFE> IINF::GetItemInfo(std::uint32_t itemID) const
    {
        const auto found = firstEntry.find(itemID);
        return found == firstEntry.end() ? nullptr : entries[found->second];
    }

    std::uint64_t ILOC::Item::Extent::GetIndex() const { return index; }
    std::uint64_t ILOC::Item::Extent::GetOffset() const { return offset; }
    std::uint64_t ILOC::Item::Extent::GetLength() const { return length; }

    std::uint32_t ILOC::Item::GetItemID() const { return itemID; }
    std::uint8_t ILOC::Item::GetConstructionMethod() const { return constructionMethod; }
    std::uint16_t ILOC::Item::GetDataReferenceIndex() const { return dataReferenceIndex; }
    std::uint64_t ILOC::Item::GetBaseOffset() const { return baseOffset; }
    // A reference into the item, not a copy: it must not outlive the item, so keep the shared
    // pointer from GetItem while using it.
    const std::vector<std::shared_ptr<ILOC::Item::Extent>>& ILOC::Item::GetExtents() const { return extents; }

    ILOC::~ILOC() = default;
    const std::vector<std::shared_ptr<ILOC::Item>>& ILOC::GetItems() const { return items; }

    // Here the last of several items with one ID wins, the opposite of IINF::GetItemInfo. Both
    // duplicates still appear in GetItems. An unknown ID gives null.
    std::shared_ptr<ILOC::Item> ILOC::GetItem(std::uint32_t itemID) const
    {
        const auto found = lastItem.find(itemID);
        return found == lastItem.end() ? nullptr : items[found->second];
    }
    // These four sizes are widths in bytes of the fields in the box, not sizes of item data;
    // ReadILOC accepts 0, 4 and 8.
    std::uint8_t ILOC::GetOffsetSize() const { return offsetSize; }
    std::uint8_t ILOC::GetLengthSize() const { return lengthSize; }
    std::uint8_t ILOC::GetBaseOffsetSize() const { return baseOffsetSize; }
    // 0 for a version 0 box, whatever the low four bits of its size byte hold.
    std::uint8_t ILOC::GetIndexSize() const { return indexSize; }

    PITM::~PITM() = default;
    std::uint32_t PITM::GetItemID() const { return itemID; }

    SingleItemTypeReferenceBox::~SingleItemTypeReferenceBox() = default;
    std::uint32_t SingleItemTypeReferenceBox::GetFromItemID() const { return fromItemID; }
    // In file order with repeats kept, as ReadReference appends them.
    std::vector<std::uint32_t> SingleItemTypeReferenceBox::GetToItemIDs() const { return toItemIDs; }

    THMB::~THMB() = default;

    IREF::~IREF() = default;
    std::vector<std::shared_ptr<Box>> IREF::GetChildBoxes() const { return children; }
}
