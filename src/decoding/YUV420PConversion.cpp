// The pixel loops of YUV420PDecoder.
//
// The RGB conversion must give, for every (Y, Cb, Cr), exactly the byte that the double-
// precision formula with its clamping and rounding gives. Each channel is Y plus a term of the
// chroma alone, and that term is a whole number of thousandths (the coefficients have three
// decimals): t/1000 with t = 1402*(Cr-128) for R, 1772*(Cb-128) for B and
// -344*(Cb-128) - 714*(Cr-128) for G. Unless t/1000 ends in exactly .5, the value is at least
// 0.001 away from a rounding boundary, far beyond the error of the double arithmetic, so the
// byte is clamp(Y + nearest(t/1000)): a 256-byte window into one clamping table. Where it ends
// in .5, the double arithmetic decides, differently for different Y, so those few chroma
// values (about 130 of the 65536 Cb/Cr pairs) get a row of their own, filled by the formula.
// So every channel of a pixel is one table lookup, and the three rows are chosen once per 2x2
// block. The exhaustive test compares this with the formula for all 2^24 triples.
#include "decoding/YUV420PConversion.hpp"

#include "decoding/BlockWalk420.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace HEIC
{
    namespace YUV420P
    {
        namespace
        {
            // The formula, as written: double precision, left to right, no fused operations.
            std::uint8_t ToByte(double value)
            {
                if (value > 255.0)
                    return 255;
                if (value < 0.0)
                    return 0;
                return static_cast<std::uint8_t>(std::round(value));
            }

            double Red(int y, int cr) { return (static_cast<double>(cr) - 128) * 1.402 + y; }
            double Green(int y, int cb, int cr)
            {
                return y - (static_cast<double>(cb) - 128) * 0.344 - (static_cast<double>(cr) - 128) * 0.714;
            }
            double Blue(int y, int cb) { return (static_cast<double>(cb) - 128) * 1.772 + y; }

            class RGBTables
            {
            public:
                RGBTables() : green(65536)
                {
                    // Clamping table: lookup[clampOrigin + v] is v clamped to 0..255, for v in
                    // -clampOrigin .. clampOrigin + 255. Every term lies within +-227.
                    lookup.resize(clampSize);
                    for (int v = -clampOrigin; v < clampSize - clampOrigin; ++v)
                        lookup[clampOrigin + v] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);

                    for (int c = 0; c < 256; ++c)
                    {
                        red[c] = RowFor(1402 * (c - 128), [c](int y) { return Red(y, c); });
                        blue[c] = RowFor(1772 * (c - 128), [c](int y) { return Blue(y, c); });
                    }
                    for (int cb = 0; cb < 256; ++cb)
                        for (int cr = 0; cr < 256; ++cr)
                            green[(cb << 8) | cr] = RowFor(-344 * (cb - 128) - 714 * (cr - 128),
                                                           [cb, cr](int y) { return Green(y, cb, cr); });
                }

                // Rows: where in `lookup` the 256 bytes of a channel, indexed by Y, start. The
                // table holds 768 clamping bytes and about 130 own rows: 16 bits suffice.
                std::uint16_t red[256];
                std::uint16_t blue[256];
                std::vector<std::uint16_t> green;  // indexed by (Cb << 8) | Cr
                std::vector<std::uint8_t> lookup;

            private:
                static constexpr int clampOrigin = 256;
                static constexpr int clampSize = 768;

                template <typename Formula>
                std::uint16_t RowFor(int thousandths, Formula formula)
                {
                    int remainder = thousandths % 1000;
                    if (remainder == 500 || remainder == -500)
                    {
                        auto start = static_cast<std::uint16_t>(lookup.size());
                        for (int y = 0; y < 256; ++y)
                            lookup.push_back(ToByte(formula(y)));
                        return start;
                    }
                    // Nearest whole number of t/1000 (floor division of t + 500).
                    int shifted = thousandths + 500;
                    int nearest = shifted >= 0 ? shifted / 1000 : -((-shifted + 999) / 1000);
                    return static_cast<std::uint16_t>(clampOrigin + nearest);
                }
            };

            const RGBTables& Tables()
            {
                static const RGBTables tables;
                return tables;
            }

            struct RGBPixel
            {
                const std::uint8_t* r;
                const std::uint8_t* g;
                const std::uint8_t* b;

                RGBPixel(const RGBTables& tables, unsigned cb, unsigned cr)
                    : r(tables.lookup.data() + tables.red[cr]),
                      g(tables.lookup.data() + tables.green[(cb << 8) | cr]),
                      b(tables.lookup.data() + tables.blue[cb])
                {}

                void Write(unsigned y, std::uint8_t* out) const
                {
                    out[0] = r[y];
                    out[1] = g[y];
                    out[2] = b[y];
                }
            };

            struct YCbCrPixel
            {
                std::uint8_t cb;
                std::uint8_t cr;

                YCbCrPixel(unsigned cb, unsigned cr) : cb(static_cast<std::uint8_t>(cb)), cr(static_cast<std::uint8_t>(cr)) {}

                void Write(std::uint8_t y, std::uint8_t* out) const
                {
                    out[0] = y;
                    out[1] = cb;
                    out[2] = cr;
                }
            };

        }

        bool Fits(std::uint64_t width, std::uint64_t height, std::size_t byteCount, std::size_t outputCount)
        {
            if (width == 0 || height == 0)
                return true;  // no pixel: nothing is read or written
            if (height > std::numeric_limits<std::uint64_t>::max() / width)
                return false;
            const std::uint64_t area = width * height;
            if (area > byteCount || area > outputCount / 3)
                return false;
            // One past the last Cr sample addressed (at pixel (width-1, height-1)); the sums
            // stay below 1.5 * area + width, far from overflow now that area <= byteCount.
            const std::uint64_t required = area + area / 4 + ((height - 1) / 2) * (width / 2) + (width - 1) / 2 + 1;
            return required <= byteCount;
        }

        PictureView Packed(const std::uint8_t* data, const ImageSize& size)
        {
            const std::uint64_t area = size.width * size.height;
            const auto chromaStride = static_cast<std::ptrdiff_t>(size.width / 2);
            PictureView picture;
            picture.format = PictureFormat{ChromaFormat::YUV420, 8};
            picture.size = size;
            picture.plane[0] = {data, static_cast<std::ptrdiff_t>(size.width)};
            picture.plane[1] = {data + area, chromaStride};
            picture.plane[2] = {data + area + area / 4, chromaStride};
            return picture;
        }

        void ToRGB(const PictureView& picture, std::uint8_t* out)
        {
            const RGBTables& tables = Tables();
            ForEachBlock420(picture, out, [&tables](unsigned cb, unsigned cr) { return RGBPixel(tables, cb, cr); });
        }

        void ToYCbCr(const PictureView& picture, std::uint8_t* out)
        {
            ForEachBlock420(picture, out, [](unsigned cb, unsigned cr) { return YCbCrPixel(cb, cr); });
        }
    }
}
