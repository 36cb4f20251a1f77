// Writes small files that declare large pictures, for measuring what the wide stage makes of
// them (bench/RESULTS.md, "Small files, large canvases"):
//   overlay-23170.heic       an overlay of 23170x23170 (just under 512 megapixels) with one
//                            64x64 12-bit monochrome layer, about 1 KB
//   overlay-23170-irot.heic  the same turned a quarter (irot 1)
//   grid-128-mono.heic       a 16x8 grid of one flat 2048x2048 8-bit monochrome tile item
//                            named in all 128 cells: 32768x16384
//   overlay-1024.heic        a 4096x4096 overlay naming one 128x128 layer 1024 times
//   overlay-1024-large.heic  a 1024x1024 overlay naming one 1024x1024 layer 1024 times
//   overlay-16384-full.heic  a 16384x16384 overlay with one layer of its size: a grid of one
//                            512x512 12-bit monochrome tile item named in all 1024 cells
//
//     bench_make-hostile DIRECTORY
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "support/HEICWriter.hpp"
#include "support/HEVCEncoder.hpp"

namespace
{
    using namespace TessalumeTest;

    RawPicture Flat(unsigned width, unsigned height, PixelFormat format, std::uint16_t value)
    {
        RawPicture picture;
        picture.format = format;
        picture.width = width;
        picture.height = height;
        const unsigned bytes = BytesPerSample(format);
        Bytes plane(std::size_t(width) * height * bytes);
        for (std::size_t i = 0; i < plane.size(); i += bytes)
        {
            plane[i] = static_cast<std::uint8_t>(value);
            if (bytes == 2)
                plane[i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
        picture.planes = {plane};
        return picture;
    }

    // An iovl primary item of the canvas's size naming `layer` at each offset.
    HEICWriter Overlay(std::uint32_t width, std::uint32_t height, const EncodedPicture& layer, const std::vector<OverlayOffset>& offsets,
                       const std::vector<Bytes>& transforms)
    {
        HEICWriter writer;
        const std::uint32_t overlay = writer.AddItem("iovl", OverlayRecord({0x4000, 0x8000, 0xC000, 0xFFFF}, width, height, offsets), Storage::ItemDataBox);
        writer.Associate(overlay, writer.AddProperty(ISPEBox(width, height)));
        for (const Bytes& box : transforms)
            writer.Associate(overlay, writer.AddProperty(box), true);
        const std::uint32_t item = writer.AddHEVCItem(layer);
        writer.Item(item).hidden = true;
        writer.AddReference("dimg", overlay, std::vector<std::uint32_t>(offsets.size(), item));
        writer.primaryItemID = overlay;
        return writer;
    }

    HEICWriter Grid(unsigned columns, unsigned rows, const EncodedPicture& tile, unsigned tileSide)
    {
        HEICWriter writer;
        const std::uint32_t grid = writer.AddItem("grid", GridRecord(rows, columns, columns * tileSide, rows * tileSide), Storage::ItemDataBox);
        writer.Associate(grid, writer.AddProperty(ISPEBox(columns * tileSide, rows * tileSide)));
        const std::uint32_t item = writer.AddHEVCItem(tile);
        writer.Item(item).hidden = true;
        writer.AddReference("dimg", grid, std::vector<std::uint32_t>(std::size_t(columns) * rows, item));
        writer.primaryItemID = grid;
        return writer;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    try
    {
        const EncodedPicture layer = EncodeTestPattern(64, 64, PixelFormat::Gray12LE, 3);
        Overlay(23170, 23170, layer, {{100, 100}}, {}).Write(directory + "/overlay-23170.heic");
        Overlay(23170, 23170, layer, {{100, 100}}, {IROTBox(1)}).Write(directory + "/overlay-23170-irot.heic");
        Grid(16, 8, EncodeHEVC(Flat(2048, 2048, PixelFormat::Gray, 90)), 2048).Write(directory + "/grid-128-mono.heic");
        std::vector<OverlayOffset> offsets;
        for (int i = 0; i < 1024; ++i)
            offsets.push_back({(i % 32) * 128, (i / 32) * 128});
        Overlay(4096, 4096, EncodeTestPattern(128, 128, PixelFormat::YUV420P10LE, 4), offsets, {}).Write(directory + "/overlay-1024.heic");
        Overlay(1024, 1024, EncodeTestPattern(1024, 1024, PixelFormat::YUV420P10LE, 5), std::vector<OverlayOffset>(1024), {})
            .Write(directory + "/overlay-1024-large.heic");
        HEICWriter full = Grid(32, 32, EncodeTestPattern(512, 512, PixelFormat::Gray12LE, 6), 512);
        const std::uint32_t gridID = full.primaryItemID;
        const std::uint32_t canvas = full.AddItem("iovl", OverlayRecord({0, 0, 0, 0xFFFF}, 16384, 16384, {{0, 0}}), Storage::ItemDataBox);
        full.Associate(canvas, full.AddProperty(ISPEBox(16384, 16384)));
        full.Item(gridID).hidden = true;
        full.AddReference("dimg", canvas, {gridID});
        full.primaryItemID = canvas;
        full.Write(directory + "/overlay-16384-full.heic");
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
