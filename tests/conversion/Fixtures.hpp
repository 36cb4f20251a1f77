// HEIC fixtures for the conversion tests, built with the test-side writer, and the pixels that
// a correct conversion of them gives, worked out here independently of the library.
#ifndef TESSALUME_TESTS_CONVERSION_FIXTURES_HPP
#define TESSALUME_TESTS_CONVERSION_FIXTURES_HPP

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/HEICWriter.hpp"
#include "support/HEVCEncoder.hpp"

namespace TessalumeTest
{
    // Interleaved RGB pixels with their size.
    struct RGBImage
    {
        unsigned width = 0;
        unsigned height = 0;
        Bytes pixels;
    };

    inline std::uint8_t ClampToByte(double value)
    {
        if (value > 255.0)
            return 255;
        if (value < 0.0)
            return 0;
        return static_cast<std::uint8_t>(std::round(value));
    }

    // Full-range YCbCr to RGB with the converter's coefficients, nearest-sample chroma.
    inline RGBImage ToRGB(const YUV420Picture& picture)
    {
        RGBImage image{picture.width, picture.height, Bytes(std::size_t(picture.width) * picture.height * 3)};
        const unsigned chromaWidth = (picture.width + 1) / 2;
        for (unsigned y = 0; y < picture.height; ++y)
            for (unsigned x = 0; x < picture.width; ++x)
            {
                const double luma = picture.y[std::size_t(y) * picture.width + x];
                const double cb = picture.cb[std::size_t(y / 2) * chromaWidth + x / 2] - 128.0;
                const double cr = picture.cr[std::size_t(y / 2) * chromaWidth + x / 2] - 128.0;
                std::uint8_t* pixel = &image.pixels[(std::size_t(y) * picture.width + x) * 3];
                pixel[0] = ClampToByte(cr * 1.402 + luma);
                pixel[1] = ClampToByte(luma - cb * 0.344 - cr * 0.714);
                pixel[2] = ClampToByte(cb * 1.772 + luma);
            }
        return image;
    }

    // The image as a viewer shows it after an irot of `angle` quarter turns anticlockwise.
    inline RGBImage TurnAnticlockwise(const RGBImage& image, unsigned angle)
    {
        if (angle % 4 == 0)
            return image;
        const unsigned w = image.width, h = image.height;
        RGBImage turned;
        turned.width = angle % 2 ? h : w;
        turned.height = angle % 2 ? w : h;
        turned.pixels.resize(image.pixels.size());
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
            {
                unsigned tx = 0, ty = 0;
                switch (angle % 4)
                {
                case 1: tx = y, ty = w - 1 - x; break;          // a quarter anticlockwise
                case 2: tx = w - 1 - x, ty = h - 1 - y; break;
                case 3: tx = h - 1 - y, ty = x; break;          // a quarter clockwise
                }
                std::copy_n(&image.pixels[(std::size_t(y) * w + x) * 3], 3, &turned.pixels[(std::size_t(ty) * turned.width + tx) * 3]);
            }
        return turned;
    }

    // The top-left width x height of an image.
    inline RGBImage Crop(const RGBImage& image, unsigned width, unsigned height)
    {
        RGBImage cropped{width, height, Bytes(std::size_t(width) * height * 3)};
        for (unsigned y = 0; y < height; ++y)
            std::copy_n(&image.pixels[std::size_t(y) * image.width * 3], std::size_t(width) * 3, &cropped.pixels[std::size_t(y) * width * 3]);
        return cropped;
    }

    inline EncodeOptions Lossless()
    {
        EncodeOptions options;
        options.lossless = true;
        return options;
    }

    struct ImageFixture
    {
        HEICWriter writer;
        std::uint32_t primaryID = 0;
        RGBImage stored;  // the canvas as stored, before any rotation
        // Adds an irot to the primary item.
        void Rotate(std::uint8_t angle) { writer.Associate(primaryID, writer.AddProperty(IROTBox(angle)), true); }
    };

    // One hvc1 item, coded without loss.
    inline ImageFixture SingleImage(unsigned width, unsigned height, std::uint32_t seed = 1)
    {
        ImageFixture fixture;
        const YUV420Picture picture = MakeTestPattern(width, height, seed);
        fixture.primaryID = fixture.writer.AddHEVCItem(EncodeHEVC(picture, Lossless()));
        fixture.writer.primaryItemID = fixture.primaryID;
        fixture.stored = ToRGB(picture);
        return fixture;
    }

    // A grid of width x height cut from tiles of tileWidth x tileHeight, each coded without
    // loss from its own part of one pattern; the tiles share one hvcC and one ispe.
    inline ImageFixture GridImage(unsigned width, unsigned height, unsigned tileWidth, unsigned tileHeight, std::uint32_t seed = 1)
    {
        ImageFixture fixture;
        HEICWriter& writer = fixture.writer;
        const unsigned columns = (width + tileWidth - 1) / tileWidth, rows = (height + tileHeight - 1) / tileHeight;
        const YUV420Picture pattern = MakeTestPattern(columns * tileWidth, rows * tileHeight, seed);
        std::vector<EncodedPicture> tiles;
        for (unsigned row = 0; row < rows; ++row)
            for (unsigned column = 0; column < columns; ++column)
                tiles.push_back(EncodeHEVC(CropPicture(pattern, column * tileWidth, row * tileHeight, tileWidth, tileHeight), Lossless()));
        const std::uint16_t hvcc = writer.AddProperty(HVCCBox(tiles.front()));
        const std::uint16_t ispe = writer.AddProperty(ISPEBox(tileWidth, tileHeight));
        fixture.primaryID = writer.AddItem("grid", GridRecord(rows, columns, width, height), Storage::ItemDataBox);
        writer.Associate(fixture.primaryID, writer.AddProperty(ISPEBox(width, height)));
        std::vector<std::uint32_t> tileIDs;
        for (const EncodedPicture& tile : tiles)
        {
            const std::uint32_t id = writer.AddItem("hvc1", tile.ItemData());
            writer.Item(id).hidden = true;
            writer.Associate(id, hvcc, true);
            writer.Associate(id, ispe);
            tileIDs.push_back(id);
        }
        writer.AddReference("dimg", fixture.primaryID, tileIDs);
        writer.primaryItemID = fixture.primaryID;
        fixture.stored = Crop(ToRGB(pattern), width, height);
        return fixture;
    }

    // Adds a thumbnail of its own picture to the primary item; returns its stored pixels.
    inline RGBImage AddThumbnail(ImageFixture& fixture, unsigned width, unsigned height, std::optional<std::uint8_t> angle = std::nullopt)
    {
        const YUV420Picture picture = MakeTestPattern(width, height, 99);
        const std::uint32_t id = fixture.writer.AddHEVCItem(EncodeHEVC(picture, Lossless()));
        if (angle)
            fixture.writer.Associate(id, fixture.writer.AddProperty(IROTBox(*angle)), true);
        fixture.writer.AddReference("thmb", id, {fixture.primaryID});
        return ToRGB(picture);
    }

    inline std::uint32_t AddExif(ImageFixture& fixture, const Bytes& data)
    {
        const std::uint32_t id = fixture.writer.AddItem("Exif", data);
        fixture.writer.AddReference("cdsc", id, {fixture.primaryID});
        return id;
    }
}

#endif
