#include "conversion/CarriedMetadata.hpp"

#include <algorithm>
#include <stdexcept>

#include "Tessalume/Limits.hpp"
#include "conversion/EXIFData.hpp"
#include "encoding/png/PNGChunks.hpp"
#include "metadata/EXIFEditor.hpp"
#include "metadata/MetadataItems.hpp"
#include "metadata/XMPEditor.hpp"

namespace HEIC
{
    namespace
    {
        // A chunk holds less than 2^31 bytes; the iTXt's keyword and fields take 22 of them.
        constexpr std::uint64_t PNGBlockLimit = PNGChunks::MaxChunkLength - 22;
    }

    void CarryUprightEXIF(const File& file, unsigned int item, Converter::OutputFormat format, std::uint64_t maxSize, MetadataBlocks& blocks,
                          std::vector<Warning>& warnings)
    {
        std::vector<std::uint8_t> block;
        try
        {
            block = CollectEXIFData(file, item);
        }
        catch (const std::runtime_error& error)
        {
            warnings.push_back({Warning::Code::EXIFLeftOut, std::string("Warning: EXIF data cannot be read and is left out: ") + error.what()});
            return;
        }
        if (block.empty())
            return;
        const bool jpeg = format == Converter::OutputFormat::JPEG;
        EXIF::EditResult result = EXIF::MakeUpright(std::move(block), jpeg ? std::min(maxSize, Limits::MaxEXIFSize) : PNGBlockLimit);
        if (!result.warning.empty())
            warnings.push_back({result.outcome == EXIF::Outcome::LeftOut ? Warning::Code::EXIFLeftOut : Warning::Code::EXIFTrimmed, result.warning});
        if (!jpeg && !result.block.empty() && EXIF::TIFFPart(result.block).empty())
        {
            // eXIf holds a TIFF structure and nothing else.
            warnings.push_back({Warning::Code::EXIFLeftOut, "Warning: EXIF data holds no TIFF structure and is left out"});
            return;
        }
        blocks.exifData = std::move(result.block);
    }

    void CarryXMP(const File& file, unsigned int item, Converter::OutputFormat format, bool upright, MetadataBlocks& blocks,
                  std::vector<Warning>& warnings)
    {
        const unsigned int xmpItem = Metadata::FindXMPItem(file, item);
        if (xmpItem == 0)
            return;
        std::vector<std::uint8_t> packet;
        try
        {
            file.GetItemData(xmpItem, packet);
        }
        catch (const std::runtime_error& error)
        {
            warnings.push_back({Warning::Code::XMPLeftOut, std::string("Warning: XMP data cannot be read and is left out: ") + error.what()});
            return;
        }
        // Some writers end the packet with a zero byte, which no text chunk may hold.
        while (!packet.empty() && packet.back() == 0)
            packet.pop_back();
        const std::uint64_t limit = format == Converter::OutputFormat::JPEG ? Limits::MaxXMPPacketSize : PNGBlockLimit;
        if (packet.size() > limit)
        {
            warnings.push_back({Warning::Code::XMPLeftOut, "Warning: XMP data of " + std::to_string(packet.size()) + " bytes is too large for the output and is left out"});
            return;
        }
        if (upright)
            XMP::MakeUpright(packet);
        blocks.xmpPacket = std::move(packet);
    }
}
