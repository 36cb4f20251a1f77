// Writes the inputs of compare.sh: phone-style HEIC photos of 12, 48 and 200 megapixels.
// Every tile holds the same photo-like 512x512 picture (texture and grain, not flat), so
// that decoding, JPEG and zlib do the work that a real photo asks of them.
//
//     bench_make-inputs DIRECTORY
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "support/HEICWriter.hpp"

namespace
{
    using namespace TessalumeTest;

    struct Input
    {
        const char* name;
        unsigned width;
        unsigned height;
    };

    const Input inputs[] = {
        {"photo-12mp.heic", 4032, 3024},
        {"photo-48mp.heic", 8064, 6048},
        {"photo-200mp.heic", 12240, 16320},
    };

    // Small deterministic generator, so the inputs are the same on every machine.
    struct Noise
    {
        std::uint32_t state = 12345;
        int Next(int amplitude)
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<int>((state >> 16) % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
        }
    };

    std::uint8_t Clamp(double value) { return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

    // Soft light falling across the frame, foliage-like texture of several scales, edges, grain.
    YUV420Picture MakePhotoTile(unsigned size)
    {
        YUV420Picture picture;
        picture.width = picture.height = size;
        picture.y.resize(size * size);
        const unsigned half = (size + 1) / 2;
        picture.cb.resize(half * half);
        picture.cr.resize(half * half);
        Noise noise;
        for (unsigned y = 0; y < size; ++y)
            for (unsigned x = 0; x < size; ++x)
            {
                const double light = 70 + 90.0 * (x + y) / (2.0 * size);
                const double texture = 22 * std::sin(x * 0.045 + std::sin(y * 0.031) * 3) * std::cos(y * 0.052 + x * 0.013) +
                                       9 * std::sin(x * 0.31 + y * 0.17) * std::sin(y * 0.23 - x * 0.05);
                const double edge = ((x / 97 + y / 61) % 3 == 0) ? 25 : 0;
                picture.y[y * size + x] = Clamp(light + texture + edge + noise.Next(7));
            }
        for (unsigned y = 0; y < half; ++y)
            for (unsigned x = 0; x < half; ++x)
            {
                picture.cb[y * half + x] = Clamp(118 + 14 * std::sin(x * 0.02 + y * 0.011) + noise.Next(2));
                picture.cr[y * half + x] = Clamp(136 + 12 * std::cos(y * 0.017 - x * 0.008) + noise.Next(2));
            }
        return picture;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    try
    {
        EncodeOptions encode;
        encode.qp = 24;
        encode.preset = "medium";
        const EncodedPicture tile = EncodeHEVC(MakePhotoTile(512), encode);
        std::printf("photo-like tile: %zu bytes of HEVC\n", tile.ItemData().size());
        for (const Input& input : inputs)
        {
            PhoneLayoutOptions options;
            options.width = input.width;
            options.height = input.height;
            options.rotation = std::uint8_t(3);  // held upright: a quarter turn clockwise
            options.gridColr = true;             // the ICC profile on the image itself, as phones write it
            options.iccProfileSize = 3144;       // the size of a Display P3 profile
            PhoneLayout phone = MakePhoneLayout(options);
            // The tiles share their hvcC (the first property): swap in the photo-like tile's.
            phone.writer.properties[0] = HVCCBox(tile);
            const Bytes data = tile.ItemData();
            for (std::uint32_t id : phone.tileIDs)
                phone.writer.Item(id).data = data;
            const std::string path = std::string(argv[1]) + "/" + input.name;
            phone.writer.Write(path);
            std::printf("%s: %ux%u in %zu tiles\n", path.c_str(), input.width, input.height, phone.tileIDs.size());
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
