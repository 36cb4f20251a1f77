// Test-side HEVC encoding of small synthetic pictures, through the libx265 encoder inside
// libavcodec. Every call encodes exactly one intra (IDR) picture and returns its NAL units, so
// fixtures hold real, decodable HEVC data.
//
// Typical use:
//     auto picture = TessalumeTest::MakeTestPattern(64, 64, /*seed*/ 7);
//     auto coded   = TessalumeTest::EncodeHEVC(picture);            // 8-bit 4:2:0, QP 22
//     coded.vps / coded.sps / coded.pps                             // for an hvcC property
//     coded.ItemData()                                              // hvc1 item payload
//     coded.annexB                                                  // what the encoder wrote
//
// Other formats: EncodeTestPattern(64, 64, PixelFormat::YUV420P10LE, seed) or build a
// RawPicture yourself and call EncodeHEVC(raw, options).
//
// Everything here is thread-safe: no state is kept between calls (libavcodec's log level is
// set to quiet once, the first time any encoder runs).
#ifndef TESSALUME_TEST_HEVCENCODER_HPP
#define TESSALUME_TEST_HEVCENCODER_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TessalumeTest
{
    using Bytes = std::vector<std::uint8_t>;

    // An 8-bit 4:2:0 picture: Y is width x height, Cb and Cr are each
    // ((width + 1) / 2) x ((height + 1) / 2); rows packed, top row first.
    struct YUV420Picture
    {
        unsigned width = 0;
        unsigned height = 0;
        Bytes y;
        Bytes cb;
        Bytes cr;
    };

    // Deterministic test pattern: smooth gradients in every plane, plus a few sharp rectangles
    // and discs whose places and colours follow from the seed. Same arguments, same bytes.
    YUV420Picture MakeTestPattern(unsigned width, unsigned height, std::uint32_t seed = 1);

    // Sample layouts the encoder is fed with.
    enum class PixelFormat
    {
        YUV420P,      // 8-bit 4:2:0
        YUV420P10LE,  // 10-bit 4:2:0, two bytes a sample, little-endian, values 0..1023
        Gray,         // 8-bit monochrome (HEVC chroma_format_idc 0)
        YUV422P,      // 8-bit 4:2:2
        YUV444P,      // 8-bit 4:4:4
        // Deeper samples take two bytes, little-endian, with values up to 1023 or 4095.
        Gray10LE,
        Gray12LE,
        YUV420P12LE,
        YUV422P10LE,
        YUV422P12LE,
        YUV444P10LE,
        YUV444P12LE,
    };
    // 8, 10 or 12.
    unsigned BitDepth(PixelFormat format);
    // HEVC's chroma_format_idc of the format: 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4.
    unsigned ChromaFormatIDC(PixelFormat format);

    // A picture in any PixelFormat: one plane (Gray) or three (Y, Cb, Cr), rows packed.
    struct RawPicture
    {
        PixelFormat format = PixelFormat::YUV420P;
        unsigned width = 0;
        unsigned height = 0;
        std::vector<Bytes> planes;
    };

    // Width and height of plane `index` of a picture of the given format and size.
    void PlaneSize(PixelFormat format, unsigned width, unsigned height, std::size_t index, unsigned& planeWidth,
                   unsigned& planeHeight);
    unsigned BytesPerSample(PixelFormat format);
    // The libavcodec pixel format (an AVPixelFormat) that encoders are fed with.
    int LibAVPixelFormat(PixelFormat format);
    std::size_t PlaneCount(PixelFormat format);

    // The test pattern in any format (for YUV420P it equals MakeTestPattern).
    RawPicture MakeTestPattern(unsigned width, unsigned height, PixelFormat format, std::uint32_t seed = 1);
    RawPicture ToRawPicture(const YUV420Picture& picture);

    struct EncodeOptions
    {
        bool lossless = false;   // x265 lossless=1 (the QP is then ignored)
        int qp = 22;             // constant quantiser, 0..51 (lower is better)
        bool fullRange = true;   // VUI full-range flag, as phones set it
        // VUI matrix_coefficients (with primaries and transfer 2, unspecified); 2 writes no
        // colour description at all, as phones do.
        int matrix = 2;
        // VUI colour_primaries and transfer_characteristics; written (with the matrix) when
        // either is not 2.
        int primaries = 2;
        int transfer = 2;
        bool encoderInfoSEI = false;  // keep x265's user-data SEI with its version text
        std::string preset = "ultrafast";
    };

    // Facts read back from the SPS, for filling in an hvcC record.
    struct SequenceInfo
    {
        std::uint8_t profileSpace = 0;
        bool tierFlag = false;
        std::uint8_t profileIDC = 0;
        std::uint32_t profileCompatibilityFlags = 0;
        std::uint64_t constraintIndicatorFlags = 0;  // 48 bits
        std::uint8_t levelIDC = 0;
        std::uint8_t chromaFormatIDC = 0;
        std::uint8_t bitDepthLuma = 8;
        std::uint8_t bitDepthChroma = 8;
        unsigned codedWidth = 0;   // pic_width_in_luma_samples (before the conformance window)
        unsigned codedHeight = 0;
    };

    // One coded picture. NAL units are stored without start codes, header included.
    struct EncodedPicture
    {
        std::vector<Bytes> vps;           // type 32
        std::vector<Bytes> sps;           // type 33
        std::vector<Bytes> pps;           // type 34
        std::vector<Bytes> pictureUnits;  // everything else (SEI, slices), in stream order
        Bytes annexB;                     // the whole start-code stream as the encoder wrote it
        SequenceInfo sequence;
        unsigned width = 0;               // the encoded picture's size
        unsigned height = 0;

        // pictureUnits, each preceded by a big-endian length of `lengthSize` bytes (1, 2 or 4,
        // as the hvcC declares): an hvc1 item's data. Throws std::logic_error for a unit too
        // long for its length field.
        Bytes ItemData(unsigned lengthSize = 4) const;
    };

    EncodedPicture EncodeHEVC(const YUV420Picture& picture, const EncodeOptions& options = EncodeOptions());
    EncodedPicture EncodeHEVC(const RawPicture& picture, const EncodeOptions& options = EncodeOptions());
    EncodedPicture EncodeTestPattern(unsigned width, unsigned height, PixelFormat format = PixelFormat::YUV420P,
                                     std::uint32_t seed = 1, const EncodeOptions& options = EncodeOptions());

    // Splits an Annex B stream at its start codes (00 00 01 and 00 00 00 01). The units come
    // without start codes; zero bytes before a start code are left out. Bytes before the first
    // start code are ignored.
    std::vector<Bytes> SplitAnnexB(const Bytes& stream);
    // (first byte >> 1) & 0x3F; 0xFF for an empty unit.
    unsigned NALUnitType(const Bytes& unit);
    // Reads profile, level, chroma format, bit depths and coded size from an SPS NAL unit.
    SequenceInfo ParseSPS(const Bytes& spsUnit);
}

#endif
