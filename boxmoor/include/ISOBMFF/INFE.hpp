#ifndef ISOBMFF_INFE_HPP
#define ISOBMFF_INFE_HPP

#include "ISOBMFF/FullBox.hpp"

namespace ISOBMFF
{
    // Item information entry. Versions 0 and 1 have a 16-bit item ID and no item type;
    // version 2 has a 16-bit and version 3 a 32-bit item ID, both with an item type. An infe
    // of a later version stays a generic Box, and so is no entry of its iinf.
    class BOXMOOR_EXPORT INFE : public FullBox
    {
    public:
        ~INFE() override;
        std::uint32_t GetItemID() const;
        std::uint16_t GetItemProtectionIndex() const;
        std::string GetItemType() const;      // "hvc1", "grid", "Exif", "mime", ...; empty before version 2
        std::string GetItemName() const;
        std::string GetContentType() const;   // "mime" items and versions 0 and 1
        std::string GetContentEncoding() const;  // "mime" items and versions 0 and 1; may be empty
        std::string GetItemURIType() const;   // "uri " items
        bool IsHidden() const;                // flag 1 of versions 2 and 3

    private:
        friend class BoxReader;

        std::uint32_t itemID = 0;
        std::uint16_t itemProtectionIndex = 0;
        std::string itemType;
        std::string itemName;
        std::string contentType;
        std::string contentEncoding;
        std::string itemURIType;
    };
}

#endif
