// The boxes of one track of the movie box, found once, and what the File's track queries make
// of them.
#ifndef TESSALUME_CONTAINER_TRACKBOXES_HPP
#define TESSALUME_CONTAINER_TRACKBOXES_HPP

#include <memory>
#include <vector>

#include "Tessalume/Options.hpp"
#include "Tessalume/Tracks.hpp"
#include "container/BoxParser.hpp"

namespace HEIC
{
    namespace Container
    {
        struct TrackBoxes
        {
            std::shared_ptr<ISOBMFF::TKHD> tkhd;
            std::shared_ptr<ISOBMFF::MDHD> mdhd;
            std::shared_ptr<ISOBMFF::HDLR> hdlr;
            std::shared_ptr<ISOBMFF::ELST> elst;
            std::shared_ptr<ISOBMFF::ContainerBox> tref;
            std::shared_ptr<ISOBMFF::STSD> stsd;
            std::shared_ptr<ISOBMFF::TimeToSample> stts;
            std::shared_ptr<ISOBMFF::TimeToSample> ctts;
            std::shared_ptr<ISOBMFF::STSS> stss;
            std::shared_ptr<ISOBMFF::STSC> stsc;
            std::shared_ptr<ISOBMFF::SampleSizes> stsz;
            std::shared_ptr<ISOBMFF::ChunkOffsets> stco;

            // The sample entry of that index (from 1), or null.
            std::shared_ptr<ISOBMFF::Box> SampleEntry(unsigned int index) const;
        };

        // Every trak of the movie box, in file order; none without one. A movie box that the
        // parser could not read fails with CorruptData and the parser's reason.
        std::vector<TrackBoxes> FindTracks(const ISOBMFF::File& root);

        // What the track holds; never fails (a table that cannot be resolved is its problem).
        TrackInfo DescribeTrack(const TrackBoxes& track, std::uint64_t fileSize, const LimitSettings& limits);

        // Every sample in decoding order, each checked to lie inside a file of `fileSize`
        // bytes. Fails with CorruptData where the tables are missing or disagree, with
        // LimitExceeded beyond limits.maxTrackFrames or limits.maxTrackDecodedArea; work and
        // memory are in proportion to the samples, which are bounded so before any is resolved.
        std::vector<TrackSample> ResolveSamples(const TrackBoxes& track, std::uint64_t fileSize, const LimitSettings& limits);

        // The main picture track: the first "pict" (else "vide") track that is no thumbnail or
        // auxiliary of another and has a visual sample entry; 0 if none.
        unsigned int MainPictureTrack(const std::vector<TrackInfo>& tracks);
    }
}

#endif
