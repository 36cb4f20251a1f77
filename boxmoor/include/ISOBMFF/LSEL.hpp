#ifndef ISOBMFF_LSEL_HPP
#define ISOBMFF_LSEL_HPP

#include "ISOBMFF/Box.hpp"

namespace ISOBMFF
{
    // Layer selector: the one layer of a layered image to output, or AllLayers for the
    // reconstruction of every layer (the decoder's highest). A box cut short stays a generic Box.
    class BOXMOOR_EXPORT LSEL : public Box
    {
    public:
        static constexpr std::uint16_t AllLayers = 0xFFFF;

        ~LSEL() override;
        std::uint16_t GetLayerID() const;

    private:
        friend class BoxReader;

        std::uint16_t layerID = AllLayers;
    };
}

#endif
