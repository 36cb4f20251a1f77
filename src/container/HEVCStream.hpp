// Length-prefixed HEVC NAL units (as items and track samples store them) framed as an
// Annex B stream, each unit behind a start code, for the decoder.
#ifndef TESSALUME_CONTAINER_HEVCSTREAM_HPP
#define TESSALUME_CONTAINER_HEVCSTREAM_HPP

#include <cstdint>
#include <vector>

#include "container/BoxParser.hpp"

namespace HEIC
{
    namespace Container
    {
        namespace HEVCStream
        {
            // Bytes that the configuration's units take in a stream, start codes included.
            std::uint64_t ConfigurationSize(const ISOBMFF::HVCC& configuration);

            // The configuration's parameter sets, then `data`'s units, framed by length fields
            // of `lengthSize` bytes (1, 2 or 4). A length field cut short, or a unit that runs
            // past the end or is empty, fails with CorruptData "Invalid NAL unit".
            std::vector<unsigned char> Build(const ISOBMFF::HVCC& configuration, const std::vector<std::uint8_t>& data, unsigned lengthSize);

            // `data`'s units alone, appended to `stream` (the first one of an empty stream behind
            // the long start code), with the same failures.
            void AppendUnits(std::vector<unsigned char>& stream, const std::uint8_t* data, std::size_t size, unsigned lengthSize);
        }
    }
}

#endif
