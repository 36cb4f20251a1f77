/*
 * Feeds hand-built EXIF items to MakeEXIFBlock and compares the resulting bytes whole. Small
 * helpers join an offset field, an identifier and a TIFF header into an item. Where the offset
 * leads to a header, the block is the identifier and everything from the header on; otherwise the
 * item just loses its first four bytes, and an item shorter than that is kept as it is.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/EXIFData.hpp"

using HEIC::MakeEXIFBlock;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }
    Bytes operator+(Bytes a, const Bytes& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // The field is big-endian whatever the byte order of the TIFF data: 10 becomes 0, 0, 0, 10.
    Bytes Offset(std::uint32_t value) { return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)}; }

    // The explicit length keeps the zero bytes, at which a string made from the bare literal would
    // end.
    const Bytes identifier = B(std::string("Exif\0\0", 6));
    const Bytes tiffLittle = B(std::string("II*\0\x08\0\0\0", 8)) + Bytes{1, 2, 3};
    const Bytes tiffBig = B(std::string("MM\0*\0\0\0\x08", 8)) + Bytes{4, 5};

    struct Case
    {
        const char* what;
        Bytes item;
        Bytes block;
    };
}

TEST(EXIFBlock, FindsTheTIFFHeaderAtTheStoredOffset)
{
    // Offsets count from the byte after the field: in the APP1 row four bytes of marker and length
    // and six of identifier make 10.
    const Case cases[] = {
        // The common layout: exactly the item less its offset field.
        {"offset 6, little-endian", Offset(6) + identifier + tiffLittle, identifier + tiffLittle},
        {"offset 6, big-endian", Offset(6) + identifier + tiffBig, identifier + tiffBig},
        // An APP1 marker and length before "Exif": the identifier is rebuilt before the header.
        {"APP1 marker first", Offset(10) + Bytes{0xFF, 0xE1, 0x00, 0x20} + identifier + tiffBig, identifier + tiffBig},
        {"offset 0", Offset(0) + tiffLittle, identifier + tiffLittle},
        {"header is the last four bytes", Offset(2) + Bytes{9, 9} + B(std::string("MM\0*", 4)), identifier + B(std::string("MM\0*", 4))},
        // Nothing recognisable at the offset: the item less its first four bytes.
        {"offset past the end", Offset(1000) + identifier + tiffLittle, identifier + tiffLittle},
        {"offset at the very end", Offset(12) + Bytes(12, 0), Bytes(12, 0)},
        {"huge offset", Offset(0xFFFFFFFF) + identifier + tiffBig, identifier + tiffBig},
        {"no TIFF header at the offset", Offset(6) + identifier + B("XXXX"), identifier + B("XXXX")},
        {"header cut short", Offset(6) + identifier + B("MM"), identifier + B("MM")},
        {"four bytes only", Offset(6), Bytes{}},
        {"three bytes are passed whole", Bytes{0, 0, 6}, Bytes{0, 0, 6}},
        {"nothing", Bytes{}, Bytes{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeEXIFBlock(c.item), c.block) << c.what;
}
