// The video signal description of an HEVC sequence parameter set: the colour code points that
// its VUI gives the stream, read from the unit that an hvcC holds. The SPS is walked field by
// field up to the VUI; every count is bounded by what the codec allows, and a unit that ends
// early, or counts beyond those bounds, gives no description.
#ifndef TESSALUME_CONTAINER_SEQUENCESIGNAL_HPP
#define TESSALUME_CONTAINER_SEQUENCESIGNAL_HPP

#include <cstddef>
#include <cstdint>
#include <optional>

#include "Tessalume/ImageStructure.hpp"

namespace HEIC
{
    namespace Container
    {
        // `unit`: an SPS NAL unit with its two-byte header, emulation prevention bytes as
        // stored. The description with Source::Stream, or none where the unit is no SPS,
        // is damaged, or has no VUI or no colour description (a VUI that gives the range
        // alone gives it with codes 2).
        std::optional<VideoSignal> ReadSequenceSignal(const std::uint8_t* unit, std::size_t size);
    }
}

#endif
