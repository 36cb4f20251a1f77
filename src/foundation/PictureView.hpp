// Planar pixels together with what they are: chroma subsampling, bit depth, planes and the
// distance between their rows. The one currency between the HEVC decoder, the colour
// conversion and placement on a canvas; it owns nothing.
#ifndef TESSALUME_FOUNDATION_PICTUREVIEW_HPP
#define TESSALUME_FOUNDATION_PICTUREVIEW_HPP

#include <cstddef>
#include <cstdint>

#include "Tessalume/Types.hpp"

namespace HEIC
{
    enum class ChromaFormat : std::uint8_t
    {
        Monochrome,  // 4:0:0, luma only
        YUV420,
        YUV422,
        YUV444
    };

    // The range of the sample codes and the matrix that turns YCbCr into RGB, with the code
    // points of ITU-T H.273 (matrix 1 BT.709, 5 and 6 BT.601, 9 BT.2020 non-constant, 2
    // unspecified). Absent any signal in the file, H.265 says limited range.
    enum class SampleRange : std::uint8_t
    {
        Limited,
        Full
    };

    struct ColourSignal
    {
        SampleRange range = SampleRange::Limited;
        std::uint8_t matrix = 6;

        bool operator==(const ColourSignal& other) const { return range == other.range && matrix == other.matrix; }
        bool operator!=(const ColourSignal& other) const { return !(*this == other); }
    };

    struct PictureFormat
    {
        ChromaFormat chroma = ChromaFormat::YUV420;
        // 8 to 16. Deeper than 8 bits, every sample takes two bytes in the machine's order, its
        // value in the low bits.
        std::uint8_t bitDepth = 8;

        unsigned PlaneCount() const { return chroma == ChromaFormat::Monochrome ? 1 : 3; }
        unsigned BytesPerSample() const { return bitDepth > 8 ? 2 : 1; }
        // log2 of the horizontal and vertical subsampling of the chroma planes.
        unsigned ChromaShiftX() const { return chroma == ChromaFormat::YUV420 || chroma == ChromaFormat::YUV422 ? 1 : 0; }
        unsigned ChromaShiftY() const { return chroma == ChromaFormat::YUV420 ? 1 : 0; }

        bool operator==(const PictureFormat& other) const { return chroma == other.chroma && bitDepth == other.bitDepth; }
        bool operator!=(const PictureFormat& other) const { return !(*this == other); }
    };

    template <typename Byte>
    struct BasicPlaneView
    {
        Byte* data = nullptr;
        std::ptrdiff_t stride = 0;  // bytes from one row to the next

        Byte* Row(std::uint64_t y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
    };

    template <typename Byte>
    struct BasicPictureView
    {
        PictureFormat format;
        ImageSize size;                  // of the luma plane, in pixels
        BasicPlaneView<Byte> plane[3];   // Y, Cb, Cr; only Y for monochrome

        // Chroma planes cover every luma sample: their sides are rounded up.
        std::uint64_t PlaneWidth(unsigned index) const
        {
            const unsigned shift = index == 0 ? 0 : format.ChromaShiftX();
            return (size.width + ((1u << shift) - 1)) >> shift;
        }
        std::uint64_t PlaneHeight(unsigned index) const
        {
            const unsigned shift = index == 0 ? 0 : format.ChromaShiftY();
            return (size.height + ((1u << shift) - 1)) >> shift;
        }

        // `rows` rows from `firstRow` on, which is a whole number of chroma rows down.
        BasicPictureView Band(std::uint64_t firstRow, std::uint64_t rows) const
        {
            BasicPictureView band = *this;
            band.size.height = rows;
            for (unsigned i = 0; i < format.PlaneCount(); ++i)
                band.plane[i].data = plane[i].Row(i == 0 ? firstRow : firstRow >> format.ChromaShiftY());
            return band;
        }
    };

    using PlaneView = BasicPlaneView<const std::uint8_t>;
    using MutablePlaneView = BasicPlaneView<std::uint8_t>;
    using PictureView = BasicPictureView<const std::uint8_t>;
    using MutablePictureView = BasicPictureView<std::uint8_t>;

    inline PictureView AsConst(const MutablePictureView& view)
    {
        PictureView result;
        result.format = view.format;
        result.size = view.size;
        for (unsigned i = 0; i < 3; ++i)
            result.plane[i] = {view.plane[i].data, view.plane[i].stride};
        return result;
    }
}

#endif
