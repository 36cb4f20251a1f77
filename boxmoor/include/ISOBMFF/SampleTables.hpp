#ifndef ISOBMFF_SAMPLETABLES_HPP
#define ISOBMFF_SAMPLETABLES_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "ISOBMFF/Container.hpp"
#include "ISOBMFF/FullBox.hpp"

namespace ISOBMFF
{
    // stsd: the sample descriptions; a visual one (hvc1, hev1, av01, avc1, ...) is a
    // VisualSampleEntry, any other a generic box.
    class BOXMOOR_EXPORT STSD : public FullBox, public Container
    {
    public:
        ~STSD() override;
        std::vector<std::shared_ptr<Box>> GetChildBoxes() const override;

    private:
        friend class BoxReader;

        std::vector<std::shared_ptr<Box>> children;
    };

    // A visual sample entry: the coded size and the boxes after it, the decoder configuration
    // (hvcC, av1C, ...) among them, read as item properties are.
    class BOXMOOR_EXPORT VisualSampleEntry : public Box, public Container
    {
    public:
        ~VisualSampleEntry() override;
        // GetName() is the coding ("hvc1", "av01", ...).
        std::uint16_t GetDataReferenceIndex() const;
        std::uint16_t GetWidth() const;
        std::uint16_t GetHeight() const;
        std::vector<std::shared_ptr<Box>> GetChildBoxes() const override;

    private:
        friend class BoxReader;

        std::uint16_t dataReferenceIndex = 0;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::vector<std::shared_ptr<Box>> children;
    };

    // stts (decoding time deltas) and ctts (composition offsets): runs of samples that share a
    // value. A run's count may be huge while the box is small: nothing is allocated per sample.
    class BOXMOOR_EXPORT TimeToSample : public FullBox
    {
    public:
        struct Run
        {
            std::uint32_t sampleCount = 0;
            std::int64_t value = 0;  // stts: the delta; ctts: the offset (signed in version 1)
        };
        ~TimeToSample() override;
        const std::vector<Run>& GetRuns() const;

    private:
        friend class BoxReader;

        std::vector<Run> runs;
    };

    // stss: the numbers (from 1) of the sync samples.
    class BOXMOOR_EXPORT STSS : public FullBox
    {
    public:
        ~STSS() override;
        const std::vector<std::uint32_t>& GetSampleNumbers() const;

    private:
        friend class BoxReader;

        std::vector<std::uint32_t> sampleNumbers;
    };

    // stsc: from which chunk (from 1) on each chunk holds how many samples of which description.
    class BOXMOOR_EXPORT STSC : public FullBox
    {
    public:
        struct Entry
        {
            std::uint32_t firstChunk = 0;
            std::uint32_t samplesPerChunk = 0;
            std::uint32_t sampleDescriptionIndex = 0;
        };
        ~STSC() override;
        const std::vector<Entry>& GetEntries() const;

    private:
        friend class BoxReader;

        std::vector<Entry> entries;
    };

    // stsz or stz2: the size of each sample. With a constant size (stsz only) no entries are
    // stored and GetSampleCount may be any number.
    class BOXMOOR_EXPORT SampleSizes : public FullBox
    {
    public:
        ~SampleSizes() override;
        std::uint32_t GetConstantSize() const;  // 0: the sizes are in GetEntrySizes
        std::uint32_t GetSampleCount() const;
        const std::vector<std::uint32_t>& GetEntrySizes() const;

    private:
        friend class BoxReader;

        std::uint32_t constantSize = 0;
        std::uint32_t sampleCount = 0;
        std::vector<std::uint32_t> entrySizes;
    };

    // stco or co64: the file offset of each chunk.
    class BOXMOOR_EXPORT ChunkOffsets : public FullBox
    {
    public:
        ~ChunkOffsets() override;
        const std::vector<std::uint64_t>& GetOffsets() const;

    private:
        friend class BoxReader;

        std::vector<std::uint64_t> offsets;
    };
}

#endif
