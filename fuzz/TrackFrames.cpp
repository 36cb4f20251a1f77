// Fuzz target: the track paths. An input whose first byte is even (as a box size's first byte
// is) is a whole file; an odd one picks, from its next bytes, the faults of a small test-side sequence (counts, chunk layout,
// offsets, field widths, an edit list, a second sample entry) and then flips bytes of its movie
// box. Either way the File is opened in the wide mode, every track described and resolved, and
// the main picture track's frames decoded and encoded, under small limits.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include <Tessalume/Error.hpp>
#include <Tessalume/File.hpp>

#include "conversion/TrackConversion.hpp"
#include "support/SequenceWriter.hpp"

namespace
{
    volatile std::uint64_t sink;

    // Reads the input's bytes one at a time, zeros once they run out.
    struct Bytes
    {
        const std::uint8_t* data;
        std::size_t size;
        std::size_t position = 0;
        std::uint8_t Next() { return position < size ? data[position++] : 0; }
        std::uint32_t Next32() { return std::uint32_t(Next()) << 24 | std::uint32_t(Next()) << 16 | std::uint32_t(Next()) << 8 | Next(); }
    };

    std::vector<std::uint8_t> StructuredFile(Bytes& input)
    {
        static const TessalumeTest::EncodedSequence frames = TessalumeTest::EncodeSequence(32, 32, 5, 3);
        TessalumeTest::SequenceLayout layout;
        layout.frames = frames;
        const std::uint8_t faults = input.Next();
        layout.samplesPerChunk = 1 + input.Next() % 6;
        layout.stz2 = faults & 1;
        layout.co64 = faults & 2;
        layout.withoutSTSS = faults & 4;
        if (faults & 8)
            layout.declaredSampleCount = input.Next32();
        if (faults & 16)
            layout.constantSampleSize = input.Next32();
        if (faults & 32)
            layout.chunkOffsetShift = static_cast<std::int32_t>(input.Next32());
        if (faults & 64)
            layout.editStart = static_cast<std::int8_t>(input.Next());
        if (faults & 128)
            layout.secondEntrySize = std::make_pair(std::uint16_t(input.Next() * 4), std::uint16_t(input.Next() * 4));
        std::vector<std::uint8_t> file = layout.Build();
        // Then the rest: pairs of (position in the movie box, value to XOR).
        const std::size_t movieEnd = file.size() > 64 ? file.size() - 1 : file.size();
        while (input.position + 3 <= input.size && movieEnd > 0)
        {
            const std::size_t at = (std::size_t(input.Next()) << 8 | input.Next()) % movieEnd;
            file[at] ^= input.Next();
        }
        return file;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Bytes input{data, size, 1};
    std::vector<std::uint8_t> file = (data[0] & 1) ? StructuredFile(input) : std::vector<std::uint8_t>(data, data + size);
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
