// The File's queries on tracks, and their samples framed for the decoder.
#include <limits>
#include <stdexcept>

#include "Tessalume/Error.hpp"
#include "container/AV1Units.hpp"
#include "container/FileState.hpp"
#include "container/HEVCStream.hpp"
#include "container/TrackBoxes.hpp"
#include "container/TrackStreams.hpp"
#include "foundation/Failure.hpp"

namespace HEIC
{
    namespace
    {
        // Returns a copy, whose shared pointers keep the boxes in use after the list of tracks is
        // gone. A trak without a tkhd has no ID and cannot match; if two tracks share an ID, the
        // first in file order is taken.
        Container::TrackBoxes FindTrack(const File& file, unsigned int trackID)
        {
            for (Container::TrackBoxes& track : Container::FindTracks(*FileInternals::Of(file).root))
                if (track.tkhd && track.tkhd->GetTrackID() == trackID)
                    return track;
            throw Error(ErrorCode::NoSuchItem, "No track " + std::to_string(trackID));
        }

        // The OBUs of an AV1 sample, checked before the decoder sees them; the first sample
        // must bring a sequence header, in the configuration or its own.
        std::vector<unsigned char> AV1TemporalUnit(const ISOBMFF::AV1C& configuration, std::vector<std::uint8_t>& data, unsigned int trackID,
                                                   bool first)
        {
            const std::string name = "AV1 track " + std::to_string(trackID);
            // Every sample is scanned, not just the first, because the scan is also what rejects
            // OBUs that do not add up; it has to stay ahead of the early return.
            const bool sequence = AV1Units::Scan(data, name).has_value();
            if (!first)
                return data;
            const std::vector<std::uint8_t>& configOBUs = configuration.GetConfigOBUs();
            // The configuration is scanned only when the sample brings no sequence header of its
            // own; either one is enough to start decoding.
            if (!sequence && !AV1Units::Scan(configOBUs, name))
                throw Error(ErrorCode::CorruptData, name + " has no sequence header");
            std::vector<unsigned char> stream;
            // The configuration's OBUs go in front even if the sample has its own header, so that
            // a header found only there is read before the frames that need it. 12 bytes of
            // configuration and a sample of 500 give 512.
            stream.reserve(configOBUs.size() + data.size());
            stream.insert(stream.end(), configOBUs.begin(), configOBUs.end());
            stream.insert(stream.end(), data.begin(), data.end());
            return stream;
        }

        // hev1 differs from hvc1 only in where its parameter sets may be.
        Codec CodecOfSampleEntry(const std::string& type)
        {
            // Other types go through unchanged; one that maps to neither HEVC nor AV1 is refused
            // by the switch in CodingOfTrack.
            return Container::CodecOfItemType(type == "hev1" ? "hvc1" : type);
        }
    }

    std::vector<TrackInfo> File::GetTracks() const
    {
        std::vector<TrackInfo> tracks;
        // Describing a track never fails, so one with damaged tables does not hide the others.
        // File order is kept, which the choice of the first fitting picture track relies on.
        for (const Container::TrackBoxes& track : Container::FindTracks(*impl->root))
            tracks.push_back(Container::DescribeTrack(track, impl->fileSize, impl->options.limits));
        return tracks;
    }

    unsigned int File::GetMainPictureTrackID() const { return Container::MainPictureTrack(GetTracks()); }

    std::vector<TrackSample> File::GetTrackSamples(unsigned int trackID) const
    {
        return Container::ResolveSamples(FindTrack(*this, trackID), impl->fileSize, impl->options.limits);
    }

    void File::GetTrackSampleData(const TrackSample& sample, std::vector<std::uint8_t>& out) const
    {
        out.clear();
        // The sample comes from the caller, so its range is checked here again, before any memory
        // is sized by it. Comparing with the bytes left avoids a sum that could wrap, and the
        // first test keeps the subtraction from going below zero. In a file of 1000 bytes, offset
        // 900 with size 100 passes and size 101 fails.
        if (sample.offset > impl->fileSize || sample.size > impl->fileSize - sample.offset)
            throw Error(ErrorCode::CorruptData, "Track sample reaches past the end of the file");
        out.resize(sample.size);
        try
        {
            impl->source->ReadAt(sample.offset, out.data(), out.size());
        }
        catch (const std::runtime_error& cause)
        {
            // Emptied again so that a caller who catches the error finds no zero-filled or
            // half-read sample; this has to come before the rethrow.
            out.clear();
            Failure::RethrowAs(Failure::ReadingCode(cause), "Cannot read track data from the file");
        }
    }

    Container::TrackCoding Container::CodingOfTrack(const File& file, unsigned int trackID)
    {
        const TrackBoxes track = FindTrack(file, trackID);
        // The first stsc entry picks the sample entry for the whole track, counted from 1; without
        // a usable table it is entry 1. An index that has no entry yields null, which the cast
        // passes on, and the track is then refused as holding no pictures.
        const unsigned int description =
            track.stsc && !track.stsc->GetEntries().empty() ? track.stsc->GetEntries().front().sampleDescriptionIndex : 1;
        const auto entry = std::dynamic_pointer_cast<ISOBMFF::VisualSampleEntry>(track.SampleEntry(description));
        if (!entry)
            throw Error(ErrorCode::Unsupported, "Track " + std::to_string(trackID) + " holds no pictures");
        TrackCoding coding;
        coding.codec = CodecOfSampleEntry(entry->GetName());
        coding.size = ImageSize{entry->GetWidth(), entry->GetHeight()};
        // The first nclx box counts and later ones do not replace it; colr boxes of other types
        // are passed over.
        for (const auto& box : entry->GetChildBoxes())
            if (const auto colr = std::dynamic_pointer_cast<ISOBMFF::COLR>(box))
                if (colr->GetColourType() == "nclx" && !coding.nclx)
                    coding.nclx = colr;
        coding.trackID = trackID;
        switch (coding.codec)
        {
        case Codec::HEVC: break;
        case Codec::AV1:
            coding.av1Configuration = FindBox<ISOBMFF::AV1C>(*entry, "av1C");
            if (!coding.av1Configuration)
                throw Error(ErrorCode::CorruptData, "Track " + std::to_string(trackID) + " has no AV1 configuration");
            // Called only for its failure: damaged configuration OBUs stop the track before a
            // frame is read. Finding no sequence header is no error yet, as the first sample may
            // bring one.
            AV1Units::Scan(coding.av1Configuration->GetConfigOBUs(), "AV1 track " + std::to_string(trackID));
            return coding;
        default: throw Error(ErrorCode::Unsupported, "Track of coding '" + entry->GetName() + "': not supported");
        }
        coding.hevcConfiguration = FindBox<ISOBMFF::HVCC>(*entry, "hvcC");
        if (!coding.hevcConfiguration)
            throw Error(ErrorCode::CorruptData, "Track " + std::to_string(trackID) + " has no HEVC configuration");
        // The field stores the length less one: 3 means lengths of 4 bytes, 0 means 1 byte. A
        // stored 2 would give 3 bytes, which is refused.
        const unsigned lengthSize = coding.hevcConfiguration->GetLengthSizeMinusOne() + 1u;
        if (lengthSize == 3)
            throw Error(ErrorCode::CorruptData, "Track " + std::to_string(trackID) + " has NAL length fields of 3 bytes");
        coding.nalLengthSize = lengthSize;
        return coding;
    }

    std::vector<unsigned char> Container::ReadTrackFrame(const File& file, const TrackCoding& coding, const TrackSample& sample, bool first)
    {
        std::vector<std::uint8_t> data;
        file.GetTrackSampleData(sample, data);
        // CodingOfTrack sets the AV1 configuration for AV1 tracks alone, so its presence tells the
        // codecs apart. Without it the HEVC configuration must be set, as CodingOfTrack ensures.
        if (coding.av1Configuration)
            return AV1TemporalUnit(*coding.av1Configuration, data, coding.trackID, first);
        if (first)
            return HEVCStream::Build(*coding.hevcConfiguration, data, coding.nalLengthSize);
        std::vector<unsigned char> stream;
        // Start codes can be longer than the length fields they replace, so the output may outgrow
        // the sample. Half as much again plus 4 bytes (1504 for a sample of 1000) is only a first
        // guess; the vector grows if units are many and tiny.
        stream.reserve(data.size() + data.size() / 2 + 4);
        HEVCStream::AppendUnits(stream, data.data(), data.size(), coding.nalLengthSize);
        return stream;
    }
}
