#ifndef ISOBMFF_PIXI_HPP
#define ISOBMFF_PIXI_HPP

#include <vector>

#include "ISOBMFF/FullBox.hpp"

namespace ISOBMFF
{
    // Pixel information property: the bits per sample of each channel of the reconstructed
    // image (one channel for monochrome, three for colour). Only version 0 has a known layout;
    // a pixi of another version, or cut short, stays a generic Box.
    class BOXMOOR_EXPORT PIXI : public FullBox
    {
    public:
        ~PIXI() override;
        std::vector<std::uint8_t> GetBitsPerChannel() const;  // one entry per channel

    private:
        friend class BoxReader;

        std::vector<std::uint8_t> bitsPerChannel;
    };
}

#endif
