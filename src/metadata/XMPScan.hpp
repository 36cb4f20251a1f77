// Where an XMP packet stores its orientation: every tiff:Orientation and exif:Orientation value,
// in whatever valid form RDF/XML allows (attribute or element, any prefix bound to the
// namespace, character references, an rdf:value under rdf:parseType="Resource" or a nested
// rdf:Description), with the byte range that holds each in the packet. The packet is read by an
// XML parser (expat), so a packet that is not well-formed is told apart from one without an
// orientation.
#ifndef TESSALUME_METADATA_XMPSCAN_HPP
#define TESSALUME_METADATA_XMPSCAN_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace HEIC
{
    namespace XMP
    {
        constexpr char TIFFNamespace[] = "http://ns.adobe.com/tiff/1.0/";
        constexpr char EXIFNamespace[] = "http://ns.adobe.com/exif/1.0/";

        struct OrientationValue
        {
            std::string text;        // as the parser read it: references resolved
            bool located = false;    // whether [begin, end) holds it, ready to be replaced
            std::size_t begin = 0;
            std::size_t end = 0;
        };

        struct PacketScan
        {
            bool wellFormed = false;
            std::string error;  // why not, for a log line
            std::vector<OrientationValue> orientations;  // in document order
            // Where the closing <?xpacket end=...?> begins, when it follows the root element:
            // the padding before it may grow.
            std::optional<std::size_t> trailer;
        };

        // One attribute of a start tag as its bytes spell it: [nameBegin, end) holds it whole,
        // [valueBegin, valueEnd) its value between the quotes.
        struct RawAttribute
        {
            std::string name;
            std::size_t nameBegin = 0;
            std::size_t valueBegin = 0;
            std::size_t valueEnd = 0;
            std::size_t end = 0;
        };

        // The attributes of the start tag at [begin, end) of `bytes`, less the namespace
        // declarations (which expat does not report), in their order. For a tag that the
        // parser has accepted; nothing when the bytes still do not read as one.
        std::optional<std::vector<RawAttribute>> ReadStartTag(const std::uint8_t* bytes, std::size_t begin, std::size_t end);

        // The packet is read as UTF-8, as XMP in JPEG and PNG is. A document type declaration
        // (which XMP forbids, and which could define entities) counts as not well-formed.
        PacketScan ScanPacket(const std::uint8_t* packet, std::size_t size);

        // The number a value states (XML whitespace around it, an optional plus sign, decimal
        // digits); nothing for any other text.
        std::optional<unsigned int> OrientationNumber(const std::string& text);
    }
}

#endif
