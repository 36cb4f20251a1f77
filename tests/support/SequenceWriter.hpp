// Test-side image sequences: a short HEVC track encoded with x265 through libavcodec (an IDR
// frame, then P-frames that refer to those before them), written as a file of ftyp, moov and
// mdat with every table a test may want wrong (SequenceReader.hpp reads tracks back). Not part
// of the library.
//
//     TessalumeTest::SequenceLayout layout;
//     layout.frames = TessalumeTest::EncodeSequence(64, 48, 6);
//     layout.editStart = 2;                        // the first two frames are not shown
//     const TessalumeTest::Bytes file = layout.Build();
#ifndef TESSALUME_TEST_SEQUENCEWRITER_HPP
#define TESSALUME_TEST_SEQUENCEWRITER_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/HEVCEncoder.hpp"

namespace TessalumeTest
{
    struct EncodedSequence
    {
        EncodedPicture parameters;   // the VPS, SPS and PPS, and the first access unit's units
        std::vector<Bytes> samples;  // each access unit's units but parameter sets, 4-byte lengths before each
        std::vector<bool> sync;      // IDR frames
        // An AV1 track's av1C box (AV1Sequence.hpp): the sample entry is then av01 with it,
        // and `parameters` is unused.
        Bytes av1Configuration;
        unsigned width = 0;
        unsigned height = 0;
    };

    // `frames` pictures of the test pattern (another seed each), an IDR frame every
    // `keyInterval` (0: the first only), P-frames between, no B-frames.
    EncodedSequence EncodeSequence(unsigned width, unsigned height, unsigned frames, unsigned keyInterval = 0);

    struct SequenceLayout
    {
        EncodedSequence frames;
        std::string handler = "pict";
        std::string majorBrand = "msf1";
        std::uint32_t timescale = 30;
        std::uint32_t sampleDelta = 1;
        std::uint32_t samplesPerChunk = 2;       // the last chunk holds what is left
        std::optional<std::int64_t> editStart;   // one edit from that media time on
        bool stz2 = false;                       // 16-bit sizes in stz2 instead of stsz
        bool co64 = false;                       // 64-bit chunk offsets
        // Faults, each left out by default.
        std::optional<std::uint32_t> declaredSampleCount;  // stsz's count in place of the real one
        std::optional<std::uint32_t> constantSampleSize;   // stsz with one size for all, no entries
        std::int64_t chunkOffsetShift = 0;                 // added to every chunk offset
        std::optional<std::uint32_t> extraChunks;          // chunks added to stco (of the last offset)
        std::optional<std::pair<std::uint16_t, std::uint16_t>> secondEntrySize;   // a second sample entry of that size, named from chunk 2 on
        bool withoutHVCC = false;  // no configuration box: hvcC, or av1C for an AV1 track
        bool withoutSTSS = false;

        Bytes Build() const;
        // `before` (a file of image items), then this track's movie box and media data, its
        // chunk offsets moved by what goes before them: a file of both images and a track.
        Bytes BuildAfter(const Bytes& before) const;
    };
}

#endif
