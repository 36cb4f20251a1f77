/*
 * Encodes a run of independent test pictures and gathers them as the samples of one AV1 track,
 * with a single av1C for all.
 */
#include "support/AV1Sequence.hpp"

#include "support/AV1Fixtures.hpp"

namespace TessalumeTest
{
    EncodedSequence EncodeAV1Sequence(unsigned width, unsigned height, unsigned frames, PixelFormat format, const AV1EncodeOptions& options)
    {
        EncodedSequence sequence;
        sequence.width = width;
        sequence.height = height;
        for (unsigned index = 0; index < frames; ++index)
        {
            const EncodedAV1 picture = EncodeAV1TestPattern(width, height, format, 1 + index, options);
            // One configuration serves the whole track because size, format and options are the
            // same for each frame. With no frames it stays unset.
            if (index == 0)
                sequence.av1Configuration = AV1CBox(picture);
            sequence.samples.push_back(picture.itemData);
            sequence.sync.push_back(true);
        }
        return sequence;
    }
}
