/*
 * Takes the EXIF and XMP data of an item over to the output, adjusted to upright pixels and to
 * what the output can hold. Each function collects its data into a local buffer, edits it there
 * and moves it into the shared blocks as its last step, so an early return leaves the blocks
 * untouched. Data that cannot be read or does not fit costs a warning, not the conversion. The two
 * write separate fields and can run in either order.
 */
#include "conversion/CarriedMetadata.hpp"

#include <stdexcept>

#include "conversion/EXIFData.hpp"
#include "metadata/EXIFEditor.hpp"
#include "metadata/MetadataItems.hpp"
#include "metadata/XMPEditor.hpp"
#include "metadata/XMPGainMap.hpp"

namespace HEIC
{
    void CarryUprightEXIF(const File& file, unsigned int item, const MetadataCapacity& capacity, std::uint64_t maxSize, MetadataBlocks& blocks,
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
        // An item without EXIF data is normal and gives no warning.
        if (block.empty())
            return;
        EXIF::EditResult result = EXIF::MakeUpright(std::move(block), capacity.EXIFBound(maxSize));
        // One warning text serves two cases, and the outcome picks its code: left out altogether,
        // or trimmed.
        if (!result.warning.empty())
            warnings.push_back({result.outcome == EXIF::Outcome::LeftOut ? Warning::Code::EXIFLeftOut : Warning::Code::EXIFTrimmed, result.warning});
        // The test for an empty block keeps data that the edit has already dropped from being
        // reported a second time.
        if (capacity.exifNeedsTIFF && !result.block.empty() && EXIF::TIFFPart(result.block).empty())
        {
            warnings.push_back({Warning::Code::EXIFLeftOut, "Warning: EXIF data holds no TIFF structure and is left out"});
            return;
        }
        blocks.exifData = std::move(result.block);
    }

    void CarryXMP(const File& file, unsigned int item, const MetadataCapacity& capacity, bool upright, MetadataBlocks& blocks,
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
        // The output carries no gain map unless the conversion adds one, which it then
        // announces itself.
        packet = XMP::WithoutGainMapProperties(std::move(packet));
        // Measured after the trailing zeros and gain map properties are gone, so they cannot push
        // a packet over the limit. With a limit of 1000, a packet of 1010 bytes that ends in 20
        // zeros counts as 990 and stays; exactly 1000 also fits.
        if (packet.size() > capacity.maxXMPPacket)
        {
            warnings.push_back({Warning::Code::XMPLeftOut, "Warning: XMP data of " + std::to_string(packet.size()) + " bytes is too large for the output and is left out"});
            return;
        }
        // Without `upright` the packet keeps the orientation it states.
        if (upright)
        {
            // A packet whose orientation cannot be told or set would turn the upright pixels
            // again in a viewer that believes it.
            XMP::EditResult result = XMP::MakeUpright(std::move(packet));
            if (!result.warning.empty())
                warnings.push_back({Warning::Code::XMPLeftOut, result.warning});
            packet = std::move(result.packet);
        }
        blocks.xmpPacket = std::move(packet);
    }
}
