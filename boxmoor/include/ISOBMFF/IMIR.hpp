#ifndef ISOBMFF_IMIR_HPP
#define ISOBMFF_IMIR_HPP

#include "ISOBMFF/Box.hpp"

namespace ISOBMFF
{
    // Image mirroring property: one bit, the axis. Axis 0 exchanges top and bottom (a mirror
    // about the horizontal axis), axis 1 exchanges left and right.
    class BOXMOOR_EXPORT IMIR : public Box
    {
    public:
        ~IMIR() override;
        std::uint8_t GetAxis() const;  // 0 or 1

    private:
        friend class BoxReader;

        std::uint8_t axis = 0;
    };
}

#endif
