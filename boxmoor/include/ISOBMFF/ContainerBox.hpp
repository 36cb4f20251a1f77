#ifndef ISOBMFF_CONTAINERBOX_HPP
#define ISOBMFF_CONTAINERBOX_HPP

#include "ISOBMFF/Container.hpp"

namespace ISOBMFF
{
    // A plain box made of boxes, such as iprp.
    class BOXMOOR_EXPORT ContainerBox : public Box, public Container
    {
    public:
        ~ContainerBox() override;
        std::vector<std::shared_ptr<Box>> GetChildBoxes() const override;

    private:
        friend class BoxReader;

        std::vector<std::shared_ptr<Box>> children;
    };
}

#endif
