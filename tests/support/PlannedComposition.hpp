// The wide stage's compositions of a file's item, with its items gathered as the plan gathers
// them, for tests that compose without converting.
#ifndef TESSALUME_TEST_PLANNEDCOMPOSITION_HPP
#define TESSALUME_TEST_PLANNEDCOMPOSITION_HPP

#include "Tessalume/File.hpp"
#include "conversion/PlannedItems.hpp"
#include "conversion/WideComposition.hpp"
#include "hdr/GainMap.hpp"

namespace TessalumeTest
{
    inline HEIC::WideComposition::Image ComposeItem(const HEIC::File& file, unsigned int item, const HEIC::WideComposition::Settings& settings,
                                                     const HEIC::LogSink& log)
    {
        HEIC::PlannedItems items(file, item);
        items.ReadStreams(file, item, settings.withAlpha && HEIC::HasAlpha(settings.pixels));
        return HEIC::WideComposition::Compose(items, item, settings, log);
    }

    inline HEIC::HDR::GainMapImage ComposeGainMapOf(const HEIC::File& file, unsigned int item, const HEIC::HDR::GainMap& map, bool upright,
                                                    const HEIC::LimitSettings& limits, unsigned int threads)
    {
        HEIC::PlannedItems items(file, item);
        items.AddComposed(file, map.map);
        return HEIC::HDR::ComposeGainMap(items, item, map, upright, limits, threads);
    }
}

#endif
