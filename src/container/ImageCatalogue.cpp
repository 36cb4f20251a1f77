// Which images a file shows (the top-level ones) and the auxiliary images of each, from the
// item model's roles and references.
#include <algorithm>

#include "Tessalume/AuxiliaryImage.hpp"
#include "Tessalume/File.hpp"
#include "container/DepthRepresentation.hpp"
#include "container/ItemModel.hpp"

namespace HEIC
{
    namespace
    {
        // An item with neither a codec nor a derivation holds no picture, so both listings below
        // leave it out.
        bool IsImage(const Container::Item& item) { return item.codec != Codec::None || item.derivation != Container::Derivation::None; }

        // Never gives Disparity: a depth map comes out as Depth, and GetAuxiliaryImages changes
        // that once it has read the map's depth representation. None falls to Other as well.
        AuxiliaryKind PublicKind(Container::AuxiliaryKind kind)
        {
            switch (kind)
            {
            case Container::AuxiliaryKind::Alpha: return AuxiliaryKind::Alpha;
            case Container::AuxiliaryKind::Depth: return AuxiliaryKind::Depth;
            case Container::AuxiliaryKind::GainMap: return AuxiliaryKind::GainMap;
            default: return AuxiliaryKind::Other;
            }
        }
    }

    const char* AuxiliaryKindName(AuxiliaryKind kind)
    {
        switch (kind)
        {
        case AuxiliaryKind::Alpha: return "alpha";
        case AuxiliaryKind::Depth: return "depth";
        case AuxiliaryKind::Disparity: return "disparity";
        case AuxiliaryKind::GainMap: return "gainmap";
        default: return "other";
        }
    }

    std::vector<unsigned int> File::GetTopLevelImageIDs() const
    {
        const Container::ItemModel& model = Container::ItemsOf(*this);
        std::vector<unsigned int> images;
        for (const ItemID id : model.EntryIDs())
        {
            const Container::Item* item = model.Find(id);
            // An ID that is already listed is skipped, so the result follows the order of first
            // appearance and holds no duplicates.
            if (!item || !IsImage(*item) || std::find(images.begin(), images.end(), id) != images.end())
                continue;
            const Container::ItemRoles& roles = item->roles;
            // An overlay's layers are images of their own, as other readers list them too.
            // The primary image is shown whatever its flags or other references say.
            const bool other = roles.hidden || roles.thumbnail || roles.tile || roles.auxiliary != Container::AuxiliaryKind::None;
            // A primary image that is also some grid's tile stays in the list, while the grid's
            // other tiles drop out.
            if (other && !roles.primary)
                continue;
            images.push_back(id);
        }
        return images;
    }

    std::vector<AuxiliaryImage> File::GetAuxiliaryImages(unsigned int itemID) const
    {
        const Container::ItemModel& model = Container::ItemsOf(*this);
        std::vector<AuxiliaryImage> auxiliaries;
        if (!model.Find(itemID))
            return auxiliaries;
        // The reference runs from the auxiliary to its image, so the auxiliaries are found by
        // looking at what points to itemID, and reference->from is the candidate.
        for (const Container::ItemReference* reference : model.ReferencesTo(itemID))
        {
            // An image is no auxiliary of itself; one named twice is listed once.
            if (reference->type != "auxl" || reference->from == itemID)
                continue;
            const Container::Item* item = model.Find(reference->from);
            // The owner check gives an auxiliary to one image only. If its reference names 5 and
            // then 7, the call for 7 finds owner 5 and skips it, and only the call for 5 lists it.
            if (!item || !IsImage(*item) || GetAuxiliaryImageOwner(item->id) != itemID)
                continue;
            if (std::any_of(auxiliaries.begin(), auxiliaries.end(), [&](const AuxiliaryImage& known) { return known.itemID == item->id; }))
                continue;
            AuxiliaryImage auxiliary;
            auxiliary.itemID = item->id;
            auxiliary.kind = PublicKind(item->roles.auxiliary);
            if (const auto auxC = item->AuxiliaryType())
                auxiliary.type = auxC->GetAuxType();
            // Reading the representation can mean reading the item's data, so it is done for depth
            // maps alone. Where none is found, depth stays empty and the kind stays Depth.
            if (auxiliary.kind == AuxiliaryKind::Depth)
            {
                auxiliary.depth = Container::ReadDepthRepresentation(*this, item->id);
                if (auxiliary.depth && Container::IsDisparity(*auxiliary.depth))
                    auxiliary.kind = AuxiliaryKind::Disparity;
            }
            auxiliaries.push_back(std::move(auxiliary));
        }
        return auxiliaries;
    }

    // Returns 0 for no owner. Only the first ID of the first reference counts: if it names 9 and
    // then 5, and there is no item 9, the result is 0 and not 5. GetAuxiliaryImages relies on this
    // to keep each auxiliary under a single image.
    unsigned int File::GetAuxiliaryImageOwner(unsigned int itemID) const
    {
        // The image that the item's first auxiliary reference names first; never itself.
        const Container::ItemReference* reference = Container::ItemsOf(*this).FirstReferenceFrom(itemID, "auxl");
        if (!reference || reference->to.empty() || reference->to.front() == itemID)
            return 0;
        return Container::ItemsOf(*this).Find(reference->to.front()) ? reference->to.front() : 0;
    }
}
