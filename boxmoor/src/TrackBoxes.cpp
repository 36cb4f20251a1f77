// Accessors of the movie, track and sample table boxes.
#include "ISOBMFF/MOOV.hpp"
#include "ISOBMFF/SampleTables.hpp"
#include "ISOBMFF/TrackHeaders.hpp"

namespace ISOBMFF
{
    MOOV::~MOOV() = default;
    // Returns a copy of the list, so changing it leaves the box as it is, but the pointers lead to
    // the same child boxes.
    std::vector<std::shared_ptr<Box>> MOOV::GetChildBoxes() const { return children; }
    // Empty unless ReadMOOV caught an error, in which case the list of children is empty.
    std::string MOOV::GetReadFailure() const { return readFailure; }

    TimedHeader::~TimedHeader() = default;
    // Units per second for GetDuration. The reader lets 0 through, so test it before dividing.
    std::uint32_t TimedHeader::GetTimescale() const { return timescale; }
    std::uint64_t TimedHeader::GetDuration() const { return duration; }
    MVHD::~MVHD() = default;
    MDHD::~MDHD() = default;

    TKHD::~TKHD() = default;
    std::uint32_t TKHD::GetTrackID() const { return trackID; }
    // Counted in the timescale of the movie header, not in that of the track's media.
    std::uint64_t TKHD::GetDuration() const { return duration; }
    std::uint32_t TKHD::GetFixedWidth() const { return width; }
    std::uint32_t TKHD::GetFixedHeight() const { return height; }
    // Drops the 16 fraction bits: 0x07800000 gives 1920, and 0x00018000, which is 1.5, gives 1.
    std::uint32_t TKHD::GetWidth() const { return width >> 16; }
    std::uint32_t TKHD::GetHeight() const { return height >> 16; }
    // Bit 0 of the flags marks an enabled track.
    bool TKHD::IsEnabled() const { return (GetFlags() & 1) != 0; }

    HDLR::~HDLR() = default;
    std::string HDLR::GetHandlerType() const { return handlerType; }
    std::string HDLR::GetName() const { return name; }

    ELST::~ELST() = default;
    // The table getters return references to avoid copying long tables; a reference is valid only
    // while its box exists.
    const std::vector<ELST::Entry>& ELST::GetEntries() const { return entries; }

    TrackReference::~TrackReference() = default;
    const std::vector<std::uint32_t>& TrackReference::GetTrackIDs() const { return trackIDs; }

    STSD::~STSD() = default;
    std::vector<std::shared_ptr<Box>> STSD::GetChildBoxes() const { return children; }

    VisualSampleEntry::~VisualSampleEntry() = default;
    std::uint16_t VisualSampleEntry::GetDataReferenceIndex() const { return dataReferenceIndex; }
    std::uint16_t VisualSampleEntry::GetWidth() const { return width; }
    std::uint16_t VisualSampleEntry::GetHeight() const { return height; }
    std::vector<std::shared_ptr<Box>> VisualSampleEntry::GetChildBoxes() const { return children; }

    TimeToSample::~TimeToSample() = default;
    const std::vector<TimeToSample::Run>& TimeToSample::GetRuns() const { return runs; }

    STSS::~STSS() = default;
    const std::vector<std::uint32_t>& STSS::GetSampleNumbers() const { return sampleNumbers; }

    STSC::~STSC() = default;
    const std::vector<STSC::Entry>& STSC::GetEntries() const { return entries; }

    SampleSizes::~SampleSizes() = default;
    // When this is not 0 it is the size of every sample and GetEntrySizes is empty. When it is 0,
    // GetEntrySizes has one element for each sample.
    std::uint32_t SampleSizes::GetConstantSize() const { return constantSize; }
    std::uint32_t SampleSizes::GetSampleCount() const { return sampleCount; }
    const std::vector<std::uint32_t>& SampleSizes::GetEntrySizes() const { return entrySizes; }

    ChunkOffsets::~ChunkOffsets() = default;
    const std::vector<std::uint64_t>& ChunkOffsets::GetOffsets() const { return offsets; }
}
