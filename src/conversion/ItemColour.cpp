#include "conversion/ItemColour.hpp"

#include <ISOBMFF/ISOBMFF.hpp>

namespace HEIC
{
    // A matrix code beyond the 8 bits of the VUI's has no meaning here and is taken as
    // unspecified.
    std::optional<ColourSignal> ItemColourSignal(const File& file, unsigned int item)
    {
        const std::shared_ptr<ISOBMFF::COLR> nclx = file.GetItemNCLXColorInformation(item);
        if (!nclx)
            return std::nullopt;
        ColourSignal signal;
        signal.range = nclx->GetFullRangeFlag() ? SampleRange::Full : SampleRange::Limited;
        const std::uint16_t matrix = nclx->GetMatrixCoefficients();
        signal.matrix = matrix > 255 ? 2 : static_cast<std::uint8_t>(matrix);
        return signal;
    }
}
