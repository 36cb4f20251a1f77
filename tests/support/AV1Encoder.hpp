// Test-side AV1 encoding of small synthetic pictures, through the libaom encoder inside
// libavcodec ("libaom-av1"), at its fastest settings. Every call encodes exactly one key frame
// and returns its OBUs, so fixtures hold real, decodable AV1 data.
//
//     auto picture = TessalumeTest::MakeTestPattern(64, 48, PixelFormat::YUV444P10LE, 3);
//     auto coded   = TessalumeTest::EncodeAV1(picture);
//     coded.sequenceHeader      // the sequence header OBU, for an av1C's configuration OBUs
//     coded.itemData            // an av01 item's data: the OBUs without the temporal delimiter
//
// Thread-safe: no state is kept between calls.
#ifndef TESSALUME_TEST_AV1ENCODER_HPP
#define TESSALUME_TEST_AV1ENCODER_HPP

#include <cstdint>
#include <vector>

#include "support/HEVCEncoder.hpp"

namespace TessalumeTest
{
    struct AV1EncodeOptions
    {
        bool lossless = false;   // every sample as given (the quantizer is then ignored)
        int quantizer = 20;      // constant quality, 0..63 (lower is better)
        bool fullRange = true;   // the sequence header's colour range
        // The sequence header's matrix_coefficients (with primaries and transfer 2); 2 writes
        // no colour description.
        int matrix = 2;
        // Its colour_primaries and transfer_characteristics (2: unspecified).
        int primaries = 2;
        int transfer = 2;
    };

    // One OBU as the stream holds it: header, size field, payload.
    struct AV1OBU
    {
        unsigned type = 0;  // 1 sequence header, 2 temporal delimiter, 6 frame, ...
        Bytes bytes;
    };

    struct EncodedAV1
    {
        unsigned width = 0;
        unsigned height = 0;
        PixelFormat format = PixelFormat::YUV420P;
        std::vector<AV1OBU> obus;  // in stream order, the temporal delimiter left out
        Bytes sequenceHeader;      // the first sequence header OBU
        Bytes itemData;            // every OBU of `obus`, joined
        unsigned profile = 0;      // seq_profile
    };

    EncodedAV1 EncodeAV1(const RawPicture& picture, const AV1EncodeOptions& options = AV1EncodeOptions());
    EncodedAV1 EncodeAV1TestPattern(unsigned width, unsigned height, PixelFormat format = PixelFormat::YUV420P,
                                    std::uint32_t seed = 1, const AV1EncodeOptions& options = AV1EncodeOptions());

    // Splits a run of OBUs that all carry their size field; throws std::runtime_error for
    // bytes that are not such a run.
    std::vector<AV1OBU> SplitOBUs(const Bytes& bytes);
}

#endif
