#ifndef ISOBMFF_A1LX_HPP
#define ISOBMFF_A1LX_HPP

#include <array>

#include "ISOBMFF/Box.hpp"

namespace ISOBMFF
{
    // AV1 layered image indexing: the byte sizes of the first three layers of the item's data
    // (the last layer takes the rest; 0 where a layer is absent). Read from 16- or 32-bit
    // fields as its flag says; a box cut short stays a generic Box.
    class BOXMOOR_EXPORT A1LX : public Box
    {
    public:
        ~A1LX() override;
        bool GetLargeSize() const;
        std::array<std::uint32_t, 3> GetLayerSizes() const;

    private:
        friend class BoxReader;

        bool largeSize = false;
        std::array<std::uint32_t, 3> layerSizes = {};
    };
}

#endif
