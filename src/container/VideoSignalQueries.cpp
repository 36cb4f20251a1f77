// What an item's colour code points are, from its nclx or else from its stream: the queries
// that decide whether its samples are HDR.
#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/Error.hpp"
#include "Tessalume/File.hpp"
#include "container/AV1Units.hpp"
#include "container/ItemModel.hpp"
#include "container/SequenceSignal.hpp"

namespace HEIC
{
    namespace
    {
        // The colour description of an AV1 item's sequence header: its av1C's, else its
        // data's. A damaged item states nothing here; its decoding says what is wrong.
        std::optional<VideoSignal> AV1Signal(const File& file, unsigned int coded)
        {
            const auto configuration = file.GetItemAV1Configuration(coded);
            if (!configuration)
                return std::nullopt;
            try
            {
                // The configuration is tried first because it spares reading the item's data,
                // which happens only if no sequence header is found there.
                std::optional<AV1Units::SequenceFacts> sequence = AV1Units::Scan(configuration->GetConfigOBUs(), coded);
                if (!sequence)
                {
                    std::vector<std::uint8_t> data;
                    file.GetItemData(coded, data);
                    sequence = AV1Units::Scan(data, coded);
                }
                // Once the configuration has a sequence header, the item's data is not consulted,
                // even if that header describes no colours. The caller then falls back to its
                // default signal.
                if (!sequence || !sequence->colour || !sequence->colour->described)
                    return std::nullopt;
                VideoSignal signal;
                signal.source = VideoSignal::Source::Stream;
                signal.primaries = sequence->colour->primaries;
                signal.transfer = sequence->colour->transfer;
                signal.matrix = sequence->colour->matrix;
                signal.fullRange = sequence->colour->fullRange;
                return signal;
            }
            catch (const Error&)
            {
                return std::nullopt;
            }
        }

        // The video signal of the hvcC's first SPS that has one, or of the AV1 sequence header.
        std::optional<VideoSignal> StreamSignal(const File& file, unsigned int itemID)
        {
            const Container::ItemModel& items = Container::ItemsOf(file);
            const Container::Item* item = items.Find(itemID);
            unsigned int coded = itemID;
            if (item && item->IsGrid())
            {
                // A grid has no stream of its own, so its first coded tile speaks for all: tiles
                // 2, 3 and 4 are judged by item 2. AV1 tiles are looked for only if there are no
                // HEVC ones.
                auto tiles = items.CodedTilesOf(itemID, Codec::HEVC);
                if (tiles.empty())
                    tiles = items.CodedTilesOf(itemID, Codec::AV1);
                // 0 stands for no coded tile; it skips both lookups below, and the result is no
                // signal.
                coded = tiles.empty() ? 0 : tiles.front();
            }
            const Container::Item* codedItem = coded ? items.Find(coded) : nullptr;
            if (codedItem && codedItem->codec == Codec::AV1)
                return AV1Signal(file, coded);
            // Whatever is not known to be AV1 is tried as HEVC; an item without an hvcC ends here
            // with no signal.
            const std::shared_ptr<ISOBMFF::HVCC> configuration = coded ? file.GetItemHEVCConfiguration(coded) : nullptr;
            if (!configuration)
                return std::nullopt;
            for (const auto& array : configuration->GetArrays())
            {
                // 33 is the NAL unit type of an SPS; arrays of other types, such as PPS (34), are
                // skipped.
                if (!array || array->GetNALUnitType() != 33)
                    continue;
                // An SPS that yields no signal does not end the search: the next one, in this
                // array or a later one, is tried.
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
        // The container's nclx wins over the stream, which is parsed only when there is none. If
        // the nclx says transfer 16 and the SPS says 18, the answer is 16.
        if (const std::shared_ptr<ISOBMFF::COLR> nclx = GetItemNCLXColorInformation(itemID))
        {
            signal.source = VideoSignal::Source::NCLX;
            signal.primaries = nclx->GetColourPrimaries();
            signal.transfer = nclx->GetTransferCharacteristics();
            signal.matrix = nclx->GetMatrixCoefficients();
            signal.fullRange = nclx->GetFullRangeFlag();
            return signal;
        }
        // Here `signal` is still as constructed, so an item that states nothing gets the default
        // values, not an error.
        return StreamSignal(*this, itemID).value_or(signal);
    }

    DynamicRange File::GetItemDynamicRange(unsigned int itemID) const
    {
        const unsigned transfer = GetItemVideoSignal(itemID).transfer;
        // Only the transfer code decides; primaries and matrix play no part. 16 is PQ and 18 is
        // HLG, and every other code counts as SDR, so wide-gamut primaries with transfer 1 are
        // still SDR.
        return transfer == 16 ? DynamicRange::PQ : transfer == 18 ? DynamicRange::HLG : DynamicRange::SDR;
    }
}
