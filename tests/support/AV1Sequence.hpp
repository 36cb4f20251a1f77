// Test-side AVIF sequences: a short AV1 track for SequenceLayout (SequenceWriter.hpp), each
// frame a key frame of the test pattern encoded by libaom (AV1Encoder.hpp), one temporal unit
// a sample, the sequence header in the av1C's configuration OBUs and in every sample.
//
//     TessalumeTest::SequenceLayout layout;
//     layout.frames = TessalumeTest::EncodeAV1Sequence(64, 48, 4);
//     layout.majorBrand = "avis";
#ifndef TESSALUME_TEST_AV1SEQUENCE_HPP
#define TESSALUME_TEST_AV1SEQUENCE_HPP

#include "support/AV1Encoder.hpp"
#include "support/SequenceWriter.hpp"

namespace TessalumeTest
{
    // Frame i (from 0) is EncodeAV1TestPattern(width, height, format, 1 + i, options): the
    // picture that MakeAV1ImageFile makes with that seed.
    EncodedSequence EncodeAV1Sequence(unsigned width, unsigned height, unsigned frames, PixelFormat format = PixelFormat::YUV420P,
                                      const AV1EncodeOptions& options = AV1EncodeOptions());
}

#endif
