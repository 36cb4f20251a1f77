// Independent readers of JPEG and PNG files, for tests that check what the encoders wrote.
//
// Nothing here uses Tessalume: the JPEG decoder is libjpeg's decompressor, the PNG decoder is
// libpng's reader, and the segment and chunk lists come from walking the file's bytes directly,
// so a test can check the layout byte by byte without trusting the code that wrote it.
//
// Every function throws std::runtime_error, with a message that says what was wrong, when the
// file cannot be read; none of them prints anything.
//
// Typical use:
//     const auto segments = TessalumeTest::ListJPEGSegments(jpeg);      // SOI ... SOS
//     EXPECT_EQ(segments[1].marker, TessalumeTest::JPEGMarker::APP0);
//     const auto image = TessalumeTest::DecodeJPEG(jpeg);               // RGB pixels
//     EXPECT_LE(TessalumeTest::MaxAbsoluteDifference(image.pixels, expected), 8);
//     const auto png = TessalumeTest::DecodePNG(file);                   // exact RGB pixels
//     EXPECT_EQ(TessalumeTest::PNGChunkTypes(file), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
#ifndef TESSALUME_TEST_IMAGEDECODING_HPP
#define TESSALUME_TEST_IMAGEDECODING_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TessalumeTest
{
    // ---- JPEG ----

    // Second bytes of the JPEG markers that tests look for (the first byte is always 0xFF).
    namespace JPEGMarker
    {
        constexpr std::uint8_t SOF0 = 0xC0;  // baseline frame
        constexpr std::uint8_t SOF1 = 0xC1;  // extended sequential frame (16-bit tables allowed)
        constexpr std::uint8_t SOF2 = 0xC2;  // progressive frame
        constexpr std::uint8_t DHT = 0xC4;
        constexpr std::uint8_t SOI = 0xD8;
        constexpr std::uint8_t EOI = 0xD9;
        constexpr std::uint8_t SOS = 0xDA;
        constexpr std::uint8_t DQT = 0xDB;
        constexpr std::uint8_t APP0 = 0xE0;  // JFIF
        constexpr std::uint8_t APP1 = 0xE1;  // EXIF
        constexpr std::uint8_t APP2 = 0xE2;  // ICC profile
        constexpr std::uint8_t COM = 0xFE;
    }

    // One marker segment, as it stands in the file.
    struct JPEGSegment
    {
        std::uint8_t marker = 0;            // second marker byte, e.g. JPEGMarker::APP2
        std::size_t offset = 0;             // file offset of the marker's 0xFF byte
        std::uint16_t length = 0;           // the big-endian length field (payload + 2); 0 for SOI
        std::vector<std::uint8_t> payload;  // the bytes after the length field
    };

    // Walks the markers from the start-of-image marker up to and including the start-of-scan
    // segment (the first SOS's header; the entropy-coded data is not walked). Throws when the
    // file does not start with SOI, a length runs past the end, or no SOS is found.
    std::vector<JPEGSegment> ListJPEGSegments(const std::vector<std::uint8_t>& file);

    // Markers of ListJPEGSegments, in file order.
    std::vector<std::uint8_t> JPEGMarkers(const std::vector<std::uint8_t>& file);

    // The ICC profile carried in APP2 "ICC_PROFILE\0" segments, joined in sequence-number
    // order; empty when there is none. Throws when numbers or counts are inconsistent.
    std::vector<std::uint8_t> ExtractICCProfile(const std::vector<JPEGSegment>& segments);

    // The payload of the first APP1 segment that starts with "Exif\0\0"; empty when none.
    std::vector<std::uint8_t> ExtractEXIFBlock(const std::vector<JPEGSegment>& segments);

    // What libjpeg's decompressor is asked to deliver.
    enum class JPEGOutput
    {
        RGB,    // colour-converted to R G B
        YCbCr,  // the decoded Y Cb Cr samples, upsampled, without colour conversion
    };

    constexpr int JPEGColorSpaceYCbCr = 3;  // libjpeg's JCS_YCbCr

    struct DecodedJPEG
    {
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        std::vector<std::uint8_t> pixels;  // 3 bytes a pixel, rows packed, top row first
        int jpegColorSpace = 0;            // libjpeg's J_COLOR_SPACE of the file, e.g. JPEGColorSpaceYCbCr
        int components = 0;
        bool progressive = false;
        std::vector<int> horizontalSampling;  // per component, e.g. {2, 1, 1} for 4:2:0
        std::vector<int> verticalSampling;
        bool sawJFIFMarker = false;
    };

    // Decodes a complete JPEG in memory with libjpeg. Throws with libjpeg's message on a
    // fatal error; warnings (e.g. a truncated scan) also throw, so a damaged file never passes.
    DecodedJPEG DecodeJPEG(const std::vector<std::uint8_t>& file, JPEGOutput output = JPEGOutput::RGB);

    // ---- PNG ----

    struct PNGChunk
    {
        std::string type;                // four letters, e.g. "IHDR"
        std::size_t offset = 0;          // file offset of the chunk's length field
        std::vector<std::uint8_t> data;  // the chunk data (length field bytes)
        bool crcValid = false;           // the stored CRC matches type and data
    };

    // Checks the 8-byte signature and walks every chunk up to and including IEND. Throws when
    // the signature is wrong, a chunk runs past the end, or bytes follow IEND.
    std::vector<PNGChunk> ListPNGChunks(const std::vector<std::uint8_t>& file);

    // The chunk types of ListPNGChunks, in file order.
    std::vector<std::string> PNGChunkTypes(const std::vector<std::uint8_t>& file);

    struct DecodedPNG
    {
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        int bitDepth = 0;   // as declared in IHDR
        int colorType = 0;  // as declared in IHDR (2 = truecolour RGB)
        int interlace = 0;  // as declared in IHDR (0 = none)
        std::vector<std::uint8_t> pixels;  // always 8-bit RGB, 3 bytes a pixel, rows packed
    };

    // Decodes a PNG in memory with libpng, turning any layout into 8-bit RGB. Throws with
    // libpng's message on an error (warnings are ignored).
    DecodedPNG DecodePNG(const std::vector<std::uint8_t>& file);

    // The same without any transform: `pixels` holds the rows as the file stores them
    // (16-bit samples big-endian, alpha kept).
    DecodedPNG DecodePNGAsStored(const std::vector<std::uint8_t>& file);

    // ---- comparing ----

    // Largest absolute difference between two byte buffers of the same size (throws otherwise).
    int MaxAbsoluteDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

    // Mean absolute difference between two byte buffers of the same size (throws otherwise).
    double MeanAbsoluteDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
}

#endif
