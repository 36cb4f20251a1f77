/*
 * Turns the boxes of a movie's tracks into sample lists and track summaries. FindTracks collects
 * each track's boxes, leaving null what is absent; ResolveSamples then checks the counts and
 * limits before it allocates, places each sample in the file and sets its times. DescribeTrack
 * gathers what it can even from a damaged track and runs ResolveSamples only to learn whether it
 * fails. MainPictureTrack chooses among those summaries. Table indices for samples, chunks and
 * descriptions count from 1, while the vectors count from 0.
 */
#include "container/TrackBoxes.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "Tessalume/Error.hpp"

namespace HEIC
{
    namespace Container
    {
        namespace
        {
            // A null box, or one that is no container, gives null, so calls can be nested along a
            // path without a check at each level.
            template <typename T>
            std::shared_ptr<T> Child(const std::shared_ptr<ISOBMFF::Box>& box, const char* type)
            {
                const auto container = std::dynamic_pointer_cast<ISOBMFF::Container>(box);
                return container ? FindBox<T>(*container, type) : nullptr;
            }

            // The first of the two types that the container holds as class T.
            template <typename T>
            std::shared_ptr<T> EitherChild(const std::shared_ptr<ISOBMFF::Box>& box, const char* type, const char* other)
            {
                auto found = Child<T>(box, type);
                return found ? found : Child<T>(box, other);
            }

            // Absent boxes are no error at this point: their pointers stay null, and whoever uses
            // a track decides which of them it needs.
            TrackBoxes ReadTrack(const std::shared_ptr<ISOBMFF::Box>& trak)
            {
                TrackBoxes track;
                track.tkhd = Child<ISOBMFF::TKHD>(trak, "tkhd");
                track.tref = Child<ISOBMFF::ContainerBox>(trak, "tref");
                track.elst = Child<ISOBMFF::ELST>(Child<ISOBMFF::ContainerBox>(trak, "edts"), "elst");
                const auto mdia = Child<ISOBMFF::ContainerBox>(trak, "mdia");
                track.mdhd = Child<ISOBMFF::MDHD>(mdia, "mdhd");
                track.hdlr = Child<ISOBMFF::HDLR>(mdia, "hdlr");
                const auto stbl = Child<ISOBMFF::ContainerBox>(Child<ISOBMFF::ContainerBox>(mdia, "minf"), "stbl");
                track.stsd = Child<ISOBMFF::STSD>(stbl, "stsd");
                track.stts = Child<ISOBMFF::TimeToSample>(stbl, "stts");
                track.ctts = Child<ISOBMFF::TimeToSample>(stbl, "ctts");
                track.stss = Child<ISOBMFF::STSS>(stbl, "stss");
                track.stsc = Child<ISOBMFF::STSC>(stbl, "stsc");
                // Both size tables, and both offset tables, are read through a common class, so
                // later code need not know which form the file used.
                track.stsz = EitherChild<ISOBMFF::SampleSizes>(stbl, "stsz", "stz2");
                track.stco = EitherChild<ISOBMFF::ChunkOffsets>(stbl, "stco", "co64");
                return track;
            }

            std::string TrackName(const TrackBoxes& track)
            {
                return "Track " + std::to_string(track.tkhd ? track.tkhd->GetTrackID() : 0);
            }

            // Does not return, which lets callers go on to use what they have just checked.
            [[noreturn]] void Corrupt(const TrackBoxes& track, const std::string& what)
            {
                throw Error(ErrorCode::CorruptData, TrackName(track) + " " + what);
            }

            ImageSize EntrySize(const TrackBoxes& track, unsigned int index)
            {
                // A missing entry, or one that is not visual, falls back to the size in the track
                // header, and without a header to the default size.
                const auto entry = std::dynamic_pointer_cast<ISOBMFF::VisualSampleEntry>(track.SampleEntry(index));
                if (entry)
                    return ImageSize{entry->GetWidth(), entry->GetHeight()};
                return track.tkhd ? ImageSize{track.tkhd->GetWidth(), track.tkhd->GetHeight()} : ImageSize();
            }

            // The sample entries that the chunks name must exist and agree in size: a sequence
            // whose frames change size is not one picture track.
            void CheckDescriptions(const TrackBoxes& track)
            {
                const std::size_t entries = track.stsd ? track.stsd->GetChildBoxes().size() : 0;
                ImageSize first;
                for (const ISOBMFF::STSC::Entry& entry : track.stsc->GetEntries())
                {
                    // Description indices count from 1, so 0 is refused as well as an index above
                    // the number of entries.
                    if (entry.sampleDescriptionIndex == 0 || entry.sampleDescriptionIndex > entries)
                        Corrupt(track, "names sample description " + std::to_string(entry.sampleDescriptionIndex) + " of " + std::to_string(entries));
                    const ImageSize size = EntrySize(track, entry.sampleDescriptionIndex);
                    // The default size doubles as "none seen yet": an entry of that size does not
                    // settle the track's size, and the next entry does. Once a size is settled,
                    // any other is refused.
                    if (first == ImageSize())
                        first = size;
                    else if (size != first)
                        Corrupt(track, "has frames of " + std::to_string(first.width) + "x" + std::to_string(first.height) + " and of " +
                                           std::to_string(size.width) + "x" + std::to_string(size.height) + " pixels");
                }
            }

            // Offsets and sizes of every sample, chunk after chunk, as stsc lays them out.
            void PlaceSamples(const TrackBoxes& track, std::uint64_t fileSize, std::vector<TrackSample>& samples)
            {
                // Needs stsc, stco and stsz to be present and `samples` to have the declared count
                // already. With no constant size, the size table must hold one entry for each
                // sample.
                const std::vector<ISOBMFF::STSC::Entry>& runs = track.stsc->GetEntries();
                const std::vector<std::uint64_t>& chunks = track.stco->GetOffsets();
                const std::uint32_t constant = track.stsz->GetConstantSize();
                const std::vector<std::uint32_t>& sizes = track.stsz->GetEntrySizes();
                // Without a run from chunk 1 on, the first chunks would have no sample count.
                if (runs.empty() || runs.front().firstChunk != 1)
                    Corrupt(track, "has a sample-to-chunk table that does not start at chunk 1");
                std::size_t run = 0;
                std::size_t placed = 0;
                for (std::size_t chunk = 1; chunk <= chunks.size(); ++chunk)
                {
                    // A run holds until the next one's first chunk: with runs starting at 1 and 4,
                    // chunks 1 to 3 use the first and chunk 4 onwards the second.
                    while (run + 1 < runs.size() && runs[run + 1].firstChunk <= chunk)
                    {
                        // Starts must strictly rise. Runs at 1, 5, 3 are caught at chunk 5, where
                        // the step to the third run would go back.
                        if (runs[run + 1].firstChunk <= runs[run].firstChunk)
                            Corrupt(track, "has a sample-to-chunk table out of order");
                        ++run;
                    }
                    std::uint64_t offset = chunks[chunk - 1];
                    for (std::uint32_t k = 0; k < runs[run].samplesPerChunk; ++k)
                    {
                        // Tested before the indexing below, so that a large samplesPerChunk cannot
                        // write past the vector.
                        if (placed == samples.size())
                            Corrupt(track, "has chunks that hold more samples than its " + std::to_string(samples.size()) + " sizes");
                        TrackSample& sample = samples[placed];
                        sample.size = constant != 0 ? constant : sizes[placed];
                        sample.descriptionIndex = runs[run].sampleDescriptionIndex;
                        if (sample.size == 0)
                            Corrupt(track, "has an empty sample " + std::to_string(placed + 1));
                        // The offset is compared first so that the subtraction cannot wrap. In a
                        // file of 1000 bytes, a sample at 900 may have 100 bytes but not 101.
                        if (offset > fileSize || sample.size > fileSize - offset)
                            Corrupt(track, "has sample " + std::to_string(placed + 1) + " past the end of the file");
                        sample.offset = offset;
                        // Samples of a chunk lie back to back. The check above keeps the sum
                        // within the file size, so it cannot overflow.
                        offset += sample.size;
                        ++placed;
                    }
                }
                // A run left over starts past the last chunk, such as one at chunk 5 of a track
                // with 3.
                if (run + 1 < runs.size())
                    Corrupt(track, "has a sample-to-chunk table that names chunks it does not have");
                // Too many samples were refused in the loop; this catches too few, which would
                // leave entries at the end unplaced.
                if (placed != samples.size())
                    Corrupt(track, "has chunks that hold " + std::to_string(placed) + " samples, not its " + std::to_string(samples.size()));
            }

            // Runs of values, one a sample; samples past the last run take its value (0 without runs).
            template <typename Set>
            void ForEachRunValue(const ISOBMFF::TimeToSample* table, std::size_t count, const Set& set)
            {
                // Runs that total more than the count are cut off. Runs of 2 x 10 and 1 x 20 over
                // 5 samples give 10, 10, 20, 20, 20.
                std::size_t index = 0;
                std::int64_t last = 0;
                if (table)
                    for (const ISOBMFF::TimeToSample::Run& run : table->GetRuns())
                    {
                        last = run.value;
                        for (std::uint32_t k = 0; k < run.sampleCount && index < count; ++k)
                            set(index++, run.value);
                    }
                while (index < count)
                    set(index++, last);
            }

            void SetTimes(const TrackBoxes& track, std::vector<TrackSample>& samples)
            {
                // Each sample gets the sum of the deltas before it, its own delta counting only
                // for the next: deltas 10, 10, 20 give the times 0, 10, 20.
                std::int64_t time = 0;
                ForEachRunValue(track.stts.get(), samples.size(), [&](std::size_t index, std::int64_t delta) {
                    samples[index].decodingTime = time;
                    // Far beyond any real track; keeps the sums in range.
                    time = std::min<std::int64_t>(time + delta, std::numeric_limits<std::int64_t>::max() / 4);
                });
                // Must follow the pass above, as it adds to the decoding times. Without a ctts the
                // offsets are 0 and both times are equal.
                ForEachRunValue(track.ctts.get(), samples.size(), [&](std::size_t index, std::int64_t offset) {
                    samples[index].compositionTime = samples[index].decodingTime + offset;
                });
                // No table and an empty table differ: without one the samples keep their default
                // sync flag, while an empty one clears it for all.
                if (!track.stss)
                    return;
                for (TrackSample& sample : samples)
                    sample.sync = false;
                // Sample numbers count from 1; those outside the track are ignored rather than
                // refused.
                for (const std::uint32_t number : track.stss->GetSampleNumbers())
                    if (number >= 1 && number <= samples.size())
                        samples[number - 1].sync = true;
            }

            std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b)
            {
                // Dividing the maximum by a tests for overflow without causing it, and the test
                // for 0 guards that division.
                return a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a ? std::numeric_limits<std::uint64_t>::max() : a * b;
            }
        }

        std::shared_ptr<ISOBMFF::Box> TrackBoxes::SampleEntry(unsigned int index) const
        {
            // Counts from 1 as stsc does; 0, an index past the end and a missing stsd all give
            // null.
            if (!stsd || index == 0)
                return nullptr;
            const auto entries = stsd->GetChildBoxes();
            return index <= entries.size() ? entries[index - 1] : nullptr;
        }

        std::vector<TrackBoxes> FindTracks(const ISOBMFF::File& root)
        {
            std::vector<TrackBoxes> tracks;
            const auto moov = FindBox<ISOBMFF::MOOV>(root, "moov");
            if (!moov)
                return tracks;
            // A file without a moov simply has no tracks, but a moov that recorded a read failure
            // is an error, so that a partial list is not taken for the whole.
            if (!moov->GetReadFailure().empty())
                throw Error(ErrorCode::CorruptData, "Tracks cannot be read: " + moov->GetReadFailure());
            for (const auto& box : moov->GetChildBoxes())
                if (box->GetName() == "trak")
                    tracks.push_back(ReadTrack(box));
            return tracks;
        }

        std::vector<TrackSample> ResolveSamples(const TrackBoxes& track, std::uint64_t fileSize, const LimitSettings& limits)
        {
            // The helpers below use these three without checking. The timing and sync tables are
            // optional and may be null.
            if (!track.stsz || !track.stco || !track.stsc)
                Corrupt(track, "has no sample table");
            const std::uint64_t count = track.stsz->GetSampleCount();
            if (count == 0)
                Corrupt(track, "has no samples");
            // The count comes from the file, so this limit and the next check must both stand
            // before the vector is allocated.
            if (count > limits.maxTrackFrames)
                throw Error(ErrorCode::LimitExceeded, TrackName(track) + " of " + std::to_string(count) + " samples exceeds the limit of " +
                                                          std::to_string(limits.maxTrackFrames) + " frames");
            // Each sample takes a byte of the file at least: a count beyond that is no table.
            if (count > fileSize)
                Corrupt(track, "declares " + std::to_string(count) + " samples, more than the file's bytes");
            CheckDescriptions(track);
            // One size can stand for the whole track because CheckDescriptions has refused
            // differing ones. With an empty table description 1 is used, and PlaceSamples then
            // refuses the track.
            const ImageSize size = EntrySize(track, track.stsc->GetEntries().empty() ? 1 : track.stsc->GetEntries().front().sampleDescriptionIndex);
            // Saturation keeps a huge product above the limit instead of letting it wrap to a
            // small one; 100 frames of 1920x1080 count as 207,360,000 pixels.
            const std::uint64_t area = SaturatingProduct(SaturatingProduct(size.width, size.height), count);
            if (area > limits.maxTrackDecodedArea)
                throw Error(ErrorCode::LimitExceeded, TrackName(track) + " of " + std::to_string(count) + " frames of " + std::to_string(size.width) +
                                                          "x" + std::to_string(size.height) + " pixels exceeds the limit of " +
                                                          std::to_string(limits.maxTrackDecodedArea) + " decoded pixels");
            std::vector<TrackSample> samples(static_cast<std::size_t>(count));
            PlaceSamples(track, fileSize, samples);
            SetTimes(track, samples);
            return samples;
        }

        TrackInfo DescribeTrack(const TrackBoxes& track, std::uint64_t fileSize, const LimitSettings& limits)
        {
            TrackInfo info;
            info.trackID = track.tkhd ? track.tkhd->GetTrackID() : 0;
            info.handler = track.hdlr ? track.hdlr->GetHandlerType() : std::string();
            info.sampleCount = track.stsz ? track.stsz->GetSampleCount() : 0;
            // The first run's description speaks for the track, and the first entry does where
            // there is no run.
            const unsigned int description = track.stsc && !track.stsc->GetEntries().empty() ? track.stsc->GetEntries().front().sampleDescriptionIndex : 1;
            if (const auto entry = track.SampleEntry(description))
                info.codec = entry->GetName();
            info.size = EntrySize(track, description);
            info.timescale = track.mdhd ? track.mdhd->GetTimescale() : 0;
            if (track.stts)
            {
                std::uint64_t counted = 0;
                for (const auto& run : track.stts->GetRuns())
                {
                    // Takes no more samples than are left: with 5 samples, runs of 3 and 4 count
                    // as 3 and 2. The inner minimum keeps the subtraction from wrapping.
                    const std::uint64_t samples = std::min<std::uint64_t>(run.sampleCount, info.sampleCount - std::min(counted, info.sampleCount));
                    counted += samples;
                    info.duration = std::min(info.duration + SaturatingProduct(samples, static_cast<std::uint64_t>(run.value)),
                                             std::numeric_limits<std::uint64_t>::max() / 2);
                }
            }
            // Both must be nonzero for a rate to exist. 48 samples at a timescale of 600 over a
            // duration of 1200 give 24 frames a second.
            if (info.duration != 0 && info.timescale != 0)
                info.frameRate = static_cast<double>(info.sampleCount) * info.timescale / static_cast<double>(info.duration);
            if (track.elst)
                for (const ISOBMFF::ELST::Entry& edit : track.elst->GetEntries())
                    if (edit.mediaTime >= 0)
                    {
                        info.editStart = edit.mediaTime;
                        break;
                    }
            if (track.tref)
                for (const auto& box : track.tref->GetChildBoxes())
                    if (const auto reference = std::dynamic_pointer_cast<ISOBMFF::TrackReference>(box))
                        info.references.push_back({reference->GetName(), {reference->GetTrackIDs().begin(), reference->GetTrackIDs().end()}});
            // Run for its verdict alone; the samples are dropped. An Error becomes the summary's
            // problem text and the fields filled so far remain, while other exceptions pass
            // through.
            try
            {
                ResolveSamples(track, fileSize, limits);
            }
            catch (const Error& error)
            {
                info.problem = error.what();
            }
            return info;
        }

        unsigned int MainPictureTrack(const std::vector<TrackInfo>& tracks)
        {
            // Every "pict" track is tried before any "vide" one: with a video as track 1 and a
            // picture sequence as track 2, track 2 is chosen if it qualifies. Within a handler the
            // first in the list wins.
            for (const char* handler : {"pict", "vide"})
                for (const TrackInfo& track : tracks)
                {
                    // Thumbnail and auxiliary tracks serve another track, so they cannot be the
                    // main one.
                    const bool dependent = std::any_of(track.references.begin(), track.references.end(), [](const TrackReferenceList& reference) {
                        return reference.type == "thmb" || reference.type == "auxl";
                    });
                    // An empty codec means that no sample entry was found, so such a track is
                    // passed over.
                    if (track.handler == handler && !dependent && !track.codec.empty())
                        return track.trackID;
                }
            return 0;
        }
    }
}
