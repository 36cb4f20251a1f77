// Every bound that the parser applies to a file, in one place. Each is far above what real
// photos hold (a 200-megapixel phone photo: about 800 items, one extent each, a few dozen
// properties, a meta box of some hundred kilobytes) and low enough that a hostile file cannot
// make the parser allocate or work out of proportion to its size. Besides these bounds, every
// count is checked against the bytes left in its box before anything is allocated for it.
#ifndef ISOBMFF_LIMITS_HPP
#define ISOBMFF_LIMITS_HPP

#include <cstddef>
#include <cstdint>

namespace ISOBMFF
{
    namespace Limits
    {
        // Boxes nested inside one another, the top level counting as depth 1. The deepest
        // interpreted path is moov > trak > mdia > minf > stbl > stsd > hvc1 > hvcC (depth 8).
        constexpr std::size_t MaxBoxDepth = 8;

        // Direct children of one box (or of the file): top-level boxes, meta children, iref
        // references, ipco properties. Bounded by bytes too (8 bytes at least per box).
        constexpr std::size_t MaxChildBoxes = 65536;

        // Boxes of one file that the parser reads into objects (every box but those inside
        // uninterpreted ones). A 200-megapixel photo has about 2000.
        constexpr std::size_t MaxBoxes = 262144;

        // Entries of iinf, items of iloc and entries of ipma, each in one box and each in all
        // boxes of that kind together. 16-bit counts of the older box versions reach 65535.
        constexpr std::size_t MaxItems = 65536;

        // Extents of one iloc item, and of all iloc items together. Extents whose fields are
        // 0 bytes wide take no room in the box, so only these bounds hold them.
        constexpr std::size_t MaxExtentsPerItem = 1024;
        constexpr std::size_t MaxExtentsTotal = 262144;

        // Property associations of all ipma entries together (one entry holds at most 255).
        constexpr std::size_t MaxAssociationsTotal = 1048576;

        // Item IDs of one reference (the count field is 16-bit) and of all references of iref.
        constexpr std::size_t MaxReferencesPerBox = 65535;
        constexpr std::size_t MaxReferencesTotal = 1048576;

        // NAL units of all arrays of one hvcC together (real ones hold three: VPS, SPS, PPS),
        // and of all hvcC boxes together.
        constexpr std::size_t MaxNALUnitsPerConfiguration = 4096;
        constexpr std::size_t MaxNALUnitsTotal = 65536;

        // The meta box is read into memory whole; a larger one is rejected. Phone photos
        // have meta boxes of tens to hundreds of kilobytes, idat and ICC profiles included.
        constexpr std::uint64_t MaxMetaBoxSize = 64ull * 1024 * 1024;

        // The movie box is read into memory whole too (its sample tables take 4 to 12 bytes a
        // sample); a larger one, or one that cannot be read, leaves the file without tracks.
        constexpr std::uint64_t MaxMovieBoxSize = 64ull * 1024 * 1024;

        // Entries of one sample table (stts, ctts, stss, stsc, stsz, stco, elst): far above the
        // hours of video at 60 frames a second that a movie box of MaxMovieBoxSize could index.
        constexpr std::size_t MaxTableEntries = 16u * 1024 * 1024;

        // Without Parser::Options::SkipMediaData, a top-level box that the parser does not
        // interpret keeps its payload when its body is at most this large; larger ones, and
        // mdat always, are skipped and give an empty payload.
        constexpr std::uint64_t MaxRetainedPayloadSize = 1024 * 1024;
    }
}

#endif
