// The frames of a track to encoded images: every sample decoded in decoding order through one
// SequenceDecoder, each picture that shows (from the edit list's start on) converted to RGB as
// the wide stage converts tiles, and encoded by the format's encoder.
#ifndef TESSALUME_CONVERSION_TRACKCONVERSION_HPP
#define TESSALUME_CONVERSION_TRACKCONVERSION_HPP

#include <cstdint>
#include <functional>
#include <vector>

#include "Tessalume/Converter.hpp"
#include "Tessalume/File.hpp"
#include "encoding/Format.hpp"

namespace HEIC
{
    struct TrackConversionRequest
    {
        unsigned int trackID = 0;  // 0: the main picture track
        Converter::OutputFormat format = Converter::OutputFormat::JPEG;
        EncodingRequest encoding;
        std::uint64_t maxFrames = 0;  // frames written at most; 0: all that show
        std::function<void()> stopCheck;  // asked before each sample; empty for none
    };

    struct TrackFrames
    {
        unsigned int trackID = 0;
        std::uint64_t frames = 0;  // that would be written
        std::uint64_t memory = 0;  // the estimated peak (EstimateTrackConversionMemory)
    };

    // What ConvertTrackFrames would write, from the tables alone; fails as it fails before
    // the first frame, the memory bound aside.
    TrackFrames EstimateTrackFrames(const File& file, const TrackConversionRequest& request);

    // Frame `frame` (from 1, in presentation order) of `count` that will be written, encoded.
    using FrameSink = std::function<void(std::uint64_t frame, std::uint64_t count, std::vector<std::uint8_t>& encoded)>;

    // Fails before any frame is handed over where the track is missing (NoSuchItem "No
    // picture track" for a file without one), its tables or codec cannot be used, or the
    // file's limits refuse it (maxConversionMemory by EstimateTrackFrames' estimate); a sample
    // that cannot be decoded fails when it comes, the frames before it handed over already.
    void ConvertTrackFrames(const File& file, const TrackConversionRequest& request, const FrameSink& sink);
}

#endif
