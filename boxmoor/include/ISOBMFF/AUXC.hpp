#ifndef ISOBMFF_AUXC_HPP
#define ISOBMFF_AUXC_HPP

#include <string>
#include <vector>

#include "ISOBMFF/FullBox.hpp"

namespace ISOBMFF
{
    // Auxiliary type property of an auxiliary image: a URN naming what the image holds
    // ("urn:mpeg:hevc:2015:auxid:1" or "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha" for
    // alpha, "...:depth" for depth) and subtype bytes whose meaning the URN defines. Only
    // version 0 has a known layout; another version stays a generic Box.
    class BOXMOOR_EXPORT AUXC : public FullBox
    {
    public:
        ~AUXC() override;
        std::string GetAuxType() const;
        std::vector<std::uint8_t> GetAuxSubtype() const;  // the bytes after the URN's NUL
        // Whether the URN is one of the two that name an alpha plane.
        bool IsAlpha() const;

    private:
        friend class BoxReader;

        std::string auxType;
        std::vector<std::uint8_t> auxSubtype;
    };
}

#endif
