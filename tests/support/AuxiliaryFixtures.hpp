// Files of several images with auxiliary images: depth maps (with a depth representation SEI
// in their stream), gain maps and others by URN, and the broken references that hostile
// files hold (an auxl to itself, to a missing item, in a cycle, a map larger than its image).
//
//     TessalumeTest::PictureSpec photo;
//     photo.auxiliaries.push_back(TessalumeTest::DepthMap(32, 24));
//     TessalumeTest::PictureFile file = TessalumeTest::MakePictureFile({photo, TessalumeTest::PictureSpec{}});
//     file.writer.Write(path);   // file.imageIDs[0] is primary; file.auxiliaryIDs[0][0] its map
#ifndef TESSALUME_TEST_AUXILIARYFIXTURES_HPP
#define TESSALUME_TEST_AUXILIARYFIXTURES_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/HEICWriter.hpp"
#include "support/HEVCEncoder.hpp"

namespace TessalumeTest
{
    extern const char* const DepthURN;    // "urn:mpeg:hevc:2015:auxid:2"
    extern const char* const GainMapURN;  // Apple's "urn:com:apple:photo:2020:aux:hdrgainmap"

    // A depth representation SEI message's fields; each value as sign, exponent and a 16-bit
    // mantissa, so that values like 0.5 and 4.25 are stored exactly.
    struct DepthSEISpec
    {
        unsigned type = 2;  // uniform depth
        std::optional<double> nearest, farthest, minimum, maximum;
        unsigned referenceView = 0;  // written with a minimum or maximum
    };
    // A prefix SEI NAL unit (header first, emulation prevention in) holding that message.
    Bytes DepthRepresentationSEI(const DepthSEISpec& spec);

    struct AuxiliarySpec
    {
        std::string urn = DepthURN;
        unsigned width = 32;
        unsigned height = 24;
        PixelFormat format = PixelFormat::Gray;
        std::uint32_t seed = 7;
        std::optional<DepthSEISpec> sei;  // put before the slices in the item's data
        bool hidden = true;
    };
    AuxiliarySpec DepthMap(unsigned width, unsigned height, PixelFormat format = PixelFormat::Gray);

    struct PictureSpec
    {
        unsigned width = 64;
        unsigned height = 48;
        std::uint32_t seed = 1;
        std::optional<std::uint8_t> rotation;  // irot, quarter turns anticlockwise
        bool hidden = false;
        std::vector<AuxiliarySpec> auxiliaries;
    };

    struct PictureFile
    {
        HEICWriter writer;
        std::vector<std::uint32_t> imageIDs;                   // in file order; the first is primary
        std::vector<std::vector<std::uint32_t>> auxiliaryIDs;  // of each image, in spec order
    };

    // Each picture an hvc1 item (8-bit 4:2:0 test pattern) with hvcC and ispe, followed by its
    // auxiliary images, each an hvc1 item with its auxC and an "auxl" reference to it.
    PictureFile MakePictureFile(const std::vector<PictureSpec>& pictures);
}

#endif
