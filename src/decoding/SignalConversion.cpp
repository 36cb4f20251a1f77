#include "decoding/SignalConversion.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "decoding/YUV420PConversion.hpp"

namespace HEIC
{
    namespace YUV420P
    {
        namespace
        {
            constexpr int Shift = SignalConversion::FractionBits;
            constexpr double Unit = static_cast<double>(1 << Shift);

            std::int32_t Fixed(double value) { return static_cast<std::int32_t>(std::llround(value * Unit)); }

            struct Tables
            {
                const std::int32_t (*luma)[256];
                const std::int32_t (*cb)[256];
                const std::int32_t (*cr)[256];
                const std::uint8_t* clamp;
            };

            // The chroma sums of one 2x2 block.
            struct Block
            {
                std::int32_t sum[3];

                Block(const Tables& tables, unsigned cb, unsigned cr)
                {
                    for (int c = 0; c < 3; ++c)
                        sum[c] = tables.cb[c][cb] + tables.cr[c][cr];
                }
            };

            template <bool SharedLuma>
            inline void WritePixel(const Tables& tables, const Block& block, unsigned y, std::uint8_t* out)
            {
                if (SharedLuma)
                {
                    const std::int32_t luma = tables.luma[0][y];
                    out[0] = tables.clamp[static_cast<std::uint32_t>(luma + block.sum[0]) >> Shift];
                    out[1] = tables.clamp[static_cast<std::uint32_t>(luma + block.sum[1]) >> Shift];
                    out[2] = tables.clamp[static_cast<std::uint32_t>(luma + block.sum[2]) >> Shift];
                }
                else
                {
                    out[0] = tables.clamp[static_cast<std::uint32_t>(tables.luma[0][y] + block.sum[0]) >> Shift];
                    out[1] = tables.clamp[static_cast<std::uint32_t>(tables.luma[1][y] + block.sum[1]) >> Shift];
                    out[2] = tables.clamp[static_cast<std::uint32_t>(tables.luma[2][y] + block.sum[2]) >> Shift];
                }
            }

            // One or two luma rows that share a chroma row; an odd width's last column takes
            // the chroma sample after the row's last pair, as the plane addressing says.
            template <bool SharedLuma, bool TwoRows>
            void ConvertRows(const Tables& tables, const std::uint8_t* luma0, std::uint64_t lumaStride, const std::uint8_t* cb,
                             const std::uint8_t* cr, std::uint64_t width, std::uint8_t* out0)
            {
                const std::uint8_t* luma1 = luma0 + lumaStride;
                std::uint8_t* out1 = out0 + 3 * width;
                const std::uint64_t pairs = width / 2;
                for (std::uint64_t cx = 0; cx < pairs; ++cx)
                {
                    const Block block(tables, cb[cx], cr[cx]);
                    WritePixel<SharedLuma>(tables, block, luma0[0], out0);
                    WritePixel<SharedLuma>(tables, block, luma0[1], out0 + 3);
                    luma0 += 2;
                    out0 += 6;
                    if (TwoRows)
                    {
                        WritePixel<SharedLuma>(tables, block, luma1[0], out1);
                        WritePixel<SharedLuma>(tables, block, luma1[1], out1 + 3);
                        luma1 += 2;
                        out1 += 6;
                    }
                }
                if (width % 2 != 0)
                {
                    const Block block(tables, cb[pairs], cr[pairs]);
                    WritePixel<SharedLuma>(tables, block, luma0[0], out0);
                    if (TwoRows)
                        WritePixel<SharedLuma>(tables, block, luma1[0], out1);
                }
            }

            template <bool SharedLuma>
            void ConvertPicture(const Tables& tables, const PictureView& picture, std::uint8_t* out)
            {
                const std::uint64_t width = picture.size.width;
                const std::uint64_t height = picture.size.height;
                const PlaneView& luma = picture.plane[0];
                for (std::uint64_t y = 0; y < height; y += 2)
                {
                    const std::uint8_t* cb = picture.plane[1].Row(y / 2);
                    const std::uint8_t* cr = picture.plane[2].Row(y / 2);
                    std::uint8_t* rowOut = out + 3 * y * width;
                    if (y + 1 < height)
                        ConvertRows<SharedLuma, true>(tables, luma.Row(y), static_cast<std::uint64_t>(luma.stride), cb, cr, width, rowOut);
                    else
                        ConvertRows<SharedLuma, false>(tables, luma.Row(y), static_cast<std::uint64_t>(luma.stride), cb, cr, width, rowOut);
                }
            }

            inline std::uint8_t Channel(const Tables& tables, unsigned channel, unsigned y, const Block& block)
            {
                return tables.clamp[static_cast<std::uint32_t>(tables.luma[channel][y] + block.sum[channel]) >> Shift];
            }
        }

        SignalConversion::SignalConversion(const ColourSignal& signal, Target target) : lumaTerm(), cbTerm(), crTerm()
        {
            if (target == Target::RGB && ColourMatrix::IsJPEGYCbCr(signal, 8))
            {
                kind = Kind::Classic;
                return;
            }
            if (target == Target::JPEGYCbCr && ColourMatrix::IsJPEGYCbCr(signal, 8))
            {
                kind = Kind::Copy;
                return;
            }
            const ColourMatrix::Affine map = target == Target::RGB ? ColourMatrix::ToRGB(signal, 8) : ColourMatrix::ToJPEGYCbCr(signal, 8);
            bool shared = true;
            for (int c = 1; c < 3; ++c)
                shared = shared && map.m[c][0] == map.m[0][0] && map.add[c] == map.add[0];
            kind = shared ? Kind::SharedLuma : Kind::Separate;

            // The lowest and highest value any pixel can reach, to place the clamping table.
            double lowest = 0.0;
            double highest = 0.0;
            for (int c = 0; c < 3; ++c)
            {
                double low[3] = {0.0, 0.0, 0.0};
                double high[3] = {0.0, 0.0, 0.0};
                for (int code = 0; code < 256; ++code)
                    for (int i = 0; i < 3; ++i)
                    {
                        const double term = map.m[c][i] * (code - map.in[i]) + (i == 0 ? map.add[c] : 0.0);
                        low[i] = code == 0 ? term : std::min(low[i], term);
                        high[i] = code == 0 ? term : std::max(high[i], term);
                    }
                lowest = std::min(lowest, low[0] + low[1] + low[2]);
                highest = std::max(highest, high[0] + high[1] + high[2]);
            }
            // Whole steps below zero that a sum can reach, and one to spare for rounding.
            const int bias = static_cast<int>(std::ceil(-lowest)) + 1;
            const int top = static_cast<int>(std::ceil(highest)) + bias + 2;
            if (top >= (1 << (31 - Shift)))
                throw std::logic_error("Colour map out of range for its tables");
            clamp.resize(static_cast<std::size_t>(top));
            for (int index = 0; index < top; ++index)
                clamp[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(std::clamp(index - bias, 0, 255));

            for (int c = 0; c < 3; ++c)
                for (int code = 0; code < 256; ++code)
                {
                    lumaTerm[c][code] = Fixed(map.m[c][0] * (code - map.in[0]) + map.add[c]) + (bias << Shift) + (1 << (Shift - 1));
                    cbTerm[c][code] = Fixed(map.m[c][1] * (code - map.in[1]));
                    crTerm[c][code] = Fixed(map.m[c][2] * (code - map.in[2]));
                }
        }

        void SignalConversion::Convert(const PictureView& picture, std::uint8_t* out) const
        {
            const Tables tables{lumaTerm, cbTerm, crTerm, clamp.data()};
            switch (kind)
            {
            case Kind::Classic: ToRGB(picture, out); break;
            case Kind::Copy: ToYCbCr(picture, out); break;
            case Kind::SharedLuma: ConvertPicture<true>(tables, picture, out); break;
            case Kind::Separate: ConvertPicture<false>(tables, picture, out); break;
            }
        }

        void SignalConversion::Convert(const std::uint8_t* luma, std::uint64_t lumaStride, const std::uint8_t* cb, const std::uint8_t* cr,
                                       std::uint64_t chromaStride, std::uint64_t width, std::uint64_t height, std::uint8_t* out) const
        {
            PictureView picture;
            picture.size = {width, height};
            picture.plane[0] = {luma, static_cast<std::ptrdiff_t>(lumaStride)};
            picture.plane[1] = {cb, static_cast<std::ptrdiff_t>(chromaStride)};
            picture.plane[2] = {cr, static_cast<std::ptrdiff_t>(chromaStride)};
            Convert(picture, out);
        }

        void SignalConversion::ConvertPlanes(const PictureView& picture, const MutablePictureView& out) const
        {
            const std::uint64_t width = picture.size.width;
            const std::uint64_t height = picture.size.height;
            const std::uint64_t blockColumns = picture.PlaneWidth(1);
            if (kind == Kind::Copy || kind == Kind::Classic)
            {
                for (std::uint64_t y = 0; y < height; ++y)
                    std::copy(picture.plane[0].Row(y), picture.plane[0].Row(y) + width, out.plane[0].Row(y));
                for (unsigned i = 1; i < 3; ++i)
                    for (std::uint64_t y = 0; y < picture.PlaneHeight(i); ++y)
                        std::copy(picture.plane[i].Row(y), picture.plane[i].Row(y) + blockColumns, out.plane[i].Row(y));
                return;
            }
            const Tables tables{lumaTerm, cbTerm, crTerm, clamp.data()};
            for (std::uint64_t by = 0; by < picture.PlaneHeight(1); ++by)
            {
                const std::uint8_t* cb = picture.plane[1].Row(by);
                const std::uint8_t* cr = picture.plane[2].Row(by);
                std::uint8_t* cbOut = out.plane[1].Row(by);
                std::uint8_t* crOut = out.plane[2].Row(by);
                const std::uint64_t top = 2 * by;
                const bool twoRows = top + 1 < height;
                const std::uint8_t* luma0 = picture.plane[0].Row(top);
                const std::uint8_t* luma1 = twoRows ? picture.plane[0].Row(top + 1) : luma0;
                std::uint8_t* out0 = out.plane[0].Row(top);
                std::uint8_t* out1 = twoRows ? out.plane[0].Row(top + 1) : out0;
                for (std::uint64_t bx = 0; bx < blockColumns; ++bx)
                {
                    const Block block(tables, cb[bx], cr[bx]);
                    // Chroma takes nothing from luma: any luma entry of its channel serves.
                    cbOut[bx] = Channel(tables, 1, 0, block);
                    crOut[bx] = Channel(tables, 2, 0, block);
                    const std::uint64_t x = 2 * bx;
                    out0[x] = Channel(tables, 0, luma0[x], block);
                    if (twoRows)
                        out1[x] = Channel(tables, 0, luma1[x], block);
                    if (x + 1 < width)
                    {
                        out0[x + 1] = Channel(tables, 0, luma0[x + 1], block);
                        if (twoRows)
                            out1[x + 1] = Channel(tables, 0, luma1[x + 1], block);
                    }
                }
            }
        }
    }
}
