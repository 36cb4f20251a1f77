// The depth representation of a depth map, read from the SEI message that HEVC streams carry
// it in: the hvcC's SEI arrays first, then the item's own NAL units. Every read is bounded by
// the bytes given; a message that runs short is no representation.
#ifndef TESSALUME_CONTAINER_DEPTHREPRESENTATION_HPP
#define TESSALUME_CONTAINER_DEPTHREPRESENTATION_HPP

#include <cstddef>
#include <cstdint>
#include <optional>

#include "Tessalume/AuxiliaryImage.hpp"
#include "Tessalume/File.hpp"

namespace HEIC
{
    namespace Container
    {
        // One SEI NAL unit (its two-byte header first, emulation prevention bytes still in):
        // the first depth representation message it holds, or none.
        std::optional<DepthRepresentation> ParseDepthRepresentationSEI(const std::uint8_t* data, std::size_t size);

        // NAL units framed by a big-endian length of `lengthSize` bytes (1, 2 or 4), as an
        // item's data holds them: the first depth representation in their SEI units.
        std::optional<DepthRepresentation> FindDepthRepresentation(const std::uint8_t* data, std::size_t size, unsigned lengthSize);

        // The item's, from its hvcC or its data; none where neither holds one or the data
        // cannot be read.
        std::optional<DepthRepresentation> ReadDepthRepresentation(const File& file, unsigned int itemID);

        // Whether the map's codes stand for disparity rather than depth.
        bool IsDisparity(const DepthRepresentation& depth);
    }
}

#endif
