// 8-bit 4:2:0 planes of any colour signal to interleaved 3-byte pixels: RGB, or the
// full-range BT.601 YCbCr that a JPEG file holds. Full-range BT.601 goes through the classic
// loops of YUV420PConversion unchanged; every other signal through tables filled from
// ColourMatrix's map, so that each channel of a pixel is a luma entry plus a chroma sum taken
// once per 2x2 block, a shift and a clamp lookup. Its JPEG YCbCr is that of its RGB clamped to
// the cube (not rounded): inside the cube the composed map of the samples, a luma entry and
// the block's chroma; outside it the clamped RGB through JPEG's matrix.
//
// The tables hold the maps' terms in fixed point with 20 fraction bits, each rounded to the
// nearest step. A channel therefore comes out as the double formula gives it except where
// that value lies within a few 2^-20 of a rounding boundary (1.5 for RGB, 4 for JPEG's
// YCbCr), where it may come out one above or below; the test goes through every (Y, Cb, Cr)
// to show that.
#ifndef TESSALUME_DECODING_SIGNALCONVERSION_HPP
#define TESSALUME_DECODING_SIGNALCONVERSION_HPP

#include <cstdint>
#include <vector>

#include "decoding/ColourMatrix.hpp"
#include "foundation/PictureView.hpp"

namespace HEIC
{
    namespace YUV420P
    {
        enum class Target
        {
            RGB,
            JPEGYCbCr
        };

        class SignalConversion
        {
        public:
            static constexpr int FractionBits = 20;

            // A few thousand products: cheap enough to build for every tile.
            SignalConversion(const ColourSignal& signal, Target target);

            // As YUV420P::ToRGB and ToYCbCr of an 8-bit 4:2:0 picture, one chroma pair a 2x2
            // block: `out` receives 3 * width * height bytes, rows packed.
            void Convert(const PictureView& picture, std::uint8_t* out) const;
            void Convert(const std::uint8_t* luma, std::uint64_t lumaStride, const std::uint8_t* cb, const std::uint8_t* cr,
                         std::uint64_t chromaStride, std::uint64_t width, std::uint64_t height, std::uint8_t* out) const;

            // For JPEG's YCbCr only: the picture as 4:2:0 planes of the same size, each pixel's
            // luma as Convert gives it and each block's chroma the mean of its pixels', rounded
            // once. `out` may not overlap the picture.
            void ConvertPlanes(const PictureView& picture, const MutablePictureView& out) const;

            // Whether the samples go through unchanged (full-range BT.601 to JPEG's YCbCr).
            bool KeepsSamples() const { return kind == Kind::Copy; }

        private:
            enum class Kind
            {
                Classic,  // the three-decimal RGB formula of YUV420PConversion
                Copy,     // samples as they are
                RGB,      // the signal's map to RGB
                ViaRGB    // that RGB, clamped but not rounded, in JPEG's YCbCr
            };

            Kind kind;
            // Fixed point, biased so that every sum is positive: channel c of a pixel's RGB is
            // clamp[(luma[Y] + cb[c][Cb] + cr[c][Cr]) >> FractionBits].
            std::int32_t lumaTerm[256];
            std::int32_t cbTerm[3][256];
            std::int32_t crTerm[3][256];
            // JPEG's YCbCr, for ViaRGB. A pixel whose RGB lies inside the cube takes the
            // composed map of its samples: jpegLuma[Y] plus the block's chroma terms, which
            // alone make its chroma. One outside has its RGB clamped, then mapped by
            // rgbToJPEG (30 fraction bits) and jpegAdd. No half for rounding in either.
            std::int32_t jpegLuma[256];
            std::int32_t jpegCb[3][256];
            std::int32_t jpegCr[3][256];
            std::int64_t rgbToJPEG[3][3];
            std::int32_t jpegAdd[3];
            std::int32_t bias;  // what every RGB sum carries, in fixed point
            std::vector<std::uint8_t> clamp;
        };
    }
}

#endif
