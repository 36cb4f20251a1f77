// Quantized DCT coefficients of a JPEG file's components, handed to the compressor that
// entropy-codes them a few rows of blocks at a time.
#ifndef TESSALUME_ENCODING_JPEG_COEFFICIENTROWS_HPP
#define TESSALUME_ENCODING_JPEG_COEFFICIENTROWS_HPP

#include <cstdio>

#include <jpeglib.h>

namespace HEIC
{
    class CoefficientRows
    {
    public:
        static constexpr int Components = 3;  // Y, Cb, Cr

        virtual ~CoefficientRows() = default;
        // `count` rows of blocks of `component` from block row `first` on, or null when they
        // will never be there (the encoding then fails). Must not throw: libjpeg's frames are
        // below the call.
        virtual JBLOCKARRAY Rows(int component, JDIMENSION first, JDIMENSION count) noexcept = 0;
    };
}

#endif
