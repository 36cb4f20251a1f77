// Fuzz target: the box parser on raw bytes, then every accessor of every box it hands out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include <ISOBMFF/ISOBMFF.hpp>

#include "ScratchFile.hpp"

namespace
{
    volatile std::uint64_t sink;  // keeps the accessors' results alive

    // Unsigned addition wraps, so no sum of sizes and fields can overflow into undefined behaviour
    // here.
    void Use(std::uint64_t value) { sink = sink + value; }

    // Declared ahead because Visit and VisitChildren call each other, one level of nesting per
    // round.
    void Visit(const std::shared_ptr<ISOBMFF::Box>& box, unsigned depth);

    // Adds the one to the depth, so callers pass the container's own depth. The two lookups by
    // name run whether or not such a child exists, which covers both the found and the null
    // answer.
    void VisitChildren(const ISOBMFF::Container& container, unsigned depth)
    {
        for (const auto& child : container.GetChildBoxes())
            Visit(child, depth + 1);
        Use(container.GetBox("ftyp") != nullptr);
        Use(container.GetBox("meta") != nullptr);
    }

    // The casts are separate tests, not an else chain, because one box can match several: an iinf
    // that is also a FullBox goes through both blocks, and a container is descended into after its
    // own fields are read. Apart from the idat parsing nothing is caught here or in the caller, so
    // an accessor that throws on a box the parser accepted stops the run as a finding.
    void Visit(const std::shared_ptr<ISOBMFF::Box>& box, unsigned depth)
    {
        if (!box)
            return;
        // The depth only joins the sum; it sets no limit on the recursion.
        Use(box->GetName().size() + box->GetOffset() + box->GetSize() + box->GetPayload().size() + depth);
        if (auto full = std::dynamic_pointer_cast<ISOBMFF::FullBox>(box))
            Use(full->GetVersion() + full->GetFlags());
        if (auto ftyp = std::dynamic_pointer_cast<ISOBMFF::FTYP>(box))
        {
            Use(ftyp->GetMajorBrand().size() + ftyp->GetMinorVersion());
            for (const auto& brand : ftyp->GetCompatibleBrands())
                Use(brand.size());
        }
        if (auto iinf = std::dynamic_pointer_cast<ISOBMFF::IINF>(box))
        {
            for (const auto& entry : iinf->GetEntries())
            {
                Use(entry->GetItemID() + entry->GetItemProtectionIndex() + entry->GetItemType().size() +
                    entry->GetItemName().size() + entry->GetContentType().size());
                // Looks each entry up again by its own id, so repeated ids are looked up
                // repeatedly; only null or not null is recorded.
                Use(iinf->GetItemInfo(entry->GetItemID()) != nullptr);
            }
            // Runs even when the box has no entries, so the lookup also meets an empty list.
            Use(iinf->GetItemInfo(0) != nullptr);
        }
        if (auto iloc = std::dynamic_pointer_cast<ISOBMFF::ILOC>(box))
        {
            for (const auto& item : iloc->GetItems())
            {
                Use(item->GetItemID() + item->GetConstructionMethod() + item->GetDataReferenceIndex() +
                    item->GetBaseOffset());
                // An item may have no extents, and then adds nothing here.
                for (const auto& extent : item->GetExtents())
                    Use(extent->GetIndex() + extent->GetOffset() + extent->GetLength());
            }
        }
        if (auto pitm = std::dynamic_pointer_cast<ISOBMFF::PITM>(box))
            Use(pitm->GetItemID());
        if (auto reference = std::dynamic_pointer_cast<ISOBMFF::SingleItemTypeReferenceBox>(box))
        {
            Use(reference->GetFromItemID());
            for (auto to : reference->GetToItemIDs())
                Use(to);
        }
        std::shared_ptr<ISOBMFF::IPMA> ipma = std::dynamic_pointer_cast<ISOBMFF::IPMA>(box);
        if (ipma)
        {
            for (const auto& entry : ipma->GetEntries())
            {
                Use(entry->GetItemID());
                for (const auto& association : entry->GetAssociations())
                    Use(association.essential + association.propertyIndex);
                // The same round trip as for iinf: from an entry to its id and back through the
                // lookup.
                Use(ipma->GetEntry(entry->GetItemID()) != nullptr);
            }
        }
        if (auto hvcc = std::dynamic_pointer_cast<ISOBMFF::HVCC>(box))
        {
            Use(hvcc->GetConfigurationVersion() + hvcc->GetGeneralProfileIDC() + hvcc->GetChromaFormat() +
                hvcc->GetBitDepthLumaMinus8() + hvcc->GetBitDepthChromaMinus8() + hvcc->GetLengthSizeMinusOne());
            for (const auto& array : hvcc->GetArrays())
            {
                Use(array->GetArrayCompleteness() + array->GetNALUnitType());
                for (const auto& unit : array->GetNALUnits())
                    Use(unit->GetData().size());
            }
        }
        if (auto ispe = std::dynamic_pointer_cast<ISOBMFF::ISPE>(box))
            Use(ispe->GetDisplayWidth() + ispe->GetDisplayHeight());
        if (auto irot = std::dynamic_pointer_cast<ISOBMFF::IROT>(box))
            Use(irot->GetAngle());
        if (auto colr = std::dynamic_pointer_cast<ISOBMFF::COLR>(box))
            Use(colr->GetColourType().size() + colr->GetICCProfile().size() + colr->GetColourPrimaries() +
                colr->GetTransferCharacteristics() + colr->GetMatrixCoefficients() + colr->GetFullRangeFlag());
        // No denominator is tested for zero, so a box holding one must have been refused before
        // this point. The signed offsets are cast to unsigned first: a numerator of -1 is divided
        // as 4294967295, and the additions wrap.
        if (auto clap = std::dynamic_pointer_cast<ISOBMFF::CLAP>(box))
            Use(clap->GetWidthN() / clap->GetWidthD() + clap->GetHeightN() / clap->GetHeightD() +
                static_cast<std::uint32_t>(clap->GetHorizontalOffsetN()) / clap->GetHorizontalOffsetD() +
                static_cast<std::uint32_t>(clap->GetVerticalOffsetN()) / clap->GetVerticalOffsetD());
        if (auto imir = std::dynamic_pointer_cast<ISOBMFF::IMIR>(box))
            Use(imir->GetAxis());
        if (auto pixi = std::dynamic_pointer_cast<ISOBMFF::PIXI>(box))
            for (auto bits : pixi->GetBitsPerChannel())
                Use(bits);
        if (auto auxc = std::dynamic_pointer_cast<ISOBMFF::AUXC>(box))
            Use(auxc->GetAuxType().size() + auxc->GetAuxSubtype().size() + auxc->IsAlpha());
        // Any body may be an item payload: read it as a grid and as an overlay of a few layers.
        if (box->GetName() == "idat")
        {
            // One copy of the body serves the grid and all three overlay attempts.
            const std::vector<std::uint8_t> payload = box->GetPayload();
            try
            {
                // Most bodies are no grid, and the error is caught right here so that the overlay
                // attempts below still run.
                const ISOBMFF::ImageGrid grid = ISOBMFF::ImageGrid::Parse(payload);
                Use(grid.GetRows() * grid.GetColumns() + grid.GetOutputWidth() + grid.GetOutputHeight());
            }
            catch (const std::runtime_error&)
            {
            }
            // The layer count isn't taken from the body, so it is tried as none, a few, and one
            // per byte. The last asks for more offsets than the body can hold: 20 bytes can't
            // carry 20 pairs. Each count has its own try block, so a refusal of one leaves the
            // others to run.
            for (std::size_t layers : {std::size_t(0), std::size_t(3), payload.size()})
                try
                {
                    const ISOBMFF::ImageOverlay overlay = ISOBMFF::ImageOverlay::Parse(payload, layers);
                    Use(overlay.GetFillColour()[3] + overlay.GetOutputWidth() + overlay.GetOutputHeight());
                    for (const auto& offset : overlay.GetOffsets())
                        Use(static_cast<std::uint32_t>(offset.horizontal) + static_cast<std::uint32_t>(offset.vertical));
                }
                catch (const std::runtime_error&)
                {
                }
        }
        if (auto container = std::dynamic_pointer_cast<ISOBMFF::Container>(box))
        {
            // Takes this box's own depth, since VisitChildren adds one for the children.
            VisitChildren(*container, depth);
            // Every ipma entry resolves through its sibling ipco.
            std::shared_ptr<ISOBMFF::IPCO> ipco;
            std::shared_ptr<ISOBMFF::IPMA> siblingIPMA;
            // Finds both boxes before anything is resolved, so their order in the container
            // doesn't matter. The first of each kind is kept and later ones are ignored.
            for (const auto& child : container->GetChildBoxes())
            {
                if (!ipco)
                    ipco = std::dynamic_pointer_cast<ISOBMFF::IPCO>(child);
                if (!siblingIPMA)
                    siblingIPMA = std::dynamic_pointer_cast<ISOBMFF::IPMA>(child);
            }
            // Needs both boxes; an entry may name a property that isn't there, so the results are
            // only compared with null.
            if (ipco && siblingIPMA)
                for (const auto& entry : siblingIPMA->GetEntries())
                    for (const auto& property : ipco->GetProperties(entry))
                        Use(property != nullptr);
        }
    }
}

// Works in two stages: parsing, where a std::runtime_error is an accepted answer, and the walk
// over the boxes, where it isn't.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ScratchFile input;
    const std::string& path = input.Write(data, size);
    // Declared outside the try block so that the tree outlives the parser that built it.
    std::shared_ptr<ISOBMFF::File> root;
    try
    {
        ISOBMFF::Parser parser;
        // Set before Parse, which is the call it has to influence.
        parser.AddOption(ISOBMFF::Parser::Options::SkipMediaData);
        parser.Parse(path);
        root = parser.GetFile();
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }
    // Outside the try block on purpose of the check: once parsing has succeeded, an exception from
    // the walk goes uncaught. The root is entered as a container at depth 0, so top-level boxes
    // are visited at depth 1.
    if (root)
        VisitChildren(*root, 0);
    return 0;
}
