// What an item's colour code points are, from its nclx or else from its stream: the queries
// that decide whether its samples are HDR.
#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/File.hpp"
#include "container/ItemModel.hpp"
#include "container/SequenceSignal.hpp"

namespace HEIC
{
    namespace
    {
        // The video signal of the hvcC's first SPS that has one.
        std::optional<VideoSignal> StreamSignal(const File& file, unsigned int itemID)
        {
            const Container::Item* item = Container::ItemsOf(file).Find(itemID);
            unsigned int coded = itemID;
            if (item && item->IsGrid())
            {
                const auto tiles = Container::ItemsOf(file).CodedTilesOf(itemID, Codec::HEVC);
                coded = tiles.empty() ? 0 : tiles.front();
            }
            const std::shared_ptr<ISOBMFF::HVCC> configuration = coded ? file.GetItemHEVCConfiguration(coded) : nullptr;
            if (!configuration)
                return std::nullopt;
            for (const auto& array : configuration->GetArrays())
            {
                if (!array || array->GetNALUnitType() != 33)
                    continue;
                for (const auto& unit : array->GetNALUnits())
                    if (unit)
                        if (const auto signal = Container::ReadSequenceSignal(unit->GetData().data(), unit->GetData().size()))
                            return signal;
            }
            return std::nullopt;
        }
    }

    VideoSignal File::GetItemVideoSignal(unsigned int itemID) const
    {
        VideoSignal signal;
        if (const std::shared_ptr<ISOBMFF::COLR> nclx = GetItemNCLXColorInformation(itemID))
        {
            signal.source = VideoSignal::Source::NCLX;
            signal.primaries = nclx->GetColourPrimaries();
            signal.transfer = nclx->GetTransferCharacteristics();
            signal.matrix = nclx->GetMatrixCoefficients();
            signal.fullRange = nclx->GetFullRangeFlag();
            return signal;
        }
        return StreamSignal(*this, itemID).value_or(signal);
    }

    DynamicRange File::GetItemDynamicRange(unsigned int itemID) const
    {
        const unsigned transfer = GetItemVideoSignal(itemID).transfer;
        return transfer == 16 ? DynamicRange::PQ : transfer == 18 ? DynamicRange::HLG : DynamicRange::SDR;
    }
}
