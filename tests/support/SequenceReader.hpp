// An independent reader of a track's samples, walked box by box here, and their decoder, a
// libavcodec context of the test's own: what a test compares the library's frames with. Not
// part of the library.
#ifndef TESSALUME_TEST_SEQUENCEREADER_HPP
#define TESSALUME_TEST_SEQUENCEREADER_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "support/HEVCEncoder.hpp"

namespace TessalumeTest
{
    struct ReadSample
    {
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
    };
    struct ReadTrack
    {
        std::string handler;
        std::vector<Bytes> parameterSets;  // of the hvcC, in stored order
        std::vector<ReadSample> samples;
    };
    // The tracks of the file's moov, walked here box by box (stsz, stsc, stco only; no edit
    // lists). Throws std::runtime_error for a file it cannot walk.
    std::vector<ReadTrack> ReadTracks(const Bytes& file);

    // An 8-bit 4:2:0 picture as decoded, in the order that the decoder gives them.
    struct DecodedFrame
    {
        unsigned width = 0;
        unsigned height = 0;
        Bytes y, cb, cr;  // rows packed
        bool fullRange = false;
        int matrix = 2;
    };
    // Every sample of the track decoded through one libavcodec context of the test's own.
    std::vector<DecodedFrame> DecodeTrack(const Bytes& file, const ReadTrack& track);
}

#endif
