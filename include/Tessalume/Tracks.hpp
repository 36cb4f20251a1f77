// The tracks of a file that stores image sequences (bursts, animations) in a movie box: what
// each holds, and where its samples lie. Plain values, taken from a File's boxes by its queries.
#ifndef TESSALUME_TRACKS_HPP
#define TESSALUME_TRACKS_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "Types.hpp"

namespace HEIC
{
    // A track reference: this track refers to others, for instance as their thumbnails ("thmb")
    // or auxiliary pictures ("auxl").
    struct TrackReferenceList
    {
        std::string type;
        std::vector<unsigned int> trackIDs;
    };

    struct TrackInfo
    {
        unsigned int trackID = 0;
        std::string handler;       // "pict" (image sequence), "vide" (video), "auxv" (auxiliary video), ...
        std::string codec;         // the first sample entry's coding ("hvc1", "hev1", "av01", ...); empty without one
        std::uint64_t sampleCount = 0;
        ImageSize size;            // of the first sample entry (the track header's where it has none)
        std::uint32_t timescale = 0;  // of the media: units a second
        std::uint64_t duration = 0;   // in those units: the sum of the sample durations
        // Samples a second over the whole track; 0 when the durations or the time scale say nothing.
        double frameRate = 0;
        // Where the edit list starts the media, in its units (0 without one); samples shown
        // before it are decoded for their references but not shown.
        std::int64_t editStart = 0;
        std::vector<TrackReferenceList> references;
        // Why the samples cannot be given (File::GetTrackSamples fails with it); empty when they can.
        std::string problem;
    };

    // One sample of a track, in decoding order.
    struct TrackSample
    {
        std::uint64_t offset = 0;  // in the file
        std::uint32_t size = 0;
        std::int64_t decodingTime = 0;     // in the media's units
        std::int64_t compositionTime = 0;  // decoding time plus the composition offset
        bool sync = true;                  // decodable without the samples before it
        unsigned int descriptionIndex = 1; // its sample entry, from 1
    };
}

#endif
