// Accessors of the clean aperture, mirror, pixel information and auxiliary type properties.
#include "ISOBMFF/AUXC.hpp"
#include "ISOBMFF/CLAP.hpp"
#include "ISOBMFF/IMIR.hpp"
#include "ISOBMFF/PIXI.hpp"

namespace ISOBMFF
{
    CLAP::~CLAP() = default;
    // Numerator and denominator stay apart, so no rounding happens here. ReadCLAP fails on a zero
    // denominator, so a CLAP that it returns has four nonzero ones.
    std::uint32_t CLAP::GetWidthN() const { return widthN; }
    std::uint32_t CLAP::GetWidthD() const { return widthD; }
    std::uint32_t CLAP::GetHeightN() const { return heightN; }
    std::uint32_t CLAP::GetHeightD() const { return heightD; }
    // Signed, while its denominator is unsigned: convert both before dividing, or C++ turns -1 /
    // 2u into 2147483647.
    std::int32_t CLAP::GetHorizontalOffsetN() const { return horizontalOffsetN; }
    std::uint32_t CLAP::GetHorizontalOffsetD() const { return horizontalOffsetD; }
    std::int32_t CLAP::GetVerticalOffsetN() const { return verticalOffsetN; }
    std::uint32_t CLAP::GetVerticalOffsetD() const { return verticalOffsetD; }

    IMIR::~IMIR() = default;
    // ReadIMIR masks the byte to its lowest bit, so a parsed box gives 0 or 1.
    std::uint8_t IMIR::GetAxis() const { return axis; }

    PIXI::~PIXI() = default;
    std::vector<std::uint8_t> PIXI::GetBitsPerChannel() const { return bitsPerChannel; }

    AUXC::~AUXC() = default;
    std::string AUXC::GetAuxType() const { return auxType; }
    std::vector<std::uint8_t> AUXC::GetAuxSubtype() const { return auxSubtype; }

    bool AUXC::IsAlpha() const
    {
        // The whole string must match, case included: one URN is specific to HEVC, the other
        // independent of the codec.
        return auxType == "urn:mpeg:hevc:2015:auxid:1" || auxType == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
    }
}
