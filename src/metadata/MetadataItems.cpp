/*
 * Picks the EXIF and XMP items that go with an image out of the file's item model. Both searches
 * first gather the items whose cdsc references point to the image, then walk the entries in item
 * order and test each one's metadata role against that list. The answer is an item ID, with 0 for
 * no match.
 */
#include "metadata/MetadataItems.hpp"

#include <algorithm>
#include <memory>

#include <ISOBMFF/ISOBMFF.hpp>

#include "container/ItemModel.hpp"

namespace HEIC
{
    namespace Metadata
    {
        std::vector<unsigned int> ReferringItems(const File& file, unsigned int item, const char* type)
        {
            std::vector<unsigned int> from;
            for (const Container::ItemReference* reference : Container::ItemsOf(file).ReferencesTo(item))
                if (reference->type == type)
                    from.push_back(reference->from);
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
            const Container::ItemModel& model = Container::ItemsOf(file);
            for (const unsigned int id : model.EntryIDs())
            {
                if (model.Find(id)->roles.metadata != Container::MetadataKind::EXIF)
                    continue;
                if (Describes(describing, id))
                    lastDescribing = id;
                last = id;
            }
            // With Exif items 5 and 7, of which only 5 describes the image, the answer is 5; if
            // neither does, it is 7.
            return lastDescribing != 0 ? lastDescribing : last;
        }

        unsigned int FindXMPItem(const File& file, unsigned int item)
        {
            const std::vector<unsigned int> describing = ReferringItems(file, item, "cdsc");
            const Container::ItemModel& model = Container::ItemsOf(file);
            for (const unsigned int id : model.EntryIDs())
            {
                const Container::Item& entry = *model.Find(id);
                // A packet with a content encoding is passed over, so a later plain one can still
                // match. There is no fallback to an item that describes something else.
                if (entry.roles.metadata == Container::MetadataKind::XMP && entry.Entry()->GetContentEncoding().empty() &&
                    Describes(describing, id))
                    return id;
            }
            return 0;
        }
    }
}
