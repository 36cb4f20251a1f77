/*
 * Builds a small grey test picture with known sample values, codes it losslessly as HEVC or AV1
 * and wraps it in a HEIF description. MakeHDRFile computes the luma ramp first, fills the three
 * planes from it through Put, then encodes them. The container steps come after that, because
 * associating a property and naming the primary item both need the ID that adding the coded image
 * returns.
 */
#include "support/HDRFixtures.hpp"

#include <stdexcept>

#include "support/AV1Fixtures.hpp"

namespace TessalumeTest
{
    namespace
    {
        // `index` counts samples, not bytes, so a wide sample lands at twice the index, low byte
        // first: 594 (0x252) is stored as 0x52, 0x02.
        void Put(Bytes& plane, std::size_t index, unsigned value, bool wide)
        {
            if (wide)
            {
                plane[2 * index] = static_cast<std::uint8_t>(value & 0xFF);
                plane[2 * index + 1] = static_cast<std::uint8_t>(value >> 8);
            }
            else
                plane[index] = static_cast<std::uint8_t>(value);
        }
    }

    HDRFile MakeHDRFile(const HDRFileOptions& options)
    {
        if (options.bitDepth != 8 && options.bitDepth != 10)
            throw std::logic_error("MakeHDRFile: 8 or 10 bits");
        const bool wide = options.bitDepth == 10;
        const unsigned top = (1u << options.bitDepth) - 1;
        RawPicture raw;
        raw.format = wide ? PixelFormat::YUV420P10LE : PixelFormat::YUV420P;
        raw.width = options.width;
        raw.height = options.height;
        HDRFile file;
        // Adding half the divisor rounds to the nearest code. At 64 columns and 10 bits, x = 1
        // gives (1023 + 31) / 63 = 16 and x = 63 gives exactly 1023. The width must be at least 2,
        // since width - 1 divides.
        for (unsigned x = 0; x < options.width; ++x)
            file.ramp.push_back((x * top + (options.width - 1) / 2) / (options.width - 1));
        for (std::size_t index = 0; index < 3; ++index)
        {
            unsigned planeWidth = 0, planeHeight = 0;
            PlaneSize(raw.format, raw.width, raw.height, index, planeWidth, planeHeight);
            Bytes plane(static_cast<std::size_t>(planeWidth) * planeHeight * (wide ? 2 : 1));
            for (unsigned y = 0; y < planeHeight; ++y)
                for (unsigned x = 0; x < planeWidth; ++x)
                {
                    // Chroma planes hold the middle code, 512 at 10 bits or 128 at 8, which means
                    // no colour. The ramp is indexed by luma column, so it is read for plane 0
                    // alone.
                    const unsigned value = index != 0 ? (top + 1) / 2 : y < options.height / 2 ? file.ramp[x] : options.flatCode;
                    Put(plane, static_cast<std::size_t>(y) * planeWidth + x, value, wide);
                }
            raw.planes.push_back(std::move(plane));
        }

        ImageFile& image = file.image;
        HEICWriter& writer = image.writer;
        const auto depth = static_cast<std::uint8_t>(options.bitDepth);
        if (options.av1)
        {
            AV1EncodeOptions encode;
            encode.lossless = true;
            encode.fullRange = true;
            // Without an nclx box the stream is the sole carrier of the colour codes, so they are
            // passed even when `vui` is false.
            if (options.vui || !options.nclx)
            {
                encode.primaries = static_cast<int>(options.primaries);
                encode.transfer = static_cast<int>(options.transfer);
                encode.matrix = static_cast<int>(options.matrix);
            }
            writer.majorBrand = "avif";
            writer.compatibleBrands = {"mif1", "miaf", "avif"};
            image.imageID = AddAV1Item(writer, EncodeAV1(raw, encode), 1);
        }
        else
        {
            EncodeOptions encode;
            encode.lossless = true;
            encode.fullRange = true;
            if (options.vui || !options.nclx)
            {
                encode.primaries = static_cast<int>(options.primaries);
                encode.transfer = static_cast<int>(options.transfer);
                encode.matrix = static_cast<int>(options.matrix);
            }
            image.picture = EncodeHEVC(raw, encode);
            image.imageID = writer.AddHEVCItem(image.picture, 1);
            writer.Associate(image.imageID, writer.AddProperty(PIXIBox({depth, depth, depth})));
        }
        if (options.nclx)
            writer.Associate(image.imageID, writer.AddProperty(ColrNCLXBox(static_cast<std::uint16_t>(options.primaries),
                                                                           static_cast<std::uint16_t>(options.transfer),
                                                                           static_cast<std::uint16_t>(options.matrix), true)));
        writer.primaryItemID = image.imageID;
        return file;
    }
}
