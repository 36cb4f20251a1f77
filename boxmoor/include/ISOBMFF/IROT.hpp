#ifndef ISOBMFF_IROT_HPP
#define ISOBMFF_IROT_HPP

#include "ISOBMFF/Box.hpp"

namespace ISOBMFF
{
    // Image rotation property.
    class BOXMOOR_EXPORT IROT : public Box
    {
    public:
        ~IROT() override;
        std::uint8_t GetAngle() const;  // quarter turns anticlockwise, 0 to 3

    private:
        friend class BoxReader;

        std::uint8_t angle = 0;
    };
}

#endif
