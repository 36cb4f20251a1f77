// Accessors of the AV1 configuration, operating point, layer selector and layer size properties.
#include "ISOBMFF/A1LX.hpp"
#include "ISOBMFF/A1OP.hpp"
#include "ISOBMFF/AV1C.hpp"
#include "ISOBMFF/LSEL.hpp"

namespace ISOBMFF
{
    AV1C::~AV1C() = default;
    std::uint8_t AV1C::GetSeqProfile() const { return seqProfile; }
    std::uint8_t AV1C::GetSeqLevelIdx0() const { return seqLevelIdx0; }
    bool AV1C::GetSeqTier0() const { return seqTier0; }
    bool AV1C::GetHighBitDepth() const { return highBitDepth; }
    bool AV1C::GetTwelveBit() const { return twelveBit; }
    bool AV1C::GetMonochrome() const { return monochrome; }
    bool AV1C::GetChromaSubsamplingX() const { return chromaSubsamplingX; }
    bool AV1C::GetChromaSubsamplingY() const { return chromaSubsamplingY; }
    std::uint8_t AV1C::GetChromaSamplePosition() const { return chromaSamplePosition; }
    bool AV1C::GetInitialPresentationDelayPresent() const { return initialPresentationDelayPresent; }
    // Gives the field as stored, one less than the delay itself: a stored 3 stands for 4. It means
    // something only while GetInitialPresentationDelayPresent() is true.
    std::uint8_t AV1C::GetInitialPresentationDelayMinusOne() const { return initialPresentationDelayMinusOne; }
    // The reference points into this box, so it must not outlive it.
    const std::vector<std::uint8_t>& AV1C::GetConfigOBUs() const { return configOBUs; }

    // twelveBit counts only together with highBitDepth: both set give 12, highBitDepth alone 10,
    // and twelveBit alone still gives 8.
    unsigned AV1C::GetBitDepth() const { return highBitDepth ? (twelveBit ? 12u : 10u) : 8u; }

    unsigned AV1C::GetChromaFormat() const
    {
        // Tested first because AV1 sets both subsampling flags for monochrome, which would
        // otherwise come out as 1 (4:2:0).
        if (monochrome)
            return 0;
        // Horizontal and vertical subsampling give 1 (4:2:0), horizontal alone gives 2 (4:2:2).
        if (chromaSubsamplingX)
            return chromaSubsamplingY ? 1 : 2;
        return 3;  // AV1 has no vertical-only subsampling: without horizontal, none
    }

    A1OP::~A1OP() = default;
    std::uint8_t A1OP::GetOperatingPoint() const { return operatingPoint; }

    LSEL::~LSEL() = default;
    std::uint16_t LSEL::GetLayerID() const { return layerID; }

    A1LX::~A1LX() = default;
    bool A1LX::GetLargeSize() const { return largeSize; }
    std::array<std::uint32_t, 3> A1LX::GetLayerSizes() const { return layerSizes; }
}
