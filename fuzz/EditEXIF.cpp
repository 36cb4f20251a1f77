// Fuzz target: the EXIF editor on fuzzed blocks ("Exif\0\0" and a TIFF structure, or anything
// else), with no size limit, one JPEG segment's and one that forces a rebuild. Whatever comes
// back must fit the limit, and a block that was edited or rebuilt must come back from a second
// edit unchanged: its orientation reads 1 and its structure is whole. The same bytes as an XMP
// packet: an edited packet is no longer than before (as long, with a trailer to pad before),
// reads as XML again and leaves nothing for a second edit; one left out comes back empty with
// a warning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "encoding/tiff/LibTIFFEncoder.hpp"
#include "encoding/tiff/TIFFEXIF.hpp"
#include "metadata/EXIFEditor.hpp"
#include "metadata/XMPEditor.hpp"
#include "metadata/XMPScan.hpp"

namespace
{
    void Require(bool condition)
    {
        if (!condition)
            std::abort();
    }

    void Check(const std::vector<std::uint8_t>& block, std::size_t limit)
    {
        using HEIC::EXIF::Outcome;
        const HEIC::EXIF::EditResult result = HEIC::EXIF::MakeUpright(block, limit);
        Require(result.block.size() <= limit);
        if (!block.empty())
            Require((result.outcome == Outcome::LeftOut) == result.block.empty());
        Require(result.warning.empty() == (result.outcome != Outcome::LeftOut && result.outcome != Outcome::TrimmedThumbnail &&
                                           result.outcome != Outcome::TrimmedMakerNote));
        if (result.outcome == Outcome::Edited || result.outcome == Outcome::TrimmedThumbnail || result.outcome == Outcome::TrimmedMakerNote)
        {
            const HEIC::EXIF::EditResult again = HEIC::EXIF::MakeUpright(result.block, limit);
            Require(again.outcome == Outcome::Unchanged);
            Require(again.block == result.block);
        }
        // The eXIf form is the block less its identifier, or nothing.
        const std::vector<std::uint8_t> tiff = HEIC::EXIF::TIFFPart(result.block);
        Require(tiff.empty() || tiff.size() + 6 == result.block.size() || tiff.size() == result.block.size());
    }

    // The block as a TIFF file places it: its directories inside it and past the header, and
    // a file written around it whatever it holds.
    void CheckTIFFPlacement(const std::vector<std::uint8_t>& block)
    {
        for (const bool bigTIFF : {false, true})
        {
            const HEIC::TIFFEXIF placed = HEIC::TIFFEXIF::Place(block, bigTIFF);
            for (const std::uint64_t directory : {placed.exifDirectory, placed.gpsDirectory})
                Require(directory == 0 || (!bigTIFF && directory >= 8 && directory < placed.prefix.size()));
            Require(placed.prefix.empty() == (placed.exifDirectory == 0 && placed.gpsDirectory == 0));
        }
        HEIC::MetadataBlocks metadata;
        metadata.exifData = block;
        const std::uint8_t pixels[2 * 2 * 3] = {};
        HEIC::EncoderInput input;
        input.image = HEIC::ImageView::Interleaved(HEIC::ImageLayout::Interleaved(HEIC::ColourModel::RGB), HEIC::ImageSize{2, 2}, pixels);
        std::vector<std::uint8_t> file;
        HEIC::LibTIFFEncoder(HEIC::TIFFFormat::Settings(), metadata).Encode(input, file);
        // A block without a TIFF structure is left out of the file, so only a written file is asked for.
        Require(!file.empty());
    }

    void CheckXMP(const std::vector<std::uint8_t>& packet)
    {
        using HEIC::XMP::Outcome;
        const HEIC::XMP::EditResult result = HEIC::XMP::MakeUpright(packet);
        Require((result.outcome == Outcome::LeftOut) == !result.warning.empty());
        if (result.outcome == Outcome::LeftOut)
            Require(result.packet.empty());
        if (result.outcome == Outcome::Unchanged)
            Require(result.packet == packet);
        if (result.outcome != Outcome::Edited)
            return;
        Require(result.packet.size() <= packet.size());
        if (HEIC::XMP::ScanPacket(packet.data(), packet.size()).trailer)
            Require(result.packet.size() == packet.size());
        const HEIC::XMP::EditResult again = HEIC::XMP::MakeUpright(result.packet);
        Require(again.outcome == Outcome::Unchanged);
        Require(again.packet == result.packet);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> block(data, data + size);
    Check(block, std::numeric_limits<std::size_t>::max());
    Check(block, 65533);
    // Small inputs are rebuilt too: a limit just below their size.
    if (size > 16)
        Check(block, size - 1 - size / 8);

    CheckXMP(block);
    CheckTIFFPlacement(block);
    return 0;
}
