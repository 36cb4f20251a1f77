#ifndef ISOBMFF_IPCO_HPP
#define ISOBMFF_IPCO_HPP

#include "ISOBMFF/ContainerBox.hpp"
#include "ISOBMFF/IPMA.hpp"

namespace ISOBMFF
{
    // Item property container: its children are the properties, numbered from 1 in file order.
    class BOXMOOR_EXPORT IPCO : public ContainerBox
    {
    public:
        ~IPCO() override;
        // The property boxes that the entry associates, in the entry's order; indices that
        // name no property (0, or past the last child) are left out. Null entry: empty.
        std::vector<std::shared_ptr<Box>> GetProperties(const std::shared_ptr<IPMA::Entry>& entry) const;
    };
}

#endif
