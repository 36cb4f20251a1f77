#ifndef ISOBMFF_THMB_HPP
#define ISOBMFF_THMB_HPP

#include "ISOBMFF/SingleItemTypeReferenceBox.hpp"

namespace ISOBMFF
{
    // A "thmb" reference: from a thumbnail to the images it stands for.
    class BOXMOOR_EXPORT THMB : public SingleItemTypeReferenceBox
    {
    public:
        ~THMB() override;
    };
}

#endif
