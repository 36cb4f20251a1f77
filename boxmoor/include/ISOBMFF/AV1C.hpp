#ifndef ISOBMFF_AV1C_HPP
#define ISOBMFF_AV1C_HPP

#include <vector>

#include "ISOBMFF/Box.hpp"

namespace ISOBMFF
{
    // AV1 codec configuration record: the stream's profile, level, sample format, and the
    // configuration OBUs (a sequence header, metadata) that go before the item's own. Only
    // marker 1 with version 1 has a known layout; another one, or a record cut short, stays a
    // generic Box.
    class BOXMOOR_EXPORT AV1C : public Box
    {
    public:
        ~AV1C() override;
        std::uint8_t GetSeqProfile() const;   // 3 bits
        std::uint8_t GetSeqLevelIdx0() const; // 5 bits
        bool GetSeqTier0() const;
        bool GetHighBitDepth() const;
        bool GetTwelveBit() const;
        bool GetMonochrome() const;
        bool GetChromaSubsamplingX() const;
        bool GetChromaSubsamplingY() const;
        std::uint8_t GetChromaSamplePosition() const;  // 2 bits
        bool GetInitialPresentationDelayPresent() const;
        std::uint8_t GetInitialPresentationDelayMinusOne() const;  // 4 bits
        // The OBUs as stored, each with its header and size field.
        const std::vector<std::uint8_t>& GetConfigOBUs() const;

        // 8, 10 or 12, from the two depth flags.
        unsigned GetBitDepth() const;
        // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4 (as HEVC numbers them), from the flags.
        unsigned GetChromaFormat() const;

    private:
        friend class BoxReader;

        std::uint8_t seqProfile = 0;
        std::uint8_t seqLevelIdx0 = 0;
        bool seqTier0 = false;
        bool highBitDepth = false;
        bool twelveBit = false;
        bool monochrome = false;
        bool chromaSubsamplingX = false;
        bool chromaSubsamplingY = false;
        std::uint8_t chromaSamplePosition = 0;
        bool initialPresentationDelayPresent = false;
        std::uint8_t initialPresentationDelayMinusOne = 0;
        std::vector<std::uint8_t> configOBUs;
    };
}

#endif
