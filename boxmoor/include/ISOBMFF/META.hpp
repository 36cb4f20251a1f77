#ifndef ISOBMFF_META_HPP
#define ISOBMFF_META_HPP

#include "ISOBMFF/Container.hpp"
#include "ISOBMFF/FullBox.hpp"

namespace ISOBMFF
{
    // The meta box: hdlr, pitm, iinf, iloc, iref, iprp, idat and whatever else it holds.
    // Only a top-level meta is interpreted.
    class BOXMOOR_EXPORT META : public FullBox, public Container
    {
    public:
        ~META() override;
        std::vector<std::shared_ptr<Box>> GetChildBoxes() const override;

    private:
        friend class BoxReader;

        std::vector<std::shared_ptr<Box>> children;
    };
}

#endif
