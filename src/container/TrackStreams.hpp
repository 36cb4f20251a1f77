// A track's samples as its codec's decoder takes them, for the conversion of its frames.
#ifndef TESSALUME_CONTAINER_TRACKSTREAMS_HPP
#define TESSALUME_CONTAINER_TRACKSTREAMS_HPP

#include <memory>
#include <vector>

#include "Tessalume/File.hpp"
#include "container/BoxParser.hpp"
#include "container/Codec.hpp"

namespace HEIC
{
    namespace Container
    {
        // How a track's frames are coded: its codec and the configuration of its (one) sample
        // entry, hvcC for HEVC, av1C for AV1.
        struct TrackCoding
        {
            Codec codec = Codec::None;
            unsigned int trackID = 0;
            std::shared_ptr<ISOBMFF::HVCC> hevcConfiguration;
            unsigned nalLengthSize = 4;
            std::shared_ptr<ISOBMFF::AV1C> av1Configuration;
            ImageSize size;  // of its sample entry
            std::shared_ptr<ISOBMFF::COLR> nclx;  // the sample entry's colour information, or null
        };

        // Throws HEIC::Error: NoSuchItem for a track that is not there, Unsupported for a
        // codec that has no sequence decoder, CorruptData for a sample entry without its
        // configuration.
        TrackCoding CodingOfTrack(const File& file, unsigned int trackID);

        // The sample as one access unit of the decoder's stream: for HEVC an Annex B access
        // unit, the configuration's parameter sets before the first (`first`); for AV1 the
        // temporal unit's OBUs, the av1C's configuration OBUs before the first. Fails as
        // File::GetTrackSampleData and, for units that do not fit their length fields, with
        // CorruptData ("Invalid NAL unit"; for AV1 the OBU that does not add up, or a first
        // unit with no sequence header).
        std::vector<unsigned char> ReadTrackFrame(const File& file, const TrackCoding& coding, const TrackSample& sample, bool first);
    }
}

#endif
