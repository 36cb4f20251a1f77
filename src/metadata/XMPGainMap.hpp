// What an XMP packet says about an HDR gain map: the properties a maker's map states (its
// headroom, the hdrgm values), and the edits an output needs: a packet carried with an SDR
// picture announces no map (no hdrgm properties, no GContainer directory), and the primary
// image of an Ultra HDR file announces its map in a directory of its own.
#ifndef TESSALUME_METADATA_XMPGAINMAP_HPP
#define TESSALUME_METADATA_XMPGAINMAP_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace HEIC
{
    namespace XMP
    {
        constexpr char HDRGainMapNamespace[] = "http://ns.adobe.com/hdr-gain-map/1.0/";
        constexpr char ContainerNamespace[] = "http://ns.google.com/photos/1.0/container/";
        constexpr char ContainerItemNamespace[] = "http://ns.google.com/photos/1.0/container/item/";
        constexpr char AppleGainMapNamespace[] = "http://ns.apple.com/HDRGainMap/1.0/";

        // The value of the first property of that name, as an attribute or an element of
        // text alone; nothing when there is none, or the packet is not well-formed.
        std::optional<std::string> FindProperty(const std::vector<std::uint8_t>& packet, const char* space, const char* local);

        // The packet without its hdrgm properties and GContainer elements; the rest byte for
        // byte. A packet that is not well-formed comes back as it is.
        std::vector<std::uint8_t> WithoutGainMapProperties(std::vector<std::uint8_t> packet);

        // `description` (an rdf:Description element) added as the first child of the packet's
        // rdf:RDF element; nothing when the packet is not well-formed or has no such element
        // with room for a child.
        std::optional<std::vector<std::uint8_t>> WithDescription(const std::vector<std::uint8_t>& packet, const std::string& description);

        // A whole packet around one rdf:Description element.
        std::vector<std::uint8_t> PacketOf(const std::string& description);

        // The primary image's description of an Ultra HDR file: hdrgm:Version and the directory
        // of the primary and of its gain map, a JPEG of `mapLength` bytes.
        std::string PrimaryGainMapDescription(std::uint64_t mapLength);
    }
}

#endif
