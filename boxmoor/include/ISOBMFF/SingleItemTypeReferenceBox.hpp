#ifndef ISOBMFF_SINGLEITEMTYPEREFERENCEBOX_HPP
#define ISOBMFF_SINGLEITEMTYPEREFERENCEBOX_HPP

#include <vector>

#include "ISOBMFF/Box.hpp"

namespace ISOBMFF
{
    // One reference of iref: from one item to a list of items. Its IDs are 16-bit under an
    // iref of version 0, 32-bit under version 1.
    class BOXMOOR_EXPORT SingleItemTypeReferenceBox : public Box
    {
    public:
        ~SingleItemTypeReferenceBox() override;
        // GetName() is the reference type ("dimg", "thmb", "cdsc", "auxl", ...).
        std::uint32_t GetFromItemID() const;
        std::vector<std::uint32_t> GetToItemIDs() const;  // in stored order

    private:
        friend class BoxReader;

        std::uint32_t fromItemID = 0;
        std::vector<std::uint32_t> toItemIDs;
    };
}

#endif
