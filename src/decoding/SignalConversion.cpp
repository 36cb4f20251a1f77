/*
 * Converts 8-bit 4:2:0 samples of a given colour signal to interleaved RGB or JPEG YCbCr, or to
 * 4:2:0 planes of JPEG YCbCr. The constructor picks one of four ways and, for the two that compute
 * through a map, fills fixed-point tables; the conversions only read them. For each 2x2 block the
 * chroma entries are summed once, then each pixel adds its luma entry. RGB ends in a lookup that
 * shifts and clamps together; JPEG YCbCr first tests whether the pixel's RGB needs clamping,
 * because only then must it go through RGB explicitly.
 */
#include "decoding/SignalConversion.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "decoding/BlockWalk420.hpp"
#include "decoding/YUV420PConversion.hpp"

namespace HEIC
{
    namespace YUV420P
    {
        namespace
        {
            constexpr int Shift = SignalConversion::FractionBits;
            constexpr double Unit = static_cast<double>(1 << Shift);
            // Half of one whole step: added before a right shift by Shift, it turns the shift's
            // rounding down into rounding to nearest.
            constexpr std::int32_t Half = 1 << (Shift - 1);

            // Nearest fixed-point step, for instance 1.402 * 2^20 = 1470103.55 becomes 1470104.
            // The result fits 32 bits only while the value stays between -2048 and 2048.
            std::int32_t Fixed(double value) { return static_cast<std::int32_t>(std::llround(value * Unit)); }

            // Borrowed pointers to a SignalConversion's tables, so a stage must not outlive the
            // object it was made from. The inline functions below take their tables through it.
            struct RGBStage
            {
                const std::int32_t* luma;
                const std::int32_t (*cb)[256];
                const std::int32_t (*cr)[256];
                const std::uint8_t* clamp;
            };

            // The further tables of the way through clamped RGB. `bias` is what must come off an
            // RGB sum, besides Half, to get the plain channel value back.
            struct JPEGStage
            {
                const std::int32_t* luma;
                const std::int32_t (*cb)[256];
                const std::int32_t (*cr)[256];
                const std::int64_t (*matrix)[3];
                const std::int32_t* add;
                std::int32_t bias;
            };

            // The chroma sums of one 2x2 block.
            struct Block
            {
                std::int32_t sum[3];

                Block(const RGBStage& stage, unsigned cb, unsigned cr)
                {
                    for (int c = 0; c < 3; ++c)
                        sum[c] = stage.cb[c][cb] + stage.cr[c][cr];
                }
            };

            // The luma entry already holds the bias and Half, which keeps the sum positive and
            // makes the shifted value a direct index. With a bias of 180 steps, a channel of 100.4
            // gives 100.4 + 180 + 0.5, so index 280, and clamp[280] is 100.
            inline void RGBOf(const RGBStage& stage, const Block& block, unsigned y, std::uint8_t* out)
            {
                const std::int32_t luma = stage.luma[y];
                out[0] = stage.clamp[static_cast<std::uint32_t>(luma + block.sum[0]) >> Shift];
                out[1] = stage.clamp[static_cast<std::uint32_t>(luma + block.sum[1]) >> Shift];
                out[2] = stage.clamp[static_cast<std::uint32_t>(luma + block.sum[2]) >> Shift];
            }

            // JPEG's YCbCr of one pixel in fixed point, without the half for rounding: the
            // composed map where its RGB lies inside the cube, else that RGB clamped and mapped.
            struct JPEGBlock
            {
                Block rgb;
                std::int32_t sum[3];

                JPEGBlock(const RGBStage& stage, const JPEGStage& jpeg, unsigned cb, unsigned cr) : rgb(stage, cb, cr)
                {
                    for (int c = 0; c < 3; ++c)
                        sum[c] = jpeg.cb[c][cb] + jpeg.cr[c][cr];
                }
            };

            // 255 in fixed point, 267386880: the upper end of each RGB channel, with the fraction
            // kept.
            constexpr std::int32_t CubeSide = 255 << Shift;

            // Whether luma y with the block's chroma gives RGB inside the cube. Each channel
            // grows with luma, so a block whose darkest and brightest pixels are inside has
            // all of them inside.
            inline bool InCube(const RGBStage& stage, const JPEGStage& jpeg, const Block& block, unsigned y)
            {
                // The luma entry was built for RGBOf's lookup; taking off Half and the bias leaves
                // the unrounded channel, 0 to CubeSide when inside the cube. A negative sum turns
                // into a huge number as unsigned, so one comparison per channel tests both ends.
                const std::int32_t luma = stage.luma[y] - Half - jpeg.bias;
                return static_cast<std::uint32_t>(luma + block.sum[0]) <= static_cast<std::uint32_t>(CubeSide) &&
                       static_cast<std::uint32_t>(luma + block.sum[1]) <= static_cast<std::uint32_t>(CubeSide) &&
                       static_cast<std::uint32_t>(luma + block.sum[2]) <= static_cast<std::uint32_t>(CubeSide);
            }

            inline void JPEGOf(const RGBStage& stage, const JPEGStage& jpeg, const JPEGBlock& block, unsigned y, std::int32_t* out)
            {
                // The same test as InCube, written out because the three channel values are needed
                // again when it fails.
                const std::int32_t luma = stage.luma[y] - Half - jpeg.bias;
                std::int32_t rgb[3] = {luma + block.rgb.sum[0], luma + block.rgb.sum[1], luma + block.rgb.sum[2]};
                if (static_cast<std::uint32_t>(rgb[0]) <= static_cast<std::uint32_t>(CubeSide) &&
                    static_cast<std::uint32_t>(rgb[1]) <= static_cast<std::uint32_t>(CubeSide) &&
                    static_cast<std::uint32_t>(rgb[2]) <= static_cast<std::uint32_t>(CubeSide))
                {
                    // Inside the cube clamping would change nothing, so the composed map gives the
                    // result straight from the samples. Its chroma is the same for whatever luma
                    // the pixel has.
                    out[0] = jpeg.luma[y] + block.sum[0];
                    out[1] = block.sum[1];
                    out[2] = block.sum[2];
                    return;
                }
                // Outside the cube the clamped RGB no longer depends linearly on the samples, so
                // the composed tables do not apply, and this pixel's chroma may differ from its
                // neighbours' in the same block.
                for (std::int32_t& value : rgb)
                    value = std::clamp(value, 0, CubeSide);
                // A 30-bit coefficient times a 20-bit-fraction channel has 50 fraction bits; the
                // shift by 30 brings it back to 20, in which `add` is held. The products need 64
                // bits: a channel alone takes up to 28 and the coefficient's fraction 30 more.
                for (unsigned c = 0; c < 3; ++c)
                    out[c] = static_cast<std::int32_t>((jpeg.matrix[c][0] * rgb[0] + jpeg.matrix[c][1] * rgb[1] + jpeg.matrix[c][2] * rgb[2]) >> 30) +
                             jpeg.add[c];
            }

            // Rounded; RGB's cube lies within 0 .. 255.5 of JPEG's YCbCr.
            inline std::uint8_t YCbCrByte(std::int32_t value)
            {
                // The upper clamp is really reached: pure blue has a Cb of 128 + 0.5 * 255 =
                // 255.5, which rounds to 256 and would wrap to 0 in a byte.
                const std::int32_t code = (value + Half) >> Shift;
                return static_cast<std::uint8_t>(code < 0 ? 0 : code > 255 ? 255 : code);
            }

            // What Convert's lambda returns for a chroma pair: the sums are taken at construction,
            // so that Write needs only the luma. It refers to the stage on Convert's stack and
            // must not be kept beyond that call.
            struct RGBPixel
            {
                const RGBStage& stage;
                Block block;

                void Write(unsigned y, std::uint8_t* out) const { RGBOf(stage, block, y, out); }
            };

            // Writes the chroma of each pixel by itself, since interleaved output has room for
            // pixels of one block that clamp differently. ConvertPlanes has one chroma pair for
            // the block and has to average instead.
            struct YCbCrPixel
            {
                const RGBStage& stage;
                const JPEGStage& jpeg;
                JPEGBlock block;

                void Write(unsigned y, std::uint8_t* out) const
                {
                    std::int32_t values[3];
                    JPEGOf(stage, jpeg, block, y, values);
                    for (unsigned c = 0; c < 3; ++c)
                        out[c] = YCbCrByte(values[c]);
                }
            };

            // A block of any pixels, cut or not: each pixel keeps its own luma; the block's
            // chroma is the mean of its pixels', rounded once.
            void MixedBlock(const RGBStage& stage, const JPEGStage& jpeg, const JPEGBlock& block, const PictureView& picture,
                            const MutablePictureView& out, std::uint64_t bx, std::uint64_t by, std::uint8_t* cbOut, std::uint8_t* crOut)
            {
                const std::uint64_t top = 2 * by, left = 2 * bx;
                // At an odd height the last block has one row, and at an odd width the last has
                // one column: with width 5, block 2 starts at column 4 and has no column 5 to read
                // or write.
                const unsigned rows = top + 1 < picture.size.height ? 2 : 1;
                const unsigned columns = left + 1 < picture.size.width ? 2 : 1;
                // Four values of at most 255.5 in fixed point add up to 1071644672, which still
                // fits 32 bits.
                std::int32_t sum[2] = {0, 0};
                for (unsigned dy = 0; dy < rows; ++dy)
                    for (unsigned dx = 0; dx < columns; ++dx)
                    {
                        std::int32_t values[3];
                        JPEGOf(stage, jpeg, block, picture.plane[0].Row(top + dy)[left + dx], values);
                        out.plane[0].Row(top + dy)[left + dx] = YCbCrByte(values[0]);
                        sum[0] += values[1];
                        sum[1] += values[2];
                    }
                const unsigned count = rows * columns;  // 1, 2 or 4
                // Divides by the count while the fraction bits are still there, so that rounding
                // happens once: values of 100, 100, 101 and 101 have the mean 100.5, which
                // YCbCrByte makes 101.
                const int shift = count == 4 ? 2 : count == 2 ? 1 : 0;
                cbOut[bx] = YCbCrByte(sum[0] >> shift);
                crOut[bx] = YCbCrByte(sum[1] >> shift);
            }

        }

        // The tables are left as they are for the classic kinds, which read none of them.
        SignalConversion::SignalConversion(const ColourSignal& signal, Target target)
        {
            // The samples already are JPEG's YCbCr, so no map is needed; the conversions must go
            // by `kind` before they read a table.
            if (ColourMatrix::IsJPEGYCbCr(signal, 8))
            {
                kind = target == Target::RGB ? Kind::Classic : Kind::Copy;
                return;
            }
            kind = target == Target::RGB ? Kind::RGB : Kind::ViaRGB;

            // One luma table serves all three channels, which works only if the map has the same
            // luma factor and the same offset in each row. The check below refuses a map without
            // that instead of giving wrong colours.
            const ColourMatrix::Affine map = ColourMatrix::ToRGB(signal, 8);
            for (int c = 1; c < 3; ++c)
                if (map.m[c][0] != map.m[0][0] || map.add[c] != map.add[0])
                    throw std::logic_error("Colour map without one luma term for its channels");

            // The lowest and highest value any pixel can reach, to place the clamping table.
            double lowest = 0.0;
            double highest = 0.0;
            for (int c = 0; c < 3; ++c)
            {
                // Luma and the two chroma samples vary independently, so the sum of each term's
                // own extremes bounds every combination of them without trying all 2^24.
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
            const int below = static_cast<int>(std::ceil(-lowest)) + 1;
            // The table must cover the highest shifted sum, including Half and the tables'
            // rounding. With a lowest of -179.2 and a highest of 433.3, `below` is 181 and top is
            // 434 + 181 + 2 = 617, while the highest index reached is about 614.
            const int top = static_cast<int>(std::ceil(highest)) + below + 2;
            // With 20 fraction bits a signed 32-bit sum has 11 bits for whole steps, so an index
            // has to stay below 2048.
            if (top >= (1 << (31 - Shift)))
                throw std::logic_error("Colour map out of range for its tables");
            clamp.resize(static_cast<std::size_t>(top));
            // Index `below` stands for the value 0: entries before it clamp to 0, and those after
            // below + 255 clamp to 255.
            for (int index = 0; index < top; ++index)
                clamp[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(std::clamp(index - below, 0, 255));

            for (int code = 0; code < 256; ++code)
            {
                // The offset, the bias and Half go into the luma entry alone, so each sum has them
                // exactly once and the chroma entries stay signed, plain terms.
                lumaTerm[code] = Fixed(map.m[0][0] * (code - map.in[0]) + map.add[0]) + (below << Shift) + Half;
                for (int c = 0; c < 3; ++c)
                {
                    cbTerm[c][code] = Fixed(map.m[c][1] * (code - map.in[1]));
                    crTerm[c][code] = Fixed(map.m[c][2] * (code - map.in[2]));
                }
            }

            // The remaining tables are read only on the way to JPEG's YCbCr and stay unfilled for
            // RGB.
            if (kind != Kind::ViaRGB)
                return;
            // Must equal the amount put into lumaTerm above; InCube and JPEGOf subtract it again.
            bias = below << Shift;
            const ColourMatrix::Affine jpeg = ColourMatrix::RGBToJPEGYCbCr();
            double composed[3][3] = {};
            for (int c = 0; c < 3; ++c)
            {
                for (int i = 0; i < 3; ++i)
                {
                    // The product of the two matrices: first the signal's map to RGB, then JPEG's
                    // map from RGB.
                    for (int k = 0; k < 3; ++k)
                        composed[c][i] += jpeg.m[c][k] * map.m[k][i];
                    // 30 bits keep the coefficient's error harmless: at most 2^-31 times a channel
                    // below 2^28 is under an eighth of a 20-bit step.
                    rgbToJPEG[c][i] = std::llround(jpeg.m[c][i] * static_cast<double>(std::int64_t(1) << 30));
                }
                jpegAdd[c] = Fixed(jpeg.add[c]);
            }
            // JPEG's chroma takes nothing from luma: its rows of the matrix add up to zero.
            for (int c = 1; c < 3; ++c)
                if (std::fabs(composed[c][0]) > 1e-9)
                    throw std::logic_error("Colour map whose JPEG chroma depends on luma");
            for (int code = 0; code < 256; ++code)
            {
                jpegLuma[code] = Fixed(composed[0][0] * (code - map.in[0]));
                for (int c = 0; c < 3; ++c)
                {
                    // JPEG's offset sits in the Cb entries only, so a block's chroma sum has it
                    // once.
                    jpegCb[c][code] = Fixed(composed[c][1] * (code - map.in[1]) + jpeg.add[c]);
                    jpegCr[c][code] = Fixed(composed[c][2] * (code - map.in[2]));
                }
            }
        }

        void SignalConversion::Convert(const PictureView& picture, std::uint8_t* out) const
        {
            // These only point at members. For the Classic and Copy kinds the tables are unfilled,
            // and those cases do not touch the stages.
            const RGBStage stage{lumaTerm, cbTerm, crTerm, clamp.data()};
            const JPEGStage jpeg{jpegLuma, jpegCb, jpegCr, rgbToJPEG, jpegAdd, bias};
            switch (kind)
            {
            case Kind::Classic: ToRGB(picture, out); break;
            case Kind::Copy: ToYCbCr(picture, out); break;
            case Kind::RGB:
                ForEachBlock420(picture, out, [&stage](unsigned cb, unsigned cr) { return RGBPixel{stage, Block(stage, cb, cr)}; });
                break;
            case Kind::ViaRGB:
                ForEachBlock420(picture, out, [&stage, &jpeg](unsigned cb, unsigned cr) { return YCbCrPixel{stage, jpeg, JPEGBlock(stage, jpeg, cb, cr)}; });
                break;
            }
        }

        // Wraps loose plane pointers in a view, both chroma planes with one stride, and goes on to
        // the overload above.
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
            // For JPEG's YCbCr this is the Copy kind. Rows are copied one at a time because the
            // strides of the two views may differ.
            if (kind != Kind::ViaRGB)
            {
                for (std::uint64_t y = 0; y < height; ++y)
                    std::copy(picture.plane[0].Row(y), picture.plane[0].Row(y) + width, out.plane[0].Row(y));
                for (unsigned i = 1; i < 3; ++i)
                    for (std::uint64_t y = 0; y < picture.PlaneHeight(i); ++y)
                        std::copy(picture.plane[i].Row(y), picture.plane[i].Row(y) + blockColumns, out.plane[i].Row(y));
                return;
            }
            const RGBStage stage{lumaTerm, cbTerm, crTerm, clamp.data()};
            const JPEGStage jpeg{jpegLuma, jpegCb, jpegCr, rgbToJPEG, jpegAdd, bias};
            for (std::uint64_t by = 0; by < picture.PlaneHeight(1); ++by)
            {
                const std::uint8_t* cb = picture.plane[1].Row(by);
                const std::uint8_t* cr = picture.plane[2].Row(by);
                std::uint8_t* cbOut = out.plane[1].Row(by);
                std::uint8_t* crOut = out.plane[2].Row(by);
                const std::uint64_t top = 2 * by;
                const unsigned rows = top + 1 < height ? 2 : 1;
                const std::uint8_t* luma0 = picture.plane[0].Row(top);
                // When the height is odd the last row has no partner; luma1 then repeats luma0 so
                // that no pointer is formed past the plane, and `whole` is 0, so the loop that
                // uses it is skipped.
                const std::uint8_t* luma1 = rows == 2 ? picture.plane[0].Row(top + 1) : luma0;
                std::uint8_t* out0 = out.plane[0].Row(top);
                std::uint8_t* out1 = rows == 2 ? out.plane[0].Row(top + 1) : out0;
                // Whole blocks whose pixels all lie inside the cube share their chroma, which
                // takes nothing from luma, and each takes its luma from the composed map alone.
                const std::uint64_t whole = rows == 2 ? width / 2 : 0;
                // Shared by both loops: the second goes on where the first stopped. At an odd
                // width that leaves the last column's block, and in a single last row every block.
                std::uint64_t bx = 0;
                for (; bx < whole; ++bx)
                {
                    const JPEGBlock block(stage, jpeg, cb[bx], cr[bx]);
                    const std::uint64_t x = 2 * bx;
                    const unsigned a = luma0[x], b = luma0[x + 1], c = luma1[x], d = luma1[x + 1];
                    // Two cube tests decide for four pixels, since the channels grow with luma.
                    const unsigned darkest = std::min(std::min(a, b), std::min(c, d));
                    const unsigned brightest = std::max(std::max(a, b), std::max(c, d));
                    // If either end clamps, some pixels may have chroma of their own, so
                    // MixedBlock goes through them one by one.
                    if (!InCube(stage, jpeg, block.rgb, darkest) || !InCube(stage, jpeg, block.rgb, brightest))
                    {
                        MixedBlock(stage, jpeg, block, picture, out, bx, by, cbOut, crOut);
                        continue;
                    }
                    // The same sum as JPEGOf's inside branch, without its test, which the darkest
                    // and brightest pixels have already answered for all four.
                    out0[x] = YCbCrByte(jpeg.luma[a] + block.sum[0]);
                    out0[x + 1] = YCbCrByte(jpeg.luma[b] + block.sum[0]);
                    out1[x] = YCbCrByte(jpeg.luma[c] + block.sum[0]);
                    out1[x + 1] = YCbCrByte(jpeg.luma[d] + block.sum[0]);
                    cbOut[bx] = YCbCrByte(block.sum[1]);
                    crOut[bx] = YCbCrByte(block.sum[2]);
                }
                for (; bx < blockColumns; ++bx)  // cut at the right or bottom edge
                    MixedBlock(stage, jpeg, JPEGBlock(stage, jpeg, cb[bx], cr[bx]), picture, out, bx, by, cbOut, crOut);
            }
        }
    }
}
