// Fuzz target: the track paths. The input is a file (the seeds hold image sequences with P-frames,
// an edit list and 64-bit chunk offsets, and an AV1 track, which the mutations take apart), opened in the wide
// mode; every track is described and resolved, and the main picture track's frames decoded
// and encoded, under small limits. (The test-side sequence writer encodes through x265, which
// keeps memory it never frees, so the fuzzer does not build sequences itself.)
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include <Tessalume/Error.hpp>
#include <Tessalume/File.hpp>

#include "conversion/TrackConversion.hpp"

namespace
{
    volatile std::uint64_t sink;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> file(data, data + size);
    HEIC::FileOptions options;
    options.wideMode = true;
    options.limits.maxTrackFrames = 64;
    options.limits.maxTrackDecodedArea = 64ull * 256 * 256;
    options.limits.maxImageArea = 1u << 20;
    try
    {
        const HEIC::File opened(std::move(file), options);
        for (const HEIC::TrackInfo& track : opened.GetTracks())
        {
            sink = sink + track.sampleCount + track.problem.size();
            try
            {
                for (const HEIC::TrackSample& sample : opened.GetTrackSamples(track.trackID))
                    sink = sink + sample.offset + sample.size;
            }
            catch (const HEIC::Error&)
            {
            }
        }
        HEIC::TrackConversionRequest request;
        request.format = HEIC::Converter::OutputFormat::PNG;
        request.encoding.compressionLevel = 1;
        HEIC::ConvertTrackFrames(opened, request, [](std::uint64_t frame, std::uint64_t, std::vector<std::uint8_t>& encoded) {
            sink = sink + frame + encoded.size();
        });
    }
    catch (const HEIC::Error&)
    {
        // A clear refusal is what bad input must give.
    }
    return 0;
}
