// Ultra HDR JPEG: an SDR JPEG as the primary image and its gain map as a second JPEG after it.
// The primary announces the map in its XMP (hdrgm:Version and a GContainer directory with the
// map's length), in an ISO 21496-1 segment that states the versions, and in an MPF index of
// the two images; the map's JPEG carries the metadata in hdrgm XMP and in full in its own ISO
// segment.
#ifndef TESSALUME_HDR_ULTRAHDR_HPP
#define TESSALUME_HDR_ULTRAHDR_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "hdr/GainMap.hpp"
#include "hdr/GainMapMetadata.hpp"

namespace HEIC
{
    namespace HDR
    {
        // The name that begins an ISO 21496-1 APP2 segment, with its zero byte.
        constexpr char ISOSegmentName[] = "urn:iso:std:iso:ts:21496:-1";

        // The map's XMP packet: hdrgm values in log2 units (a Seq of three where multichannel).
        std::vector<std::uint8_t> GainMapXMP(const GainMapMetadata& metadata);

        // The map as a JPEG (grey for one channel) at `quality`, with its XMP and ISO segment.
        // Throws HEIC::Error "JPEG conversion failed" where libjpeg fails.
        std::vector<std::uint8_t> EncodeGainMapJPEG(const GainMapImage& image, const GainMapMetadata& metadata, unsigned int quality);

        // The primary's XMP packet: `carried` (the source's, which announces no map) with the
        // map's directory added, or a packet of the directory alone where nothing is carried;
        // `replaced` tells whether a carried packet had no place for it (not well-formed, no
        // rdf:RDF element with room, or too large with it), so that only the directory is left.
        std::vector<std::uint8_t> PrimaryXMP(const std::vector<std::uint8_t>& carried, std::uint64_t mapLength, std::uint64_t maxPacket, bool& replaced);

        // `jpeg` with the XMP segment that holds `written` holding `packet` instead (none where
        // it is empty). Throws HEIC::Error (Internal) where no segment holds `written`.
        std::vector<std::uint8_t> WithXMPPacket(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& written,
                                                const std::vector<std::uint8_t>& packet);

        // The Ultra HDR file: the primary JPEG with the ISO version segment and the MPF index
        // added after its application segments, then the map's JPEG. Throws HEIC::Error
        // (Internal) for a primary that is not a JPEG file.
        std::vector<std::uint8_t> JoinUltraHDR(const std::vector<std::uint8_t>& primary, const std::vector<std::uint8_t>& map,
                                               const GainMapMetadata& metadata);
    }
}

#endif
