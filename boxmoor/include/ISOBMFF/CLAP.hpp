#ifndef ISOBMFF_CLAP_HPP
#define ISOBMFF_CLAP_HPP

#include "ISOBMFF/Box.hpp"

namespace ISOBMFF
{
    // Clean aperture property: the part of the image to show, as fractions. The aperture is
    // width x height, and its centre lies horizontalOffset and verticalOffset away from the
    // image's centre ((w - 1) / 2, (h - 1) / 2). A clap with a zero denominator stays a
    // generic Box: there is no aperture to take from it.
    class BOXMOOR_EXPORT CLAP : public Box
    {
    public:
        ~CLAP() override;
        std::uint32_t GetWidthN() const;
        std::uint32_t GetWidthD() const;   // never 0
        std::uint32_t GetHeightN() const;
        std::uint32_t GetHeightD() const;  // never 0
        std::int32_t GetHorizontalOffsetN() const;  // signed, as HEIF reads it
        std::uint32_t GetHorizontalOffsetD() const; // never 0
        std::int32_t GetVerticalOffsetN() const;
        std::uint32_t GetVerticalOffsetD() const;   // never 0

    private:
        friend class BoxReader;

        std::uint32_t widthN = 0;
        std::uint32_t widthD = 1;
        std::uint32_t heightN = 0;
        std::uint32_t heightD = 1;
        std::int32_t horizontalOffsetN = 0;
        std::uint32_t horizontalOffsetD = 1;
        std::int32_t verticalOffsetN = 0;
        std::uint32_t verticalOffsetD = 1;
    };
}

#endif
