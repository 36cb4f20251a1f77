#ifndef ISOBMFF_IREF_HPP
#define ISOBMFF_IREF_HPP

#include "ISOBMFF/Container.hpp"
#include "ISOBMFF/FullBox.hpp"

namespace ISOBMFF
{
    // Item reference box. Its children are SingleItemTypeReferenceBox objects ("thmb" ones
    // THMB objects), in file order.
    class BOXMOOR_EXPORT IREF : public FullBox, public Container
    {
    public:
        ~IREF() override;
        std::vector<std::shared_ptr<Box>> GetChildBoxes() const override;

    private:
        friend class BoxReader;

        std::vector<std::shared_ptr<Box>> children;
    };
}

#endif
