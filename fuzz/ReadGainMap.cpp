// Fuzz target: the gain-map reader's parsers on fuzzed bytes. As a tmap payload: what reads
// comes back from its JPEG form field for field, or it fails as HEIC::Error. As an EXIF block
// (after "Exif\0\0"): the maker note's headroom, when there is one, is at least 1. As an XMP
// packet: taking the map's properties out twice changes nothing the second time, and adding a
// description to a packet leaves it well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Tessalume/Error.hpp"
#include "hdr/GainMapMetadata.hpp"
#include "hdr/MakerHeadroom.hpp"
#include "metadata/XMPGainMap.hpp"
#include "metadata/XMPScan.hpp"

namespace
{
    void Require(bool condition)
    {
        if (!condition)
            std::abort();
    }

    void ReadPayload(const std::uint8_t* data, std::size_t size)
    {
        try
        {
            const HEIC::HDR::GainMapMetadata metadata = HEIC::HDR::ParseToneMapPayload(data, size);
            std::vector<std::uint8_t> again = {0};
            const std::vector<std::uint8_t> written = HEIC::HDR::SerializeMetadata(metadata);
            again.insert(again.end(), written.begin(), written.end());
            const HEIC::HDR::GainMapMetadata reread = HEIC::HDR::ParseToneMapPayload(again.data(), again.size());
            Require(HEIC::HDR::SerializeMetadata(reread) == written);
        }
        catch (const HEIC::Error&)
        {
        }
    }

    void ReadMakerNote(const std::uint8_t* data, std::size_t size)
    {
        std::vector<std::uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
        block.insert(block.end(), data, data + size);
        try
        {
            if (const auto headroom = HEIC::HDR::MakerNoteHeadroom(block))
                Require(*headroom >= 1.0);
        }
        catch (const HEIC::Error&)
        {
        }
    }

    void EditPacket(const std::uint8_t* data, std::size_t size)
    {
        const std::vector<std::uint8_t> packet(data, data + size);
        const std::vector<std::uint8_t> once = HEIC::XMP::WithoutGainMapProperties(packet);
        Require(once.size() <= packet.size());
        Require(HEIC::XMP::WithoutGainMapProperties(once) == once);
        if (const auto joined = HEIC::XMP::WithDescription(once, HEIC::XMP::PrimaryGainMapDescription(size)))
            Require(HEIC::XMP::ScanPacket(joined->data(), joined->size()).wellFormed);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ReadPayload(data, size);
    ReadMakerNote(data, size);
    EditPacket(data, size);
    return 0;
}
