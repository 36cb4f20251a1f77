// Makes samples/sample.heic: a small photo laid out as phones store one. A portrait picture
// kept as a landscape 1440x960 grid of six 512x512 tiles (cut at the right and bottom edges)
// turned upright by irot, a Display-P3-like ICC profile on the tiles, an EXIF block with its
// orientation tag, and a 360x240 thumbnail.
//
//     tessalume-make-sample samples/sample.heic
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "support/HEICWriter.hpp"

using namespace TessalumeTest;

namespace
{
    // The size as seen after the rotation. The stored picture has the two swapped, as main sets
    // them.
    constexpr unsigned uprightWidth = 960;
    constexpr unsigned uprightHeight = 1440;
    constexpr unsigned tileSide = 512;

    // Channels on a scale of 0 to 255, kept as doubles so that the scene can be mixed in many
    // steps and rounded only once, in Byte.
    struct RGB
    {
        double r, g, b;
    };

    // Blends from a at t = 0 to b at t = 1. The clamp lets callers pass a growing distance as t: a
    // factor of 8 reaches b after 0.125 and stays there.
    RGB Mix(RGB a, RGB b, double t)
    {
        t = std::clamp(t, 0.0, 1.0);
        return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
    }

    // A hash of the coordinates scaled to 0 to 1. The products wrap as unsigned arithmetic does,
    // and no state is kept, so a pixel gets the same value however often and in whatever order it
    // is asked for.
    double Noise(unsigned x, unsigned y)
    {
        std::uint32_t h = x * 374761393u + y * 668265263u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
    }

    // An evening lake: sky, sun, two ranges of hills, water with the sun's reflection, grass.
    RGB Scene(unsigned x, unsigned y)
    {
        // Fractions of the upright width and height; v grows downwards, so a smaller v is higher
        // in the picture.
        const double u = x / double(uprightWidth), v = y / double(uprightHeight);
        const double horizon = 0.55;
        // The upper edges of the two ranges of hills. The sines keep them within 0.32 to 0.48 and
        // 0.425 to 0.535, both above the horizon at 0.55, so the hills always reach down to the
        // water.
        const double far = 0.40 + 0.05 * std::sin(u * 7.0 + 1.0) + 0.03 * std::sin(u * 19.0);
        const double near = 0.48 + 0.04 * std::sin(u * 4.0 + 2.5) + 0.015 * std::sin(u * 31.0);
        const double sunX = 0.62, sunY = 0.33, sunRadius = 0.06;
        if (v < horizon)
        {
            RGB colour = Mix({40, 60, 140}, {250, 170, 110}, v / horizon);
            // The vertical distance is scaled by 1440 / 960 = 1.5 into units of the width; without
            // that the sun would be an ellipse.
            const double dx = u - sunX, dy = (v - sunY) * uprightHeight / uprightWidth;
            const double distance = std::sqrt(dx * dx + dy * dy);
            colour = Mix(colour, {255, 240, 200}, 0.6 * std::exp(-distance * 9.0));
            if (distance < sunRadius)
                colour = {255, 245, 215};
            // The layers are painted from back to front, each replacing the colour before it: the
            // far hills can cover the sun, and the near ones cover both.
            if (v > far)
                colour = Mix({90, 80, 120}, {70, 70, 100}, (v - far) * 8.0);
            if (v > near)
                colour = Mix({40, 70, 50}, {25, 50, 35}, (v - near) * 10.0 + 0.2 * Noise(x, y));
            return colour;
        }
        if (v < 0.78)
        {
            // 0 at the horizon and 1 where the grass begins.
            const double depth = (v - horizon) / (0.78 - horizon);
            RGB colour = Mix({200, 140, 110}, {30, 50, 90}, depth);
            const double ripple = 0.5 + 0.5 * std::sin(y * 0.9 + 6.0 * std::sin(x * 0.02));
            // The reflection is strongest below the sun, fades to both sides and reaches zero at
            // the near shore. It lies within 0 to 1, as each of its factors does.
            const double glitter = std::exp(-std::abs(u - sunX) * 25.0) * ripple * (1.0 - depth);
            return Mix(colour, {255, 230, 180}, glitter);
        }
        // Fine noise for each pixel plus a coarser one: the integer divisions give blocks of 3 by
        // 7 pixels the same value.
        const double blade = Noise(x, y) * 0.5 + 0.5 * Noise(x / 3, y / 7);
        return Mix({60, 110, 40}, {20, 60, 20}, blade * 0.8 + (v - 0.78) * 1.5);
    }

    // Values outside the range are held at 0 or 255; a plain cast would wrap them to unrelated
    // ones.
    std::uint8_t Byte(double value)
    {
        return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    }

    // The stored picture: the upright scene turned a quarter anticlockwise, so that an irot
    // angle of 3 (three quarters anticlockwise) turns it upright again. Padded with the edge
    // pixels to whole tiles. Full-range BT.601, as the decoder reads it.
    YUV420Picture StoredPicture(unsigned width, unsigned height)
    {
        YUV420Picture picture;
        picture.width = width;
        picture.height = height;
        picture.y.resize(std::size_t(width) * height);
        // Half the size in each direction, rounded up.
        const unsigned chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
        picture.cb.assign(std::size_t(chromaWidth) * chromaHeight, 0);
        picture.cr.assign(picture.cb.size(), 0);
        // The chroma of four pixels is summed in doubles and rounded once at the end, which loses
        // less than rounding each pixel.
        std::vector<double> cbSum(picture.cb.size(), 0.0), crSum(picture.cb.size(), 0.0);
        for (unsigned sy = 0; sy < height; ++sy)
            for (unsigned sx = 0; sx < width; ++sx)
            {
                // main asks for 1536x1024, so the last 96 columns and 64 rows repeat the edge of
                // the 1440x960 picture.
                const unsigned storedX = std::min(sx, uprightHeight - 1), storedY = std::min(sy, uprightWidth - 1);
                // The stored column is the upright row, and the stored row counts the upright
                // columns from the right: the first stored pixel is the scene's upper right
                // corner, (959, 0).
                const RGB c = Scene(uprightWidth - 1 - storedY, storedX);
                const double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
                picture.y[std::size_t(sy) * width + sx] = Byte(luma);
                const std::size_t chroma = std::size_t(sy / 2) * chromaWidth + sx / 2;
                // The divisors are 2 * (1 - 0.114) and, for red, 2 * (1 - 0.299), which bring each
                // difference into the range of a byte around 128.
                cbSum[chroma] += 128 + (c.b - luma) / 1.772;
                crSum[chroma] += 128 + (c.r - luma) / 1.402;
            }
        for (std::size_t i = 0; i < cbSum.size(); ++i)
        {
            // Dividing by 4 is right only when each chroma sample has collected four pixels, so
            // width and height must be even. Whole tiles of 512 are.
            picture.cb[i] = Byte(cbSum[i] / 4);
            picture.cr[i] = Byte(crSum[i] / 4);
        }
        return picture;
    }

    // Averages squares of `factor` by `factor` samples in each plane. Rows and columns left over
    // by the division are dropped, so the sides should be multiples of the factor, and the chroma
    // sides too: 1440x960 with chroma of 720x480 goes evenly by 4.
    YUV420Picture Downscale(const YUV420Picture& picture, unsigned factor)
    {
        YUV420Picture small;
        small.width = picture.width / factor;
        small.height = picture.height / factor;
        const auto shrink = [factor](const Bytes& plane, unsigned width, unsigned outWidth, unsigned outHeight) {
            Bytes out(std::size_t(outWidth) * outHeight);
            for (unsigned y = 0; y < outHeight; ++y)
                for (unsigned x = 0; x < outWidth; ++x)
                {
                    unsigned sum = 0;
                    // `width` is the row length of the source plane. It must be the plane's own,
                    // which is why the chroma calls below pass the halved width.
                    for (unsigned j = 0; j < factor; ++j)
                        for (unsigned i = 0; i < factor; ++i)
                            sum += plane[std::size_t(y * factor + j) * width + x * factor + i];
                    out[std::size_t(y) * outWidth + x] = static_cast<std::uint8_t>(sum / (factor * factor));
                }
            return out;
        };
        small.y = shrink(picture.y, picture.width, small.width, small.height);
        small.cb = shrink(picture.cb, (picture.width + 1) / 2, (small.width + 1) / 2, (small.height + 1) / 2);
        small.cr = shrink(picture.cr, (picture.width + 1) / 2, (small.width + 1) / 2, (small.height + 1) / 2);
        return small;
    }

    // The high byte goes first, as the "MM" header of the EXIF structure announces.
    void Put16(Bytes& out, unsigned value)
    {
        out.push_back(std::uint8_t(value >> 8));
        out.push_back(std::uint8_t(value));
    }
    void Put32(Bytes& out, std::uint32_t value)
    {
        Put16(out, value >> 16);
        Put16(out, value & 0xFFFF);
    }

    // The Exif item: offset field 6, "Exif\0\0", then a big-endian TIFF structure whose IFD0
    // holds Make, Model, Orientation 6 (turn a quarter clockwise to view) and Software.
    Bytes ExifItem()
    {
        struct Entry
        {
            unsigned tag, type;
            std::string text;  // ASCII value; empty for the SHORT orientation
            unsigned shortValue;
        };
        const Entry entries[] = {
            {0x010F, 2, "Tessalume", 0}, {0x0110, 2, "sample", 0}, {0x0112, 3, "", 6}, {0x0131, 2, "tessalume-make-sample", 0}};
        const unsigned count = sizeof entries / sizeof entries[0];
        Bytes tiff = {'M', 'M', 0, 42};
        Put32(tiff, 8);
        Put16(tiff, count);
        // Where the texts start, counted from the TIFF header and not from the item: 8 + 2 + 4 *
        // 12 + 4 = 62.
        std::uint32_t dataOffset = 8 + 2 + count * 12 + 4;
        Bytes data;
        for (const Entry& entry : entries)
        {
            Put16(tiff, entry.tag);
            Put16(tiff, entry.type);
            // A SHORT fits in the entry, so it stands there itself, at the left of the four bytes,
            // with two zero bytes after it.
            if (entry.type == 3)
            {
                Put32(tiff, 1);
                Put16(tiff, entry.shortValue);
                Put16(tiff, 0);
                continue;
            }
            // The closing NUL is counted. Texts are always stored by offset here, which suits
            // those longer than four bytes with their NUL; TIFF wants a shorter one inside the
            // entry, so the table must not hold one.
            const std::uint32_t length = static_cast<std::uint32_t>(entry.text.size() + 1);
            Put32(tiff, length);
            // Taken before the text is appended, so it points at the text's first byte:
            // "Tessalume" at 62, "sample" at 72, the third text at 79.
            Put32(tiff, dataOffset + static_cast<std::uint32_t>(data.size()));
            data.insert(data.end(), entry.text.begin(), entry.text.end());
            data.push_back(0);
        }
        Put32(tiff, 0);  // no next IFD
        tiff.insert(tiff.end(), data.begin(), data.end());
        Bytes item;
        Put32(item, 6);
        // The length is given because the text holds NULs; without it the string would end after
        // "Exif".
        for (char c : std::string("Exif\0\0", 6))
            item.push_back(static_cast<std::uint8_t>(c));
        item.insert(item.end(), tiff.begin(), tiff.end());
        return item;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: tessalume-make-sample OUTPUT.heic\n");
        return 2;
    }
    try
    {
        const unsigned storedWidth = uprightHeight, storedHeight = uprightWidth;  // 1440x960
        // Rounded up to whole tiles: 3 columns and 2 rows.
        const unsigned columns = (storedWidth + tileSide - 1) / tileSide, rows = (storedHeight + tileSide - 1) / tileSide;
        const YUV420Picture stored = StoredPicture(columns * tileSide, rows * tileSide);
        EncodeOptions encode;
        encode.qp = 30;
        encode.preset = "medium";

        HEICWriter writer;
        const Bytes icc = MakeICCProfile(548, 3);
        std::vector<EncodedPicture> tiles;
        // The tiles are made row by row, and their IDs are later listed in the same order. A grid
        // item places its tiles by that order alone, so changing it would shuffle the picture.
        for (unsigned row = 0; row < rows; ++row)
            for (unsigned column = 0; column < columns; ++column)
                tiles.push_back(EncodeHEVC(CropPicture(stored, column * tileSide, row * tileSide, tileSide, tileSide), encode));

        // One decoder configuration, taken from the first tile, serves all six. That holds because
        // they share one size and one set of encoder options.
        const std::uint16_t tileHVCC = writer.AddProperty(HVCCBox(tiles.front()));
        const std::uint16_t tileISPE = writer.AddProperty(ISPEBox(tileSide, tileSide));
        const std::uint16_t colr = writer.AddProperty(ColrICCBox(icc));
        // The grid has the visible size, 1440x960, while its tiles cover 1536x1024; the difference
        // is what a reader cuts off.
        const std::uint16_t gridISPE = writer.AddProperty(ISPEBox(storedWidth, storedHeight));
        const std::uint16_t pixi = writer.AddProperty(PIXIBox());
        const std::uint16_t irot = writer.AddProperty(IROTBox(3));

        const std::uint32_t grid = writer.AddItem("grid", GridRecord(rows, columns, storedWidth, storedHeight), Storage::ItemDataBox, 1);
        writer.Associate(grid, gridISPE);
        writer.Associate(grid, pixi);
        writer.Associate(grid, irot, true);
        std::vector<std::uint32_t> tileIDs;
        for (const EncodedPicture& tile : tiles)
        {
            const std::uint32_t id = writer.AddHEVCItem(tile, {tileHVCC, tileISPE, colr});
            // Keeps viewers from offering the tiles as pictures of their own.
            writer.Item(id).hidden = true;
            tileIDs.push_back(id);
        }
        writer.AddReference("dimg", grid, tileIDs);

        // The thumbnail: the visible part of the stored picture at a quarter of its size.
        const YUV420Picture thumbnailSource = CropPicture(stored, 0, 0, storedWidth, storedHeight);
        const EncodedPicture thumbnail = EncodeHEVC(Downscale(thumbnailSource, 4), encode);
        const std::uint32_t thumbnailID = writer.AddHEVCItem(thumbnail);  // with its own hvcC and ispe
        // The thumbnail is stored lying on its side like the tiles, so it needs the same rotation
        // and profile to look like the main picture.
        writer.Associate(thumbnailID, colr);
        writer.Associate(thumbnailID, irot, true);
        writer.AddReference("thmb", thumbnailID, {grid});

        const std::uint32_t exif = writer.AddItem("Exif", ExifItem());
        writer.Item(exif).hidden = true;
        // The reference runs from the metadata to the picture it describes, as the one before runs
        // from the thumbnail to its master, whereas "dimg" runs from the grid to its parts.
        writer.AddReference("cdsc", exif, {grid});
        // Makes the grid, and not a tile or the thumbnail, the picture that readers open first.
        writer.primaryItemID = grid;
        writer.Write(argv[1]);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "tessalume-make-sample: %s\n", error.what());
        // 1 stands for a failure while making the file, 2 above for a wrong call.
        return 1;
    }
    return 0;
}
