/*
 * Finds the items of a HEIF file that belong to a given image and extracts the metadata attached
 * to it as plain bytes. References point from the thumbnail, auxiliary or metadata item to the
 * image, so the lookups walk the file's items and keep those that name the image. EXIF and XMP are
 * found that way through "cdsc" and then checked, while the ICC profile is read from the image's
 * own colour information. Metadata that is absent or unusable comes back as std::nullopt.
 */
#include "ItemRelations.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include <ISOBMFF/ISOBMFF.hpp>

namespace TessalumePython
{
    namespace
    {
        bool Contains(const std::vector<unsigned int>& ids, unsigned int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

        // The metadata items that describe `item` ("cdsc"), of the given item type.
        std::vector<unsigned int> DescriptionsOf(const HEIC::File& file, unsigned int item, const std::string& type)
        {
            // The result keeps the order of GetAllItemIDs, which decides the block that EXIFOf and
            // XMPOf settle on when several describe one image.
            std::vector<unsigned int> found;
            for (unsigned int candidate : file.GetAllItemIDs())
                if (file.GetItemType(candidate) == type && Contains(file.GetReferencedItemIDs(candidate, "cdsc"), item))
                    found.push_back(candidate);
            return found;
        }

        // The optional returned always holds a vector, possibly an empty one, so EXIFOf can
        // dereference it without a test.
        std::optional<std::vector<std::uint8_t>> ItemBytes(const HEIC::File& file, unsigned int item)
        {
            std::vector<std::uint8_t> data;
            file.GetItemData(item, data);
            return data;
        }
    }

    bool IsImageItem(const HEIC::File& file, unsigned int item)
    {
        // Built once, on the first call. Metadata types such as "Exif" and "mime" are not in it,
        // which keeps those items out of ItemsReferringTo.
        static const std::set<std::string> imageTypes = {"hvc1", "grid", "iovl", "av01", "jpeg", "unci", "iden"};
        return imageTypes.count(file.GetItemType(item)) != 0;
    }

    std::vector<unsigned int> ItemsReferringTo(const HEIC::File& file, unsigned int item, const std::string& type)
    {
        std::vector<unsigned int> found;
        // An item that refers to itself is passed over, so an image is never listed as its own
        // thumbnail.
        for (unsigned int candidate : file.GetAllItemIDs())
            if (candidate != item && IsImageItem(file, candidate) && Contains(file.GetReferencedItemIDs(candidate, type), item))
                found.push_back(candidate);
        return found;
    }

    std::string AuxiliaryType(const HEIC::File& file, unsigned int item)
    {
        // Null for an item without an auxiliary type, which gives an empty string.
        const std::shared_ptr<ISOBMFF::AUXC> auxiliary = file.GetItemAuxiliaryType(item);
        return auxiliary ? auxiliary->GetAuxType() : std::string();
    }

    std::optional<std::vector<std::uint8_t>> EXIFOf(const HEIC::File& file, unsigned int item)
    {
        const std::vector<unsigned int> blocks = DescriptionsOf(file, item, "Exif");
        if (blocks.empty())
            return std::nullopt;
        // Only the first block counts. If it turns out to be unusable, the others are not tried.
        std::vector<std::uint8_t> data = *ItemBytes(file, blocks.front());
        // A 32-bit offset from its end to the TIFF header; some writers leave "Exif\0\0" before it.
        if (data.size() < 4)
            return std::nullopt;
        // Big-endian: the bytes 00 00 00 06 give 6, so the TIFF header starts at 4 + 6 = 10.
        // Widening to 64 bits first keeps the sum from wrapping: with FF FF FF FF, start lies far
        // beyond the data and the range check below refuses it.
        const std::uint64_t offset = std::uint64_t(data[0]) << 24 | std::uint64_t(data[1]) << 16 | std::uint64_t(data[2]) << 8 | data[3];
        std::uint64_t start = 4 + offset;
        // Covers an offset of 0 although the six prefix bytes are there, which moves start from 4
        // to 10. The size test keeps the comparison inside the data.
        if (start == 4 && data.size() >= 10 && std::memcmp(data.data() + 4, "Exif\0\0", 6) == 0)
            start = 10;
        // Only a TIFF header ("II*\0" or "MM\0*") starts a block that readers take.
        if (start + 4 > data.size() || !(std::memcmp(data.data() + start, "II*\0", 4) == 0 || std::memcmp(data.data() + start, "MM\0*", 4) == 0))
            return std::nullopt;
        // The offset field and the prefix are dropped, so the result starts at the TIFF header,
        // from which TIFF counts its own offsets.
        return std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
    }

    std::optional<std::vector<std::uint8_t>> XMPOf(const HEIC::File& file, unsigned int item)
    {
        // The first uncompressed XMP packet wins. Other "mime" items and those with a content
        // encoding are skipped and the search goes on.
        for (unsigned int candidate : DescriptionsOf(file, item, "mime"))
        {
            const std::shared_ptr<ISOBMFF::INFE> info = file.GetItemInfo(candidate);
            if (info && info->GetContentType() == "application/rdf+xml" && info->GetContentEncoding().empty())
                return ItemBytes(file, candidate);
        }
        return std::nullopt;
    }

    std::optional<std::vector<std::uint8_t>> ICCProfileOf(const HEIC::File& file, unsigned int item)
    {
        const std::shared_ptr<ISOBMFF::COLR> colour = file.GetItemColorInformations(item);
        if (!colour)
            return std::nullopt;
        // Colour information need not contain a profile (nclx has none), so an empty one counts as
        // absent.
        std::vector<std::uint8_t> profile = colour->GetICCProfile();
        if (profile.empty())
            return std::nullopt;
        return profile;
    }
}
