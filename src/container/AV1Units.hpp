// The OBUs of an AV1 item (its av1C's configuration OBUs and its data) as far as framing them
// needs: each OBU's header and size checked against the bytes there, and of the sequence
// header the operating points and the largest frame it allows. Nothing is read past the bytes
// given; what does not add up is a HEIC::Error (CorruptData) naming the item.
#ifndef TESSALUME_CONTAINER_AV1UNITS_HPP
#define TESSALUME_CONTAINER_AV1UNITS_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Tessalume/Types.hpp"

namespace HEIC
{
    namespace AV1Units
    {
        // The colour description of the sequence header's colour config.
        struct ColourConfig
        {
            unsigned primaries = 2;  // 2: unspecified, where the header states none
            unsigned transfer = 2;
            unsigned matrix = 2;
            bool fullRange = false;
            bool described = false;  // colour_description_present_flag
        };

        struct SequenceFacts
        {
            unsigned operatingPoints = 1;  // 1 to 32
            std::uint64_t maxFrameWidth = 0;
            std::uint64_t maxFrameHeight = 0;
            // None where the header ends before its colour config: the fields above are all
            // that framing needs, so such a header is not damaged for it.
            std::optional<ColourConfig> colour;
        };

        // Checks that `bytes` are whole OBUs, each with its size field (as stored items hold
        // them), and returns the facts of the first sequence header among them, if any.
        // `item` names the item in the failures.
        std::optional<SequenceFacts> Scan(const std::vector<std::uint8_t>& bytes, ItemID item);
        // The same, its failures naming `name` ("AV1 track 2") in place of an item.
        std::optional<SequenceFacts> Scan(const std::vector<std::uint8_t>& bytes, const std::string& name);
    }
}

#endif
