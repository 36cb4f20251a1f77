// Any decoded picture (4:0:0 to 4:4:4, 8 to 16 bits) with its colour signal to interleaved RGB
// or RGBA pixels of 8 or 16 bits, a band of rows at a time, for the wide mode.
//
// Each value is ColourMatrix::Evaluate of the picture's map to RGB, clamped and rounded half
// away from zero (ColourMatrix::ToCode), with nearest-sample chroma: a chroma sample serves
// every pixel of its block. Monochrome pictures have neutral chroma, so R = G = B. 16-bit
// output spans the whole range: a full-range sample s of depth n gives round(s * 65535 /
// (2^n - 1)), and so do colours in proportion. Alpha comes from the luma plane of the alpha
// picture at its own depth and range (limited-range codes 16..235 at 8 bits mean 0..1), nearest
// sample where its size differs; it is not premultiplied. RGBA without an alpha picture is
// opaque.
//
// 16-bit samples are in the machine's order. The layout, depth and alpha are chosen once, when
// the converter is made: the loops are instantiated for each, with no call per pixel.
#ifndef TESSALUME_DECODING_PICTURECONVERSION_HPP
#define TESSALUME_DECODING_PICTURECONVERSION_HPP

#include <cstddef>
#include <cstdint>

#include "decoding/ColourMatrix.hpp"
#include "foundation/PictureView.hpp"
#include "foundation/PixelLayout.hpp"

namespace HEIC
{
    class PictureConverter
    {
    public:
        // The alpha picture's format and range, when alpha comes from one.
        struct AlphaCoding
        {
            std::uint8_t bitDepth = 8;
            SampleRange range = SampleRange::Full;
        };

        // Fails with "Unsupported picture format" for a depth outside 8..16.
        PictureConverter(const PictureFormat& format, const ColourSignal& signal, PixelLayout layout);
        PictureConverter(const PictureFormat& format, const ColourSignal& signal, PixelLayout layout, const AlphaCoding& alpha);

        // Rows firstRow .. firstRow + rowCount - 1 of `picture` (of the format given above),
        // written to `out`, one row every `stride` bytes. `alpha`, if not null and the
        // converter has alpha coding, gives the alpha channel; its plane 0 must hold its
        // size's samples. Rows past the picture's end are not written.
        void Convert(const PictureView& picture, const PictureView* alpha, std::uint64_t firstRow, std::uint64_t rowCount, std::uint8_t* out,
                     std::ptrdiff_t stride) const;

        PixelLayout Layout() const { return layout; }

        // What the loops need, prepared once.
        struct Prepared
        {
            ColourMatrix::Affine map;
            bool withAlphaPicture;
            double alphaOffset;
            double alphaScale;  // output codes per alpha code
            unsigned alphaBytes;  // 1 or 2 a sample
        };
        using Loop = void (*)(const Prepared&, const PictureView&, const PictureView*, std::uint64_t, std::uint64_t, std::uint8_t*, std::ptrdiff_t);

    private:
        PictureFormat format;
        PixelLayout layout;
        Prepared prepared;
        Loop loop;
    };
}

#endif
