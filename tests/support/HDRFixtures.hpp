// Fixtures of HDR photos: a 10-bit (or 8-bit) grey picture in BT.2100 PQ or HLG whose signal
// values are known, coded losslessly so that every decoded sample is the one written.
//
//     TessalumeTest::HDRFileOptions options;
//     options.transfer = 18;                       // HLG
//     TessalumeTest::HDRFile file = TessalumeTest::MakeHDRFile(options);
//     file.image.writer.Write(path);               // file.ramp[x]: the code of column x
#ifndef TESSALUME_TEST_HDRFIXTURES_HPP
#define TESSALUME_TEST_HDRFIXTURES_HPP

#include <cstdint>
#include <vector>

#include "support/WideFixtures.hpp"

namespace TessalumeTest
{
    struct HDRFileOptions
    {
        unsigned transfer = 16;   // 16 PQ, 18 HLG (any code: the nclx and VUI say it)
        unsigned primaries = 9;
        unsigned matrix = 9;
        unsigned bitDepth = 10;   // 8 or 10
        bool nclx = true;         // false: the stream's VUI alone says it
        bool vui = false;         // the stream's VUI says it too
        // Coded in AV1 (libaom, lossless) rather than HEVC: the sequence header's colour
        // config then stands for the VUI. The image's `picture` is left empty.
        bool av1 = false;
        // The top half of the picture is a ramp from 0 to full signal, left to right; the
        // bottom half is this code at the picture's depth (full range, neutral chroma).
        unsigned flatCode = 594;  // PQ's 203 cd/m2 at 10 bits
        unsigned width = 64;
        unsigned height = 16;
    };

    struct HDRFile
    {
        ImageFile image;
        std::vector<unsigned> ramp;  // the code of each column of the top half
    };

    HDRFile MakeHDRFile(const HDRFileOptions& options = HDRFileOptions());

    // The codes of SDR white as the HDR signals put it: 203 cd/m2 in PQ and a 75% signal in
    // HLG, at 10 bits.
    constexpr unsigned PQReferenceWhite10 = 594;
    constexpr unsigned HLGReferenceWhite10 = 767;
}

#endif
