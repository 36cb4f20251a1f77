#include "metadata/MetadataItems.hpp"

#include <algorithm>
#include <memory>

#include <ISOBMFF/ISOBMFF.hpp>

#include "container/ItemScan.hpp"

namespace HEIC
{
    namespace Metadata
    {
        std::vector<unsigned int> ReferringItems(const File& file, unsigned int item, const char* type)
        {
            std::vector<unsigned int> from;
            const std::shared_ptr<ISOBMFF::File> root = file.GetISOFile();
            const auto meta = root ? std::dynamic_pointer_cast<ISOBMFF::META>(root->GetBox("meta")) : nullptr;
            const auto iref = meta ? std::dynamic_pointer_cast<ISOBMFF::IREF>(meta->GetBox("iref")) : nullptr;
            if (!iref)
                return from;
            for (const auto& child : iref->GetChildBoxes())
            {
                const auto reference = std::dynamic_pointer_cast<ISOBMFF::SingleItemTypeReferenceBox>(child);
                if (!reference || reference->GetName() != type)
                    continue;
                const std::vector<std::uint32_t> to = reference->GetToItemIDs();
                if (std::find(to.begin(), to.end(), item) != to.end())
                    from.push_back(reference->GetFromItemID());
            }
            return from;
        }

        namespace
        {
            bool Describes(const std::vector<unsigned int>& describing, unsigned int id)
            {
                return std::find(describing.begin(), describing.end(), id) != describing.end();
            }
        }

        unsigned int FindEXIFItem(const File& file, unsigned int item)
        {
            const std::vector<unsigned int> describing = ReferringItems(file, item, "cdsc");
            unsigned int last = 0;
            unsigned int lastDescribing = 0;
            for (const unsigned int id : ItemScan::ItemsOfType(file, "Exif"))
            {
                if (Describes(describing, id))
                    lastDescribing = id;
                last = id;
            }
            return lastDescribing != 0 ? lastDescribing : last;
        }

        unsigned int FindXMPItem(const File& file, unsigned int item)
        {
            const std::vector<unsigned int> describing = ReferringItems(file, item, "cdsc");
            for (const unsigned int id : file.GetAllItemIDs())
            {
                const std::shared_ptr<ISOBMFF::INFE> entry = file.GetItemInfo(id);
                if (entry && entry->GetItemType() == "mime" && entry->GetContentType() == "application/rdf+xml" &&
                    entry->GetContentEncoding().empty() && Describes(describing, id))
                    return id;
            }
            return 0;
        }
    }
}
