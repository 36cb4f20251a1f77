/*
 * Finds the EXIF item that belongs to an image item, reads its bytes and, where they hold a TIFF
 * header, returns the data from there on behind an Exif identifier.
 */
#include "conversion/EXIFData.hpp"

#include <cstring>

#include "metadata/MetadataItems.hpp"


namespace HEIC
{
    namespace
    {
        constexpr std::size_t offsetFieldSize = 4;
        const std::uint8_t exifIdentifier[] = {'E', 'x', 'i', 'f', 0, 0};

        bool IsTIFFHeader(const std::uint8_t* bytes)
        {
            return std::memcmp(bytes, "II*\0", 4) == 0 || std::memcmp(bytes, "MM\0*", 4) == 0;
        }
    }

    std::vector<std::uint8_t> MakeEXIFBlock(std::vector<std::uint8_t> itemData)
    {
        if (itemData.size() < offsetFieldSize)
            return itemData;
        // Bytes 00 00 00 06 give offset 6 and a header at 10. In 64 bits the largest offset plus
        // four cannot wrap.
        const std::uint64_t offset = (std::uint64_t(itemData[0]) << 24) | (std::uint64_t(itemData[1]) << 16) | (std::uint64_t(itemData[2]) << 8) | itemData[3];
        const std::uint64_t header = offsetFieldSize + offset;
        // The bound comes first, as IsTIFFHeader reads four bytes.
        if (header + 4 <= itemData.size() && IsTIFFHeader(itemData.data() + header))
        {
            std::vector<std::uint8_t> block(exifIdentifier, exifIdentifier + sizeof exifIdentifier);
            block.insert(block.end(), itemData.begin() + static_cast<std::ptrdiff_t>(header), itemData.end());
            return block;
        }
        // With no TIFF header at that place, just the offset field is dropped.
        itemData.erase(itemData.begin(), itemData.begin() + offsetFieldSize);
        return itemData;
    }

    std::vector<std::uint8_t> CollectEXIFData(const File& file, unsigned int item)
    {
        const unsigned int exifItem = Metadata::FindEXIFItem(file, item);
        if (exifItem == 0)
            return {};
        std::vector<std::uint8_t> data;
        file.GetItemData(exifItem, data);
        return MakeEXIFBlock(std::move(data));
    }
}
