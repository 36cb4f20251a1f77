#ifndef ISOBMFF_ISPE_HPP
#define ISOBMFF_ISPE_HPP

#include "ISOBMFF/FullBox.hpp"

namespace ISOBMFF
{
    // Image spatial extents property: the image's width and height in pixels. Only version 0
    // has a known layout; an ispe of another version stays a generic Box.
    class BOXMOOR_EXPORT ISPE : public FullBox
    {
    public:
        ~ISPE() override;
        std::uint32_t GetDisplayWidth() const;
        std::uint32_t GetDisplayHeight() const;

    private:
        friend class BoxReader;

        std::uint32_t displayWidth = 0;
        std::uint32_t displayHeight = 0;
    };
}

#endif
