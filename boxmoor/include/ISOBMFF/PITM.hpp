#ifndef ISOBMFF_PITM_HPP
#define ISOBMFF_PITM_HPP

#include "ISOBMFF/FullBox.hpp"

namespace ISOBMFF
{
    // Primary item box: a 16-bit item ID in version 0, 32-bit in version 1.
    class BOXMOOR_EXPORT PITM : public FullBox
    {
    public:
        ~PITM() override;
        std::uint32_t GetItemID() const;

    private:
        friend class BoxReader;

        std::uint32_t itemID = 0;
    };
}

#endif
