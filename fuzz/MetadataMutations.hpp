// Mutations of a file's metadata items: the Exif item's TIFF structure (byte order mark, IFD
// offsets, entries' tags, types, counts and values, the orientation) and the XMP packet's text
// (the forms in which RDF/XML may state an orientation, and small breaks of the syntax). A
// file without such an item gets one, referring to the primary image.
#ifndef TESSALUME_FUZZ_METADATAMUTATIONS_HPP
#define TESSALUME_FUZZ_METADATAMUTATIONS_HPP

#include <string>

#include "support/HEICWriter.hpp"

#include "MutationRandom.hpp"

namespace MetadataMutations
{
    bool MutateEXIF(TessalumeTest::HEICWriter& writer, MutationRandom& random);
    bool MutateXMP(TessalumeTest::HEICWriter& writer, MutationRandom& random);

    // An XMP packet that states tiff:Orientation (or exif:Orientation) as `value` in one of
    // XMPFormCount valid forms: an attribute, spaces or newlines around '=', another prefix for
    // the namespace, character references, a property element, rdf:value under
    // rdf:parseType="Resource", CDATA, a packet wrapper.
    constexpr unsigned XMPFormCount = 12;
    std::string XMPPacket(unsigned form, const std::string& value);
    extern const char* const XMPContentType;  // "application/rdf+xml"
}

#endif
