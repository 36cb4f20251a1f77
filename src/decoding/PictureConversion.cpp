/*
 * Turns bands of rows of a decoded picture into interleaved RGB or RGBA pixels. The constructors
 * check the depths, derive the colour map and alpha scale, and pick one instance of ConvertRows by
 * sample size, chroma format and layout. Convert checks the picture against that choice, clips the
 * band to the picture and calls the chosen loop through its pointer. The loop works out chroma
 * products once per chroma row and alpha codes once per output row, then adds the luma part for
 * each pixel. Convert changes nothing in the converter and its scratch rows are local to the call,
 * so bands do not depend on each other or on their order.
 */
#include "decoding/PictureConversion.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Tessalume/Error.hpp"

namespace HEIC
{
    namespace
    {
        // ColourMatrix::ToCode without a library call: for values in range, the whole part and
        // the exact remainder decide, halves away from zero.
        inline unsigned Code(double value, unsigned outputMax)
        {
            // Both bounds are tested before the cast, because converting a double outside the
            // range of unsigned is undefined.
            if (value > outputMax)
                return outputMax;
            // Written as a negation so that NaN, which fails every comparison, also gives 0.
            if (!(value >= 0.0))
                return 0;
            const auto whole = static_cast<unsigned>(value);
            // 127.5 has whole part 127 and remainder 0.5, giving 128; 127.49 stays 127. The sum
            // cannot pass outputMax, since a value at the maximum has no remainder.
            return whole + (value - whole >= 0.5 ? 1u : 0u);
        }

        // Copies bytes instead of writing through a cast pointer, so a 16-bit output pixel may
        // start at an odd address.
        template <typename Out>
        inline void Store(std::uint8_t* at, unsigned value)
        {
            const auto sample = static_cast<Out>(value);
            std::memcpy(at, &sample, sizeof sample);
        }

        // The index counts samples, not bytes; the copy makes no demand on the row's alignment.
        template <typename Sample>
        inline unsigned Load(const std::uint8_t* row, std::uint64_t index)
        {
            Sample sample;
            std::memcpy(&sample, row + index * sizeof(Sample), sizeof sample);
            return sample;
        }

        // Alpha codes of one output row, nearest sample of the alpha picture.
        void AlphaRow(const PictureConverter::Prepared& prepared, const PictureView& alpha, std::uint64_t y, const ImageSize& size,
                      unsigned outputMax, std::vector<std::uint16_t>& codes)
        {
            // Rounds down, so the result stays below the alpha height for every y inside the
            // picture: with 540 alpha rows for 1080 picture rows, y = 1079 gives 539.
            const std::uint64_t alphaY = alpha.size.height == size.height ? y : y * alpha.size.height / size.height;
            const std::uint8_t* row = alpha.plane[0].Row(alphaY);
            const bool sameWidth = alpha.size.width == size.width;
            for (std::uint64_t x = 0; x < size.width; ++x)
            {
                const std::uint64_t alphaX = sameWidth ? x : x * alpha.size.width / size.width;
                const unsigned code = prepared.alphaBytes == 2 ? Load<std::uint16_t>(row, alphaX) : Load<std::uint8_t>(row, alphaX);
                // The offset is a double, so a code below it goes negative instead of wrapping,
                // and Code clamps it to 0. For limited range at 8 bits, 235 gives (235 - 16) * 255
                // / 219 = 255.
                codes[x] = static_cast<std::uint16_t>(Code((code - prepared.alphaOffset) * prepared.alphaScale, outputMax));
            }
        }

        // Converts rows firstRow up to but not including lastRow; `out` is where firstRow goes,
        // not row 0 of the picture. The shifts turn a pixel position into a chroma position, and
        // Sample and Out set the bytes read and written per value.
        template <typename Sample, unsigned ShiftX, unsigned ShiftY, bool Monochrome, typename Out, bool Alpha>
        void ConvertRows(const PictureConverter::Prepared& prepared, const PictureView& picture, const PictureView* alpha,
                         std::uint64_t firstRow, std::uint64_t lastRow, std::uint8_t* out, std::ptrdiff_t stride)
        {
            constexpr unsigned outputMax = sizeof(Out) == 1 ? 255u : 65535u;
            constexpr unsigned channels = Alpha ? 4 : 3;
            const ColourMatrix::Affine& map = prepared.map;
            const std::uint64_t width = picture.size.width;
            const std::uint64_t chromaWidth = Monochrome ? 1 : picture.PlaneWidth(1);
            // Per chroma sample, the chroma products of each channel, as Evaluate forms them.
            std::vector<double> terms(6 * chromaWidth);
            // Starts at full opacity, which is what RGBA output keeps when no alpha picture
            // overwrites it.
            std::vector<std::uint16_t> alphaCodes(Alpha ? width : 0, static_cast<std::uint16_t>(outputMax));
            const bool withAlphaPicture = Alpha && prepared.withAlphaPicture && alpha != nullptr;
            if (Monochrome)
            {
                // Neutral chroma: the chroma offset of the picture's own coding.
                const double neutral = static_cast<double>(1u << (picture.format.bitDepth - 1));
                for (unsigned c = 0; c < 3; ++c)
                {
                    terms[2 * c] = map.m[c][1] * (neutral - map.in[1]);
                    terms[2 * c + 1] = map.m[c][2] * (neutral - map.in[2]);
                }
            }
            // No row has this index, so the first row of a band always computes its products, even
            // when it starts in the middle of a chroma block.
            std::uint64_t termsRow = ~std::uint64_t(0);
            for (std::uint64_t y = firstRow; y < lastRow; ++y, out += stride)
            {
                // With 4:2:0, luma rows 4 and 5 both use chroma row 2, so the second reuses the
                // products of the first.
                if (!Monochrome && (y >> ShiftY) != termsRow)
                {
                    termsRow = y >> ShiftY;
                    const std::uint8_t* cbRow = picture.plane[1].Row(termsRow);
                    const std::uint8_t* crRow = picture.plane[2].Row(termsRow);
                    for (std::uint64_t cx = 0; cx < chromaWidth; ++cx)
                    {
                        const double cb = Load<Sample>(cbRow, cx);
                        const double cr = Load<Sample>(crRow, cx);
                        double* t = &terms[6 * cx];
                        for (unsigned c = 0; c < 3; ++c)
                        {
                            t[2 * c] = map.m[c][1] * (cb - map.in[1]);
                            t[2 * c + 1] = map.m[c][2] * (cr - map.in[2]);
                        }
                    }
                }
                if (withAlphaPicture)
                    AlphaRow(prepared, *alpha, y, picture.size, outputMax, alphaCodes);
                const std::uint8_t* lumaRow = picture.plane[0].Row(y);
                std::uint8_t* pixel = out;
                for (std::uint64_t x = 0; x < width; ++x, pixel += channels * sizeof(Out))
                {
                    const double luma = Load<Sample>(lumaRow, x);
                    // At a ShiftX of 1, pixels 6 and 7 both take the products of chroma sample 3.
                    const double* t = Monochrome ? terms.data() : &terms[6 * (x >> ShiftX)];
                    for (unsigned c = 0; c < 3; ++c)
                    {
                        const double value = map.m[c][0] * (luma - map.in[0]) + t[2 * c] + t[2 * c + 1] + map.add[c];
                        Store<Out>(pixel + c * sizeof(Out), Code(value, outputMax));
                    }
                    if (Alpha)
                        Store<Out>(pixel + 3 * sizeof(Out), alphaCodes[x]);
                }
            }
        }

        // The last step of the choice: the layout fixes the output type and whether a fourth
        // channel is written. An unlisted layout throws while the converter is being made, before
        // any row is converted.
        template <typename Sample, unsigned ShiftX, unsigned ShiftY, bool Monochrome>
        PictureConverter::Loop ForLayout(PixelLayout layout)
        {
            switch (layout)
            {
            case PixelLayout::RGB8: return ConvertRows<Sample, ShiftX, ShiftY, Monochrome, std::uint8_t, false>;
            case PixelLayout::RGBA8: return ConvertRows<Sample, ShiftX, ShiftY, Monochrome, std::uint8_t, true>;
            case PixelLayout::RGB16: return ConvertRows<Sample, ShiftX, ShiftY, Monochrome, std::uint16_t, false>;
            case PixelLayout::RGBA16: return ConvertRows<Sample, ShiftX, ShiftY, Monochrome, std::uint16_t, true>;
            default: throw Error(ErrorCode::Unsupported, "Unsupported picture format");
            }
        }

        // 4:2:2 halves the chroma only across, hence shifts of 1 and 0. Whatever is not listed is
        // read as 4:4:4, one chroma sample per pixel.
        template <typename Sample>
        PictureConverter::Loop ForChroma(ChromaFormat chroma, PixelLayout layout)
        {
            switch (chroma)
            {
            case ChromaFormat::Monochrome: return ForLayout<Sample, 0, 0, true>(layout);
            case ChromaFormat::YUV420: return ForLayout<Sample, 1, 1, false>(layout);
            case ChromaFormat::YUV422: return ForLayout<Sample, 1, 0, false>(layout);
            default: return ForLayout<Sample, 0, 0, false>(layout);
            }
        }

        // The loops read samples of one or two bytes, so nothing deeper than 16 bits fits.
        void CheckDepth(unsigned bitDepth)
        {
            if (bitDepth < 8 || bitDepth > 16)
                throw Error(ErrorCode::Unsupported, "Unsupported picture format");
        }
    }

    PictureConverter::PictureConverter(const PictureFormat& format, const ColourSignal& signal, PixelLayout layout)
        : format(format), layout(layout), prepared{}, loop(nullptr)
    {
        CheckDepth(format.bitDepth);
        // The map leads straight from sample codes to output codes, with white at 255 or 65535, so
        // the loop only has to round and clamp.
        prepared.map = ColourMatrix::ToRGB(signal, format.bitDepth, IsSixteenBit(layout) ? 65535 : 255);
        // Depths of 9 to 16 bits are stored in two bytes per sample, 8 bits in one.
        loop = format.bitDepth > 8 ? ForChroma<std::uint16_t>(format.chroma, layout) : ForChroma<std::uint8_t>(format.chroma, layout);
    }

    PictureConverter::PictureConverter(const PictureFormat& format, const ColourSignal& signal, PixelLayout layout, const AlphaCoding& alpha)
        : PictureConverter(format, signal, layout)
    {
        CheckDepth(alpha.bitDepth);
        const ColourMatrix::SampleCoding coding = ColourMatrix::CodingOf(alpha.range, alpha.bitDepth);
        prepared.withAlphaPicture = true;
        prepared.alphaOffset = coding.lumaOffset;
        // Full-range 10-bit alpha to 8-bit output scales by 255 / 1023, so code 1023 becomes 255.
        prepared.alphaScale = (IsSixteenBit(layout) ? 65535.0 : 255.0) / coding.lumaSpan;
        prepared.alphaBytes = alpha.bitDepth > 8 ? 2 : 1;
    }

    void PictureConverter::Convert(const PictureView& picture, const PictureView* alpha, std::uint64_t firstRow, std::uint64_t rowCount,
                                   std::uint8_t* out, std::ptrdiff_t stride) const
    {
        // The loop was chosen for one sample size and chroma format; another format would make it
        // read the planes wrongly.
        if (picture.format != format)
            throw Error(ErrorCode::Unsupported, "Unsupported picture format");
        // An alpha picture with no samples counts as none, and RGBA output is then opaque.
        if (alpha != nullptr && (alpha->size.width == 0 || alpha->size.height == 0 || alpha->plane[0].data == nullptr))
            alpha = nullptr;
        // Capping rowCount first keeps a huge count, meant as "all the rest", from wrapping the
        // sum. With 100 rows, a band of 20 from row 90 ends at 100 and writes 10 rows.
        const std::uint64_t lastRow = std::min(picture.size.height, firstRow + std::min(rowCount, picture.size.height));
        if (firstRow >= lastRow || picture.size.width == 0)
            return;
        loop(prepared, picture, alpha, firstRow, lastRow, out, stride);
    }
}
