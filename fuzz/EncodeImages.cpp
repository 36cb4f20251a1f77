// Fuzz target: the YUV 4:2:0 conversion, the bitmap (tile placement and rotations) and both
// encoders on fuzzed sizes and buffers. Sizes are mostly small; some are taken whole from the
// input so that size arithmetic that overflows is exercised too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <Tessalume/BitmapImage.hpp>
#include <Tessalume/JPEGEncoder.hpp>
#include <Tessalume/PNGEncoder.hpp>
#include <Tessalume/YUV420PDecoder.hpp>

namespace
{
    // Largest canvas that the bitmap is asked to allocate, in bytes of pixels.
    constexpr unsigned __int128 MaxCanvasBytes = 16u << 20;

    // Aborting makes the fuzzer keep the input as a crash. Unlike assert, it still fires when
    // NDEBUG is defined.
    void Require(bool condition)
    {
        if (!condition)
            std::abort();
    }

    // The cast comes first so that the sides multiply in 128 bits. In 64 bits a canvas of 2^32 by
    // 2^32 would count as 0 bytes and pass the bound in ComposeBitmap.
    unsigned __int128 PixelBytes(HEIC::ImageSize size)
    {
        return static_cast<unsigned __int128>(size.width) * size.height * 3;
    }

    // A side length: mostly small; now and then any 64-bit value, for the size checks.
    std::uint64_t Side(FuzzedDataProvider& input, std::uint64_t small)
    {
        // About one side in sixteen takes the unbounded path. Once the input is used up both draws
        // return their minimum, so the side is then 0.
        if (input.ConsumeIntegralInRange<int>(0, 15) == 0)
            return input.ConsumeIntegral<std::uint64_t>();
        return input.ConsumeIntegralInRange<std::uint64_t>(0, small);
    }

    // A buffer of the exact pixel byte count when that is small, else of any length up to it.
    std::vector<std::uint8_t> Pixels(FuzzedDataProvider& input, unsigned __int128 exact)
    {
        std::size_t length;
        // The size test runs first, so an image over 1 MiB gets a buffer of at most 64 KiB
        // whatever its sides claim, and the cast to size_t loses nothing.
        if (exact <= (1u << 20) && input.ConsumeBool())
            length = static_cast<std::size_t>(exact);
        else
            length = input.ConsumeIntegralInRange<std::size_t>(0, 1 << 16);
        // ConsumeBytes returns fewer bytes when the input runs short, and the resize makes up the
        // length. With 500 bytes left and a length of 1200, 700 bytes of 0x80 follow the fuzzed
        // ones.
        std::vector<std::uint8_t> bytes = input.ConsumeBytes<std::uint8_t>(length);
        bytes.resize(length, 0x80);
        return bytes;
    }

    void ConvertYUV(FuzzedDataProvider& input)
    {
        HEIC::ImageSize size{input.ConsumeIntegralInRange<std::uint64_t>(0, 1024),
                             input.ConsumeIntegralInRange<std::uint64_t>(0, 1024)};
        // Half of the RGB size is the 4:2:0 size: 4 by 2 pixels give 24 / 2 = 12 bytes, 8 of luma
        // and 2 for each chroma plane.
        std::vector<std::uint8_t> planes = Pixels(input, PixelBytes(size) / 2);
        HEIC::YUV420PDecoder decoder;
        const bool rgb = input.ConsumeBool();
        try
        {
            std::vector<std::uint8_t> out;
            if (rgb)
                decoder.DecodeToRGB(planes, size, out);
            else
                decoder.DecodeToYCbCr(planes, size, out);
            // Three bytes a pixel come out of one and a half, so a decode that accepts the planes
            // must double them: 12 bytes become 24.
            Require(out.size() == 2 * planes.size());
        }
        catch (const std::runtime_error&)
        {
        }
        try
        {
            // The same picture goes through the overloads for tile lists. `out` is a second list
            // of tiles here, and must hold one result for each tile given.
            std::vector<HEIC::Tile> tiles{{size, planes}, {size, planes}}, out;
            if (rgb)
                decoder.DecodeToRGB(tiles, out);
            else
                decoder.DecodeToYCbCr(tiles, out);
            Require(out.size() == tiles.size());
        }
        catch (const std::runtime_error&)
        {
        }
    }

    void ComposeBitmap(FuzzedDataProvider& input)
    {
        // Braces evaluate from left to right, so the width is drawn before the height with any
        // compiler and a saved input keeps its meaning.
        HEIC::ImageSize canvas{Side(input, 300), Side(input, 300)};
        // This must come before the bitmap is constructed, which would otherwise be asked for a
        // huge allocation. A huge side next to a zero one counts as 0 bytes and goes on.
        if (PixelBytes(canvas) > MaxCanvasBytes)
            return;
        HEIC::BitmapImage bitmap(canvas);
        Require(bitmap.GetData().size() == PixelBytes(canvas));

        std::vector<HEIC::Tile> tiles(input.ConsumeIntegralInRange<std::size_t>(0, 9));
        HEIC::ImageSize tileSize{Side(input, 200), Side(input, 200)};
        for (auto& tile : tiles)
        {
            // About one tile in eight draws its own size, so that lists of unequal tiles occur
            // beside uniform ones.
            tile.first = input.ConsumeIntegralInRange<int>(0, 7) == 0 ? HEIC::ImageSize{Side(input, 200), Side(input, 200)}
                                                                       : tileSize;
            tile.second = Pixels(input, PixelBytes(tile.first));
        }
        try
        {
            bitmap.WriteTiles(tiles);
        }
        catch (const std::runtime_error&)
        {
        }
        // The turns follow even when WriteTiles threw, so the bitmap must stay usable after a
        // refused list.
        for (int turns = input.ConsumeIntegralInRange<int>(0, 4); turns > 0; --turns)
        {
            switch (input.ConsumeIntegralInRange<int>(0, 5))
            {
            case 0: bitmap.Rotate90DegreesCW(); break;
            case 1: bitmap.Rotate180DegreesCW(); break;
            case 2: bitmap.Rotate270DegreesCW(); break;
            case 3: bitmap.Rotate90DegreesCCW(); break;
            case 4: bitmap.Rotate180DegreesCCW(); break;
            default: bitmap.Rotate270DegreesCCW(); break;
            }
            Require(bitmap.GetData().size() == PixelBytes(canvas));
            HEIC::ImageSize now = bitmap.GetDimensions();
            // A quarter turn swaps the sides, so only their product can be compared with the
            // canvas.
            Require(now.width * now.height == canvas.width * canvas.height);
        }
        HEIC::BitmapImage copy(bitmap);
        Require(copy.GetData() == bitmap.GetData());
    }

    // Two of the four draws reach the default case, so half of the segments have a length near a
    // limit.
    std::vector<std::uint8_t> Segment(FuzzedDataProvider& input)
    {
        switch (input.ConsumeIntegralInRange<int>(0, 3))
        {
        case 0: return {};
        case 1: return input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 300));
        default:
        {
            // Around the edges of one and two segments.
            static const std::size_t lengths[] = {65519, 65520, 65533, 65534, 131038, 131039, 200000};
            // A constant fill leaves the fuzzed bytes for the pixels. A JPEG segment carries at
            // most 65535 - 2 = 65533 bytes after its length field.
            std::vector<std::uint8_t> bytes(lengths[input.ConsumeIntegralInRange<std::size_t>(0, 6)], 0x42);
            return bytes;
        }
        }
    }

    void EncodeJPEG(FuzzedDataProvider& input)
    {
        HEIC::ImageSize size{Side(input, 96), Side(input, 96)};
        HEIC::JPEGEncoder encoder;
        // Any unsigned value is passed, and the getter must then report one within 0 to 100.
        encoder.SetQuality(input.ConsumeIntegral<unsigned int>());
        Require(encoder.GetQuality() <= 100);
        encoder.SetEXIFData(Segment(input));
        encoder.SetICCProfile(Segment(input));
        auto space = input.ConsumeBool() ? HEIC::JPEGEncoder::ColorSpace::YCbCr : HEIC::JPEGEncoder::ColorSpace::RGB;
        std::vector<std::uint8_t> pixels = Pixels(input, PixelBytes(size));
        // The output starts with bytes in it, so the check in the handler fails if an encoder
        // throws and leaves its caller's old content in place.
        std::vector<std::uint8_t> out{1, 2, 3};
        try
        {
            encoder.Encode(pixels, size, space, out);
            Require(out.size() > 4 && out[0] == 0xFF && out[1] == 0xD8);
        }
        catch (const std::runtime_error&)
        {
            Require(out.empty());
        }
    }

    void EncodePNG(FuzzedDataProvider& input)
    {
        HEIC::ImageSize size{Side(input, 96), Side(input, 96)};
        std::vector<std::uint8_t> pixels = Pixels(input, PixelBytes(size));
        std::vector<std::uint8_t> out{1, 2, 3};
        try
        {
            // Success must give more than the 8 bytes of the PNG signature, and failure an empty
            // buffer, as with JPEG.
            HEIC::PNGEncoder().Encode(pixels, size, out);
            Require(out.size() > 8 && out[0] == 0x89 && out[1] == 'P');
        }
        catch (const std::runtime_error&)
        {
            Require(out.empty());
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // The provider takes integers from the end of the input, so the last byte modulo 4 picks the
    // test: 6 gives 2, EncodeJPEG. An empty input gives 0.
    switch (input.ConsumeIntegralInRange<int>(0, 3))
    {
    case 0: ConvertYUV(input); break;
    case 1: ComposeBitmap(input); break;
    case 2: EncodeJPEG(input); break;
    default: EncodePNG(input); break;
    }
    return 0;
}
