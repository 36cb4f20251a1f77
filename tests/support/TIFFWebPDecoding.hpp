// Test-side readers of the TIFF and WebP files that the library writes, through libtiff and
// libwebp themselves, independently of the library's encoders.
//
//     const auto tiff = TessalumeTest::DecodeTIFF(file);   // samples as stored, tags read
//     const auto webp = TessalumeTest::DecodeWebP(file);   // RGBA pixels, chunks
#ifndef TESSALUME_TEST_TIFFWEBPDECODING_HPP
#define TESSALUME_TEST_TIFFWEBPDECODING_HPP

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TessalumeTest
{
    struct DecodedTIFF
    {
        std::uint64_t width = 0, height = 0;
        int samplesPerPixel = 0;
        int bitsPerSample = 0;
        int photometric = 0;
        int compression = 0;
        int orientation = 0;
        std::vector<std::uint16_t> extraSamples;
        bool bigTIFF = false;
        bool bigEndian = false;
        // Every sample in the machine's order, rows packed: bytes for 8 bits, pairs of bytes
        // (as uint16) for 16.
        std::vector<std::uint8_t> pixels;
        std::vector<std::uint8_t> iccProfile;
        std::string xmp;
        // IFD0's words that the EXIF part of the file names (Make, Model, DateTime) and the
        // Exif directory's DateTimeOriginal, "" where absent; the GPS directory's presence.
        std::string make, model, dateTime, dateTimeOriginal;
        bool hasGPSDirectory = false;
    };

    // Decodes a whole TIFF in memory with libtiff; throws with libtiff's message.
    DecodedTIFF DecodeTIFF(const std::vector<std::uint8_t>& file);

    struct DecodedWebP
    {
        std::uint64_t width = 0, height = 0;
        bool hasAlpha = false;
        bool lossless = false;
        std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows packed
        std::vector<std::uint8_t> rgb;   // the same without alpha
        std::map<std::string, std::vector<std::uint8_t>> chunks;  // ICCP, EXIF, "XMP " as stored
    };

    // Decodes a WebP in memory with libwebp and reads its metadata chunks with libwebpmux;
    // throws when either refuses it.
    DecodedWebP DecodeWebP(const std::vector<std::uint8_t>& file);

    // Peak signal-to-noise ratio of b against a, in dB (infinity for equal buffers).
    double PSNR(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
}

#endif
