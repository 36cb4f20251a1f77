// Reads a HEIF file back into the test-side writer's description (HEICWriter), so that a test
// or a fuzzer can change one field of a real file (an ispe, a reference, an extent, the Exif
// item) and build it again with every size and offset consistent. Not part of the library.
//
//     std::optional<TessalumeTest::HEICWriter> writer = TessalumeTest::ReadHEICWriter(bytes);
//     if (writer) { writer->properties[3] = TessalumeTest::ISPEBox(0, 0); bytes = writer->Build(); }
//
// Lenient, as a fuzzer needs it: boxes that overrun their parent are cut at its end, extents
// outside their source are cut to what is there, duplicates after the first pitm, iloc entry
// or ipma are dropped. What it keeps: brands, the order of the top-level boxes and of meta's
// children, box versions and iloc field sizes, items (ID, type, name, content type, hidden,
// protection index, data, mdat or idat, extent split, base offset, construction method, data
// reference index), items located by iloc but not listed in iinf, references, properties
// (whole boxes), associations, the primary item, a large or zero mdat size, hdlr and dinf as
// they were, unknown children of meta and unknown top-level boxes. Items built from other
// items (construction method 2) keep their extents literally. A writer-built file reads back
// into a description that builds the same bytes.
#ifndef TESSALUME_TEST_HEICREADER_HPP
#define TESSALUME_TEST_HEICREADER_HPP

#include <optional>

#include "support/HEICWriter.hpp"

namespace TessalumeTest
{
    // nullopt when the bytes hold no meta box, or an infe of a version other than 2 and 3
    // (which the writer cannot write).
    std::optional<HEICWriter> ReadHEICWriter(const Bytes& file);

    // The fields of the ImageGrid and ImageOverlay records of derived items, for tests and
    // fuzzers that change one of them; Write gives the record back in the fields' sizes
    // (flag 1: 32 bits), keeping bytes after the fields. nullopt for a record too short.
    struct GridFields
    {
        std::uint8_t version = 0;
        std::uint8_t flags = 0;
        unsigned rows = 1;     // rows_minus_one + 1
        unsigned columns = 1;
        std::uint32_t outputWidth = 0;
        std::uint32_t outputHeight = 0;
        Bytes trailing;
    };
    std::optional<GridFields> ReadGridFields(const Bytes& record);
    Bytes WriteGridFields(const GridFields& fields);

    struct OverlayFields
    {
        std::uint8_t version = 0;
        std::uint8_t flags = 0;
        std::array<std::uint16_t, 4> fillRGBA = {0, 0, 0, 0};
        std::uint32_t outputWidth = 0;
        std::uint32_t outputHeight = 0;
        std::vector<OverlayOffset> offsets;  // as many as the record holds whole
        Bytes trailing;
    };
    std::optional<OverlayFields> ReadOverlayFields(const Bytes& record);
    Bytes WriteOverlayFields(const OverlayFields& fields);

    // The four-character type of a whole box, or "" for fewer than 8 bytes.
    std::string BoxType(const Bytes& box);
}

#endif
