// Fuzz target: the wide mode's pixel engines on fuzzed formats, signals, sizes and samples:
// picture conversion to every pixel layout (with alpha of another size and depth), turning,
// mirroring and cropping in any order placed in tiles, and overlay composition with offsets
// anywhere (the extremes of 64 bits included), on the plain canvas or turned, mirrored and cut
// as the overlay's transforms say. Every write must stay inside its buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "Tessalume/ImageStructure.hpp"
#include "decoding/PictureConversion.hpp"
#include "imaging/ItemTransforms.hpp"
#include "imaging/Orientation.hpp"
#include "imaging/OverlayComposition.hpp"

namespace
{
    // Bounds the sides so that one run stays cheap: at 8 bytes a pixel, the largest picture takes
    // 96 * 96 * 8 = 73728 bytes.
    constexpr std::uint64_t MaxSide = 96;

    HEIC::PixelLayout Layout(FuzzedDataProvider& input)
    {
        const HEIC::PixelLayout layouts[] = {HEIC::PixelLayout::RGB8, HEIC::PixelLayout::RGBA8, HEIC::PixelLayout::RGB16, HEIC::PixelLayout::RGBA16};
        return layouts[input.ConsumeIntegralInRange<int>(0, 3)];
    }

    // Planes of exactly the sides the view claims, each row with its own slack.
    struct Picture
    {
        // Owns the bytes that the view's plane pointers refer to. The view is valid only as long
        // as these vectors are, and a copied Picture would have a view into the original's planes.
        std::vector<std::vector<std::uint8_t>> planes;
        HEIC::PictureView view;

        Picture(FuzzedDataProvider& input, HEIC::PictureFormat format, HEIC::ImageSize size)
        {
            // Format and size go in first, because PlaneWidth and PlaneHeight are asked of the
            // view in the loop below.
            view.format = format;
            view.size = size;
            planes.resize(format.PlaneCount());
            for (unsigned i = 0; i < format.PlaneCount(); ++i)
            {
                const std::uint64_t rowBytes = view.PlaneWidth(i) * format.BytesPerSample();
                // Up to 7 spare bytes a row, so the stride need not be a multiple of the sample
                // size: a row of 10 bytes with 3 spare has a stride of 13. Code that takes the
                // stride for the row's width goes wrong here.
                const std::uint64_t stride = rowBytes + input.ConsumeIntegralInRange<unsigned>(0, 7);
                planes[i] = input.ConsumeBytes<std::uint8_t>(static_cast<std::size_t>(stride * view.PlaneHeight(i)));
                // ConsumeBytes gives fewer bytes when the input runs out; the rest of the plane is
                // filled with zeros so that it has its full size.
                planes[i].resize(static_cast<std::size_t>(stride * view.PlaneHeight(i)));
                view.plane[i] = {planes[i].data(), static_cast<std::ptrdiff_t>(stride)};
            }
        }
    };

    // Draws bit depths from 8 to 16 without asking what the converter supports; a refusal ends the
    // run in the entry point's catch.
    HEIC::PictureFormat Format(FuzzedDataProvider& input)
    {
        const HEIC::ChromaFormat chroma[] = {HEIC::ChromaFormat::Monochrome, HEIC::ChromaFormat::YUV420, HEIC::ChromaFormat::YUV422,
                                             HEIC::ChromaFormat::YUV444};
        return {chroma[input.ConsumeIntegralInRange<int>(0, 3)], input.ConsumeIntegralInRange<std::uint8_t>(8, 16)};
    }

    // Converts a band of rows from one random picture into a buffer of exactly the size those rows
    // need, so that a write beyond them leaves the allocation, where a memory checker can see it.
    void Convert(FuzzedDataProvider& input)
    {
        const HEIC::PictureFormat format = Format(input);
        const HEIC::ImageSize size{input.ConsumeIntegralInRange<std::uint64_t>(1, MaxSide), input.ConsumeIntegralInRange<std::uint64_t>(1, MaxSide)};
        HEIC::ColourSignal signal;
        signal.range = input.ConsumeBool() ? HEIC::SampleRange::Full : HEIC::SampleRange::Limited;
        signal.matrix = input.ConsumeIntegral<std::uint8_t>();
        const HEIC::PixelLayout layout = Layout(input);
        const bool withAlpha = input.ConsumeBool();
        const HEIC::PictureFormat alphaFormat{HEIC::ChromaFormat::Monochrome, input.ConsumeIntegralInRange<std::uint8_t>(8, 16)};
        const HEIC::ImageSize alphaSize{input.ConsumeIntegralInRange<std::uint64_t>(1, MaxSide), input.ConsumeIntegralInRange<std::uint64_t>(1, MaxSide)};
        // The band may start at the very end of the picture and may ask for up to two rows more
        // than the picture has, which covers empty and overhanging bands.
        const std::uint64_t first = input.ConsumeIntegralInRange<std::uint64_t>(0, size.height);
        const std::uint64_t rows = input.ConsumeIntegralInRange<std::uint64_t>(0, size.height + 2);
        Picture picture(input, format, size);
        // Built even when alpha is off; the flag only decides whether the converter is told of it
        // and given its view.
        Picture alpha(input, alphaFormat, alphaSize);
        const HEIC::PictureConverter converter =
            withAlpha ? HEIC::PictureConverter(format, signal, layout, {alphaFormat.bitDepth, signal.range}) : HEIC::PictureConverter(format, signal, layout);
        const std::size_t stride = static_cast<std::size_t>(size.width * HEIC::BytesPerPixel(layout));
        // Room for the rows asked for that lie inside the picture, and no more.
        const std::uint64_t written = first >= size.height ? 0 : std::min(rows, size.height - first);
        // With a height of 10, a first row of 8 and 5 rows asked for, 2 rows are allocated. The
        // call below still passes 5, so cutting the band at the picture's end is left to the
        // converter.
        std::vector<std::uint8_t> out(stride * written);
        converter.Convert(picture.view, withAlpha ? &alpha.view : nullptr, first, rows, out.data(), static_cast<std::ptrdiff_t>(stride));
    }

    // Up to six turns, mirrors and crops of any values.
    std::vector<HEIC::ImageTransform> Transforms(FuzzedDataProvider& input)
    {
        std::vector<HEIC::ImageTransform> transforms(input.ConsumeIntegralInRange<unsigned>(0, 6));
        for (HEIC::ImageTransform& transform : transforms)
        {
            // The cast relies on the kinds being numbered 0 to 2. The fields are all filled
            // whatever the kind, and their ranges go past the plain cases, such as 5 quarter
            // turns, which is more than a full turn.
            transform.kind = static_cast<HEIC::ImageTransform::Kind>(input.ConsumeIntegralInRange<int>(0, 2));
            transform.quarterTurns = input.ConsumeIntegralInRange<unsigned>(0, 5);
            transform.axis = input.ConsumeIntegralInRange<unsigned>(0, 2);
            // Drawn without regard to the picture's size, so a crop can be empty or reach outside
            // it. Callers must expect PlanFor to throw std::runtime_error for such a list.
            transform.crop = {input.ConsumeIntegralInRange<std::uint64_t>(0, MaxSide), input.ConsumeIntegralInRange<std::uint64_t>(0, MaxSide),
                              input.ConsumeIntegralInRange<std::uint64_t>(0, MaxSide + 1), input.ConsumeIntegralInRange<std::uint64_t>(0, MaxSide + 1)};
        }
        return transforms;
    }

    // Plans a random list of transforms, checks the plan, then places the stored picture tile by
    // tile into a destination of exactly the planned size.
    void Transform(FuzzedDataProvider& input)
    {
        const HEIC::ImageSize stored{input.ConsumeIntegralInRange<std::uint64_t>(1, MaxSide), input.ConsumeIntegralInRange<std::uint64_t>(1, MaxSide)};
        const unsigned bytes = input.ConsumeIntegralInRange<unsigned>(1, 8);
        HEIC::ItemTransforms::Plan plan;
        try
        {
            plan = HEIC::ItemTransforms::PlanFor(stored, Transforms(input));
        }
        catch (const std::runtime_error&)
        {
            return;
        }
        // An exception from PlanFor is a valid refusal, but a plan that it returns must keep its
        // visible part inside the stored picture and have a width. Aborting makes the fuzzer
        // report a plan that does not.
        if (plan.visible.x + plan.visible.width > stored.width || plan.visible.y + plan.visible.height > stored.height || plan.size.width == 0)
            std::abort();
        // The samples are all the same because the result is not compared; what counts is where
        // Place reads and writes.
        const std::vector<std::uint8_t> source(static_cast<std::size_t>(stored.width * stored.height * bytes), 7);
        std::vector<std::uint8_t> destination(static_cast<std::size_t>(plan.size.width * plan.size.height * bytes));
        const HEIC::ImageSize tile{input.ConsumeIntegralInRange<std::uint64_t>(1, MaxSide), input.ConsumeIntegralInRange<std::uint64_t>(1, MaxSide)};
        // Tile sides are at least 1, so both loops advance. Tiles at the right and bottom are cut
        // to what is left: a width of 50 with tiles of 20 gives 20, 20 and 10.
        for (std::uint64_t y = 0; y < stored.height; y += tile.height)
            for (std::uint64_t x = 0; x < stored.width; x += tile.width)
                HEIC::OrientedPlacement::Place(source.data() + (y * stored.width + x) * bytes, static_cast<std::ptrdiff_t>(stored.width * bytes),
                                               std::min(tile.width, stored.width - x), std::min(tile.height, stored.height - y), x, y, plan.visible,
                                               plan.orientation, bytes, destination.data(), static_cast<std::ptrdiff_t>(plan.size.width * bytes));
    }

    // Fills a canvas and places up to four layers on it. Unlike the other two engines it also
    // allows sides of 0, so the canvas can be empty.
    void Overlay(FuzzedDataProvider& input)
    {
        const HEIC::ImageSize size{input.ConsumeIntegralInRange<std::uint64_t>(0, MaxSide), input.ConsumeIntegralInRange<std::uint64_t>(0, MaxSide)};
        const bool deep = input.ConsumeBool();
        const HEIC::PixelLayout layout = deep ? (input.ConsumeBool() ? HEIC::PixelLayout::RGBA16 : HEIC::PixelLayout::RGB16)
                                              : (input.ConsumeBool() ? HEIC::PixelLayout::RGBA8 : HEIC::PixelLayout::RGB8);
        const std::uint16_t fill[4] = {input.ConsumeIntegral<std::uint16_t>(), input.ConsumeIntegral<std::uint16_t>(),
                                       input.ConsumeIntegral<std::uint16_t>(), input.ConsumeIntegral<std::uint16_t>()};
        // Half the time the overlay's own transforms are applied while the layers are placed:
        // the canvas then holds the visible part only, turned and mirrored.
        const bool oriented = input.ConsumeBool();
        // Without transforms the plan shows the whole canvas at its own size, so the code below
        // can use plan.size in both cases.
        HEIC::ItemTransforms::Plan plan;
        plan.visible = {0, 0, size.width, size.height};
        plan.size = size;
        if (oriented)
        {
            try
            {
                plan = HEIC::ItemTransforms::PlanFor(size, Transforms(input));
            }
            catch (const std::runtime_error&)
            {
                return;
            }
        }
        // Measured from the planned size, not the overlay's own: a quarter turn makes a 40 by 30
        // canvas 30 pixels wide.
        const std::size_t stride = static_cast<std::size_t>(plan.size.width * HEIC::BytesPerPixel(layout));
        std::vector<std::uint8_t> canvas(stride * plan.size.height);
        HEIC::OverlayComposition::Fill(canvas.data(), static_cast<std::ptrdiff_t>(stride), plan.size, layout, fill);
        for (unsigned layer = input.ConsumeIntegralInRange<unsigned>(0, 4); layer > 0; --layer)
        {
            const HEIC::PixelLayout childLayout = Layout(input);
            const HEIC::ImageSize child{input.ConsumeIntegralInRange<std::uint64_t>(1, MaxSide), input.ConsumeIntegralInRange<std::uint64_t>(1, MaxSide)};
            // About one offset in eight is any 64-bit value, which tries the overflow of position
            // sums. The others lie within 128 of the origin, further than the largest side of 96,
            // so layers land inside, across the edges or wholly outside.
            const auto offset = [&input]() -> std::int64_t {
                return input.ConsumeIntegralInRange<int>(0, 7) == 0 ? input.ConsumeIntegral<std::int64_t>()
                                                                    : input.ConsumeIntegralInRange<std::int64_t>(-128, 128);
            };
            const std::int64_t x = offset(), y = offset();
            const std::size_t childStride = static_cast<std::size_t>(child.width * HEIC::BytesPerPixel(childLayout));
            std::vector<std::uint8_t> pixels = input.ConsumeBytes<std::uint8_t>(childStride * child.height);
            pixels.resize(childStride * child.height);
            // Caught for each layer, so one that is refused does not keep the following ones from
            // being placed.
            try
            {
                if (oriented)
                    HEIC::OverlayComposition::PlaceOriented(pixels.data(), static_cast<std::ptrdiff_t>(childStride), child, childLayout, x, y, plan.visible,
                                                            plan.orientation, canvas.data(), static_cast<std::ptrdiff_t>(stride), layout);
                else
                    HEIC::OverlayComposition::Place(pixels.data(), static_cast<std::ptrdiff_t>(childStride), child, childLayout, x, y, canvas.data(),
                                                    static_cast<std::ptrdiff_t>(stride), size, layout);
            }
            catch (const std::runtime_error&)
            {
                // layers of another depth
            }
        }
    }
}

// The first draw picks one engine, and the rest of the input feeds it. Exhausted input gives the
// lowest value of each range, so an empty one still runs Convert, on a 1 by 1 monochrome picture
// of 8 bits with no rows asked for. Only std::runtime_error counts as a refusal; another exception
// type escapes and is reported by the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    try
    {
        switch (input.ConsumeIntegralInRange<int>(0, 2))
        {
        case 0: Convert(input); break;
        case 1: Transform(input); break;
        default: Overlay(input); break;
        }
    }
    catch (const std::runtime_error&)
    {
        // a depth the converter refuses
    }
    return 0;
}
