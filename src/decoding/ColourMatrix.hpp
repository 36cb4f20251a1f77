// What the sample codes of a picture mean as colour: the luma weights Kr and Kb of each matrix,
// where the codes of a range sit at a bit depth, and from these, in double precision, the
// affine map from (Y, Cb, Cr) codes to RGB, and from RGB to the full-range BT.601 YCbCr
// that JPEG files hold. The map is the same for every chroma layout and bit depth; the fast kernels of
// each layout fill their tables from it and are tested against Evaluate.
#ifndef TESSALUME_DECODING_COLOURMATRIX_HPP
#define TESSALUME_DECODING_COLOURMATRIX_HPP

#include <cstdint>

#include "foundation/PictureView.hpp"

namespace HEIC
{
    namespace ColourMatrix
    {
        // E'Y = Kr R' + (1 - Kr - Kb) G' + Kb B'.
        struct LumaWeights
        {
            double kr;
            double kb;
        };

        // Whether the matrix code has weights of its own here: 1 (BT.709), 4 (FCC), 5 and 6
        // (BT.601), 7 (SMPTE 240M), 9 (BT.2020 non-constant luminance) and 10 (BT.2020
        // constant luminance, read with the non-constant weights as other decoders read it:
        // the true one needs the transfer function).
        bool HasOwnWeights(std::uint8_t matrix);

        // The weights of the code; every other code (2 unspecified, reserved ones, and those
        // that are no plain Kr/Kb matrix: identity, SMPTE 2085, ICtCp, chromaticity-derived)
        // is taken as BT.601, the matrix of unsignalled pictures.
        LumaWeights WeightsOf(std::uint8_t matrix);

        // Code 8, YCgCo: no weights, a map of its own in ToRGB.
        bool IsYCgCo(std::uint8_t matrix);

        // Codes of a range at a bit depth: Y = lumaOffset + lumaSpan * E'Y and
        // C = chromaOffset + chromaSpan * E'C, with E'Y in 0..1 and E'C in -0.5..0.5.
        // Limited: 16, 219 and 128, 224 at 8 bits, times 2^(depth - 8). Full: 0, 2^depth - 1
        // and 2^(depth - 1), 2^depth - 1.
        struct SampleCoding
        {
            double lumaOffset;
            double lumaSpan;
            double chromaOffset;
            double chromaSpan;
        };
        SampleCoding CodingOf(SampleRange range, unsigned bitDepth);

        // out[c] = m[c][0] * (Y - in[0]) + m[c][1] * (Cb - in[1]) + m[c][2] * (Cr - in[2]) + add[c]
        // in double precision and in that order, then clamped to 0..outputMax and rounded half
        // away from zero (Evaluate and ToCode).
        struct Affine
        {
            double in[3];
            double m[3][3];
            double add[3];
            unsigned outputMax;
        };

        // Codes of `signal` at `bitDepth` to R, G, B codes of 0..outputMax.
        //
        // Full-range BT.601 (matrix 5, 6, 2, or any but YCgCo without weights of its own) at 8
        // bits into 8-bit RGB keeps the coefficients the library has always used, 1.402, 0.344,
        // 0.714 and 1.772: every iPhone photo converts to the bytes it always did. Every other
        // signal takes coefficients derived from Kr and Kb (YCgCo its own).
        Affine ToRGB(const ColourSignal& signal, unsigned bitDepth, unsigned outputMax = 255);

        // 8-bit RGB to the full-range BT.601 YCbCr that a JPEG file holds and its decoders turn
        // back into RGB: Y = 0.299 R + 0.587 G + 0.114 B, Cb = (B - Y) / 1.772 + 128,
        // Cr = (R - Y) / 1.402 + 128. A picture of another signal reaches JPEG's YCbCr through
        // its RGB, clamped: what its own YCbCr has beyond RGB's cube would be clamped wrongly
        // in JPEG's.
        Affine RGBToJPEGYCbCr();

        // Whether a signal's codes already are JPEG's YCbCr, and whether ToRGB of it is the
        // classic three-decimal formula.
        bool IsJPEGYCbCr(const ColourSignal& signal, unsigned bitDepth);

        double Evaluate(const Affine& map, unsigned channel, double y, double cb, double cr);
        // Above outputMax gives outputMax, below 0 gives 0, otherwise the nearest whole
        // number, halves away from zero.
        unsigned ToCode(double value, unsigned outputMax);
    }
}

#endif
