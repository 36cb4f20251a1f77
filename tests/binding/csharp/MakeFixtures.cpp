// Writes the small HEIC files that the C# client test converts with Converter's settings:
//     deep.heic   10-bit 4:2:0, 64x48 stored, turned a quarter by irot (48x64 upright), with alpha
//     mono.heic   8-bit monochrome, 64x48
//     plain.heic  8-bit 4:2:0, 64x48, no thumbnail
//     overlay.heic  an overlay of two layers on a 96x64 canvas
//     hlg.heic    10-bit HLG, the transfer in its nclx
//     gainmap.heic  a 128x96 picture with a tmap item over it and a 64x48 gain map
//     display-p3.heic  8-bit 4:2:0, 64x48, tagged with a Display P3 ICC profile
//     pictures.heic two images, the first with a depth map, and a track of 3 frames of 64x48
//     sequence.avif an AV1 track of 3 frames of 64x48; still.avif an av01 image of 64x48
//     av1-grid.avif a 64x64 grid of four av01 tiles with an alpha plane, a thumbnail and Exif
// The strict rules refuse all but the plain and the Display P3 ones.
// item-queries.txt holds what File's item queries answer for deep, pictures, still, av1-grid
// and each further file named (support/ItemQueryAnswers.hpp), for the client to compare.
//
//     tessalink-csharp-fixtures <directory> [<file.heic> ...]
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "support/AV1Fixtures.hpp"
#include "support/AV1Sequence.hpp"
#include "support/AuxiliaryFixtures.hpp"
#include "support/ColourProfiles.hpp"
#include "support/HDRFixtures.hpp"
#include "support/TestFiles.hpp"
#include "support/GainMapFixtures.hpp"
#include "support/ItemQueryAnswers.hpp"
#include "support/WideFixtures.hpp"

using namespace TessalumeTest;

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <directory> [<file.heic> ...]\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    try
    {
        std::filesystem::create_directories(directory);
        ImageFileOptions deep;
        deep.format = PixelFormat::YUV420P10LE;
        deep.transforms = {IROTBox(1)};
        deep.alpha = true;
        MakeImageFile(deep).writer.Write(directory + "/deep.heic");

        ImageFileOptions mono;
        mono.format = PixelFormat::Gray;
        mono.seed = 2;
        MakeImageFile(mono).writer.Write(directory + "/mono.heic");

        ImageFileOptions plain;
        plain.seed = 3;
        MakeImageFile(plain).writer.Write(directory + "/plain.heic");

        ImageFile displayP3 = MakeImageFile(plain);
        displayP3.writer.Associate(displayP3.imageID, displayP3.writer.AddProperty(ColrICCBox(DisplayP3Profile())));
        displayP3.writer.Write(directory + "/display-p3.heic");

        MakeOverlayFile().writer.Write(directory + "/overlay.heic");

        HDRFileOptions hlg;
        hlg.transfer = 18;
        MakeHDRFile(hlg).image.writer.Write(directory + "/hlg.heic");

        GainMapFileOptions gainMap;
        gainMap.headroom = GainMapHeadroom::ToneMap;
        MakeGainMapFile(gainMap).writer.Write(directory + "/gainmap.heic");

        PictureSpec photo;
        photo.auxiliaries = {DepthMap(32, 24)};
        PictureSpec second;
        second.seed = 2;
        SequenceLayout burst;
        burst.frames = EncodeSequence(64, 48, 3);
        WriteFile(directory + "/pictures.heic", burst.BuildAfter(MakePictureFile({photo, second}).writer.Build()));

        SequenceLayout animation;
        animation.frames = EncodeAV1Sequence(64, 48, 3);
        animation.majorBrand = "avis";
        WriteFile(directory + "/sequence.avif", animation.Build());
        MakeAV1ImageFile(AV1ImageOptions()).writer.Write(directory + "/still.avif");

        MakeAV1ImageFile(AV1GridWithEveryReference()).writer.Write(directory + "/av1-grid.avif");

        const std::string answers = directory + "/item-queries.txt";
        std::filesystem::remove(answers);
        for (const char* name : {"deep.heic", "pictures.heic", "still.avif", "av1-grid.avif"})
            AppendItemQueryAnswers(answers, directory + "/" + name, name);
        for (int index = 2; index < argc; ++index)
            AppendItemQueryAnswers(answers, argv[index], std::filesystem::path(argv[index]).filename().string());
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
