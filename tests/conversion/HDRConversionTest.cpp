// PQ and HLG photos: tone-mapped to SDR, kept HDR in a PNG with cICP, or with the documented
// mode read as SDR as ever; their transfer read from the nclx or the stream.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/File.hpp"
#include "support/HDRFixtures.hpp"
#include "support/ImageDecoding.hpp"
#include "support/MadeProfiles.hpp"
#include "support/TestFiles.hpp"

using HEIC::Converter;
using namespace TessalumeTest;

namespace
{
    // Builds the file in memory and converts it with a fresh Converter, so no setting carries over
    // from one call to the next. Quality 100 keeps JPEG loss small enough for the narrow
    // tolerances in the tests.
    std::vector<std::uint8_t> Convert(const HDRFile& file, Converter::OutputFormat format, HEIC::HDRMode mode, bool wide = true,
                                      HEIC::SDRPrimaries primaries = HEIC::SDRPrimaries::SRGB)
    {
        Converter converter;
        converter.SetWideMode(wide);
        converter.SetHDRMode(mode);
        converter.SetSDRPrimaries(primaries);
        std::vector<std::uint8_t> output;
        converter.Convert(file.image.writer.Build(), output, format, 100, false);
        return output;
    }

    // The green channel of 8-bit RGB pixels at (x, y).
    int Green(const std::vector<std::uint8_t>& rgb, std::uint64_t width, std::uint64_t x, std::uint64_t y)
    {
        // Rows are packed without padding, three bytes a pixel: in a picture 64 wide, (2, 1) is
        // pixel 66 and its green sits at byte 199.
        return rgb[(y * width + x) * 3 + 1];
    }

    // A 16-bit sample as a PNG stores it, big-endian.
    unsigned Sample16(const DecodedPNG& png, std::uint64_t x, std::uint64_t y, unsigned channel)
    {
        // Six bytes a pixel means three 16-bit channels and no alpha, so callers check the bit
        // depth first; an 8-bit picture would be read past its end.
        const std::size_t at = static_cast<std::size_t>((y * png.width + x) * 6 + channel * 2);
        return static_cast<unsigned>(png.pixels[at] << 8 | png.pixels[at + 1]);
    }

    // The pointer leads into the caller's vector, so the vector has to outlive it. It is null when
    // no chunk has the type, and the first match when several do, as can happen with IDAT.
    const PNGChunk* FindChunk(const std::vector<PNGChunk>& chunks, const std::string& type)
    {
        const auto found = std::find_if(chunks.begin(), chunks.end(), [&](const PNGChunk& chunk) { return chunk.type == type; });
        return found == chunks.end() ? nullptr : &*found;
    }

    // Reads through at(), so a cut-off profile throws and fails the test instead of reading beyond
    // the buffer. The first byte is widened before its shift because a promoted int would lose its
    // sign bit at 24 places; the other shifts fit an int.
    std::uint32_t BigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at)
    {
        return static_cast<std::uint32_t>(bytes.at(at)) << 24 | bytes.at(at + 1) << 16 | bytes.at(at + 2) << 8 | bytes.at(at + 3);
    }

    // The X of an ICC profile's rXYZ tag; NaN without one.
    double RedX(const std::vector<std::uint8_t>& profile)
    {
        // An ICC header takes 128 bytes. The tag count follows it, and from byte 132 come entries
        // of 12 bytes each: signature, offset, size.
        const std::uint32_t count = BigEndian32(profile, 128);
        for (std::uint32_t tag = 0; tag < count; ++tag)
        {
            const std::size_t entry = 132 + 12 * tag;
            // The entry's second word is the offset of the tag's data, where the type signature
            // and a reserved word take 8 bytes before X. X is signed 16.16 fixed point: 0x00006FA2
            // is 28578, and 28578 / 65536 gives 0.4361.
            if (BigEndian32(profile, entry) == 0x7258595A)  // 'rXYZ'
                return static_cast<std::int32_t>(BigEndian32(profile, BigEndian32(profile, entry + 4) + 8)) / 65536.0;
        }
        // NaN is within no tolerance, so EXPECT_NEAR fails for a profile without the tag.
        return std::nan("");
    }

    // One HDR transfer with the code of its reference white and the level that code has when it is
    // read as plain SDR.
    struct Source
    {
        const char* name;
        // The code point as nclx, HEVC and AV1 share it: 16 is PQ, 18 is HLG.
        unsigned transfer;
        unsigned referenceWhite;  // 10-bit code
        int readAsSDR;            // what the documented mode makes of it
        HEIC::DynamicRange range;
    };

    // 148 of 255 is a signal of about 58%, and 191 of 255 about 75%: the reference whites scaled
    // to 8 bits with no tone curve applied.
    const Source sources[] = {
        {"PQ", 16, PQReferenceWhite10, 148, HEIC::DynamicRange::PQ},
        {"HLG", 18, HLGReferenceWhite10, 191, HEIC::DynamicRange::HLG},
    };
}

// The fixture has a ramp along the top and a flat area of one code at the bottom. The flat area
// shows where reference white lands, the ramp shows the shape of the whole curve.
TEST(HDRConversion, ReferenceWhiteBecomesSDRWhiteWithTheRampIncreasing)
{
    // HEVC with its nclx, and AV1 whose sequence header alone says the transfer.
    for (const bool av1 : {false, true})
    for (const Source& source : sources)
        for (const Converter::OutputFormat format : {Converter::OutputFormat::JPEG, Converter::OutputFormat::PNG})
        {
            SCOPED_TRACE(std::string(source.name) + (format == Converter::OutputFormat::JPEG ? " JPEG" : " PNG") + (av1 ? " AV1" : ""));
            HDRFileOptions options;
            options.transfer = source.transfer;
            options.flatCode = source.referenceWhite;
            options.av1 = av1;
            // Without an nclx the AV1 file leaves the sequence header as the one place to learn
            // the transfer from.
            options.nclx = !av1;
            const HDRFile file = MakeHDRFile(options);

            const std::vector<std::uint8_t> documented = Convert(file, format, HEIC::HDRMode::Documented);
            const std::vector<std::uint8_t> mapped = Convert(file, format, HEIC::HDRMode::ToneMap);
            // Green reads one byte a sample, so the PNG goes through DecodePNG and not through
            // DecodePNGAsStored, which can hand back two bytes a sample.
            const auto decode = [&](const std::vector<std::uint8_t>& bytes) {
                if (format == Converter::OutputFormat::JPEG)
                    return DecodeJPEG(bytes).pixels;
                return DecodePNG(bytes).pixels;
            };
            const std::vector<std::uint8_t> asSDR = decode(documented), sdr = decode(mapped);
            const unsigned width = options.width, bottom = options.height - 2;
            // The documented mode is the control: the same code stays at 148 or 191, below the
            // range asked of the mapped picture, so the next checks cannot pass unless the mapping
            // took place.
            EXPECT_NEAR(Green(asSDR, width, width / 2, bottom), source.readAsSDR, 2);
            EXPECT_GE(Green(sdr, width, width / 2, bottom), 215);
            EXPECT_LE(Green(sdr, width, width / 2, bottom), 245);  // highlights keep room above it
            // The ramp rises from black to white, never falling; JPEG's blocks may wobble a level.
            const int slack = format == Converter::OutputFormat::JPEG ? 3 : 0;
            EXPECT_LE(Green(sdr, width, 0, 1), 2);
            EXPECT_GE(Green(sdr, width, width - 1, 1), 250);
            // Starts at column 1 because each column is compared with the one to its left.
            for (unsigned x = 1; x < width; ++x)
                EXPECT_GE(Green(sdr, width, x, 1) + slack, Green(sdr, width, x - 1, 1)) << "column " << x;
            // The loop above accepts equal neighbours, so a curve clipped to white from the middle
            // on would pass it. This strict comparison asks for a difference between the half and
            // the three-quarter point.
            EXPECT_GT(Green(sdr, width, width * 3 / 4, 1), Green(sdr, width, width / 2, 1));
        }
}

TEST(HDRConversion, ToneMappedOutputCarriesTheProfileOfItsPrimaries)
{
    // The default options make a PQ photo with BT.2020 primaries, so both output profiles differ
    // from what the source declares.
    const HDRFile file = MakeHDRFile();
    for (const HEIC::SDRPrimaries primaries : {HEIC::SDRPrimaries::SRGB, HEIC::SDRPrimaries::DisplayP3})
    {
        const std::vector<std::uint8_t> jpeg = Convert(file, Converter::OutputFormat::JPEG, HEIC::HDRMode::ToneMap, true, primaries);
        const std::vector<std::uint8_t> profile = ExtractICCProfile(ListJPEGSegments(jpeg));
        // Stops here when the profile is missing, since the lines below read the signature at
        // bytes 36 to 39 and the tag table from byte 128.
        ASSERT_GT(profile.size(), 128u);
        EXPECT_EQ(std::string(profile.begin() + 36, profile.begin() + 40), "acsp");
        // The red primary's X (adapted to D50) tells sRGB's 0.436 from Display P3's 0.515.
        EXPECT_NEAR(RedX(profile), primaries == HEIC::SDRPrimaries::DisplayP3 ? 0.5151 : 0.4361, 0.002);
        // Made with one fixed date, so that two runs write the same bytes.
        ExpectMadeProfile(profile);
        const std::vector<std::uint8_t> png = Convert(file, Converter::OutputFormat::PNG, HEIC::HDRMode::ToneMap, true, primaries);
        const std::vector<PNGChunk> chunks = ListPNGChunks(png);
        // A tone-mapped PNG must describe its SDR samples by profile alone: a reader that knows
        // cICP prefers it to iCCP and would take the samples for PQ.
        EXPECT_NE(FindChunk(chunks, "iCCP"), nullptr);
        EXPECT_EQ(FindChunk(chunks, "cICP"), nullptr);
    }
}

// Checks both halves of an HDR PNG: the code points written in cICP, and samples that are the
// coded values scaled to 16 bits with no tone curve.
TEST(HDRConversion, HDRPNGKeepsTheCodedSamplesWithTheirCodePoints)
{
    struct Case
    {
        const char* name;
        HDRFileOptions options;
        // The four bytes of cICP in order: primaries, transfer, matrix, full range flag. The
        // matrix is 0 in each case, although the photos are coded with another one, because a PNG
        // holds RGB.
        std::vector<std::uint8_t> codingPoints;
    };
    std::vector<Case> cases;
    for (const Source& source : sources)
    {
        HDRFileOptions options;
        options.transfer = source.transfer;
        cases.push_back({source.name, options, {9, static_cast<std::uint8_t>(source.transfer), 0, 1}});
    }
    // With no nclx the code points have to come from the HEVC stream; HLG is used since PQ is the
    // fixture's default and would not show that the value was read.
    HDRFileOptions streamOnly;
    streamOnly.nclx = false;
    streamOnly.transfer = 18;
    cases.push_back({"HLG from the stream alone", streamOnly, {9, 18, 0, 1}});
    for (const Source& source : sources)
    {
        HDRFileOptions av1;
        av1.av1 = true;
        av1.nclx = false;
        av1.transfer = source.transfer;
        // The name is compared as a std::string, because == on two const char pointers would
        // compare addresses.
        cases.push_back({source.name == std::string("PQ") ? "PQ from an AV1 sequence header alone" : "HLG from an AV1 sequence header alone", av1,
                         {9, static_cast<std::uint8_t>(source.transfer), 0, 1}});
    }
    HDRFileOptions eightBit;
    // The flat code is set along with the depth, as it counts in steps of that depth: 148 of 255
    // here.
    eightBit.bitDepth = 8;
    eightBit.flatCode = 148;
    cases.push_back({"8-bit PQ", eightBit, {9, 16, 0, 1}});
    HDRFileOptions unspecified;
    // Code point 2 means unspecified, yet the PNG is expected to say 9.
    unspecified.primaries = 2;
    cases.push_back({"unspecified primaries are BT.2020", unspecified, {9, 16, 0, 1}});

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const HDRFile file = MakeHDRFile(test.options);
        const std::vector<std::uint8_t> png = Convert(file, Converter::OutputFormat::PNG, HEIC::HDRMode::HDR);
        const std::vector<PNGChunk> chunks = ListPNGChunks(png);
        const PNGChunk* cicp = FindChunk(chunks, "cICP");
        // The pointer is dereferenced below, so a missing chunk has to end the test here.
        ASSERT_NE(cicp, nullptr);
        EXPECT_EQ(cicp->data, test.codingPoints);
        EXPECT_EQ(FindChunk(chunks, "iCCP"), nullptr);
        // PNG wants cICP ahead of the image data, so its offset is compared with that of the first
        // IDAT.
        EXPECT_LT(cicp->offset, FindChunk(chunks, "IDAT")->offset);
        const DecodedPNG stored = DecodePNGAsStored(png);
        // Sample16 steps six bytes a pixel and would run past the end of 8-bit data.
        ASSERT_EQ(stored.bitDepth, 16);
        // The largest code of the depth, 1023 for 10 bits and 255 for 8. Adding half of it before
        // dividing rounds to nearest: 10-bit code 512 gives (512 * 65535 + 511) / 1023 = 32800,
        // and 8-bit 148 gives 38036. The products stay well inside 32 bits.
        const unsigned top = (1u << test.options.bitDepth) - 1;
        for (unsigned x = 0; x < test.options.width; ++x)
            for (unsigned channel = 0; channel < 3; ++channel)
                EXPECT_EQ(Sample16(stored, x, 1, channel), (file.ramp[x] * 65535u + top / 2) / top) << "column " << x;
        // The last row belongs to the flat area, which must be scaled by the same rule as the
        // ramp.
        EXPECT_EQ(Sample16(stored, 0, test.options.height - 1, 1), (test.options.flatCode * 65535u + top / 2) / top);
    }
}

// JPEG output and thumbnails have no HDR form here, so asking for HDR must fall back to tone
// mapping. For JPEG that is checked as equality of the whole output, byte by byte.
TEST(HDRConversion, JPEGAndThumbnailsOfHDRModeAreToneMapped)
{
    const HDRFile file = MakeHDRFile();
    EXPECT_EQ(Convert(file, Converter::OutputFormat::JPEG, HEIC::HDRMode::HDR), Convert(file, Converter::OutputFormat::JPEG, HEIC::HDRMode::ToneMap));
    Converter converter;
    converter.SetWideMode(true);
    converter.SetHDRMode(HEIC::HDRMode::HDR);
    // The picture itself is scaled to stand in for a thumbnail, which gives the width of 32
    // checked below.
    converter.SetThumbnailFallback(32);
    std::vector<std::uint8_t> thumbnail;
    converter.ExtractThumbnail(file.image.writer.Build(), thumbnail, Converter::OutputFormat::PNG, 100);
    const std::vector<PNGChunk> chunks = ListPNGChunks(thumbnail);
    EXPECT_EQ(FindChunk(chunks, "cICP"), nullptr);
    const DecodedPNG png = DecodePNG(thumbnail);
    ASSERT_EQ(png.width, 32u);
    // The bottom row comes from the flat reference white, so 215 is the same lower bound as for a
    // full-size tone-mapped picture.
    EXPECT_GE(Green(png.pixels, png.width, png.width / 2, png.height - 1), 215);
}

TEST(HDRConversion, SDRPhotosAndTheDocumentedModeConvertAsEver)
{
    // Transfer 13 is the sRGB curve, and 1 is BT.709 for primaries and matrix, so nothing here is
    // HDR and the three modes must write identical bytes.
    HDRFileOptions sdr;
    sdr.transfer = 13;
    sdr.primaries = 1;
    sdr.matrix = 1;
    const HDRFile file = MakeHDRFile(sdr);
    const std::vector<std::uint8_t> documented = Convert(file, Converter::OutputFormat::PNG, HEIC::HDRMode::Documented);
    EXPECT_EQ(Convert(file, Converter::OutputFormat::PNG, HEIC::HDRMode::ToneMap), documented);
    EXPECT_EQ(Convert(file, Converter::OutputFormat::PNG, HEIC::HDRMode::HDR), documented);
    // Under strict rules a 10-bit photo stays refused, whatever the mode.
    const HDRFile pq = MakeHDRFile();
    EXPECT_THROW(Convert(pq, Converter::OutputFormat::JPEG, HEIC::HDRMode::ToneMap, false), HEIC::Error);
}

// Looks at the signal a File reports for an item, before any conversion, along with the range
// derived from its transfer.
TEST(HDRConversion, TheTransferComesFromTheNCLXOrElseTheStream)
{
    struct Case
    {
        const char* name;
        // Where the file states its signal: nclx is the container's colour box, vui the stream's
        // own header, which for AV1 is the sequence header.
        bool nclx, vui;
        unsigned transfer;
        HEIC::VideoSignal::Source source;
        HEIC::DynamicRange range;
        bool av1;
    };
    // In the second row both places agree on HLG, so the transfer cannot show which was read; the
    // reported source does, and it must be the nclx.
    const Case cases[] = {
        {"nclx PQ", true, false, 16, HEIC::VideoSignal::Source::NCLX, HEIC::DynamicRange::PQ, false},
        {"nclx HLG over a stream that says so too", true, true, 18, HEIC::VideoSignal::Source::NCLX, HEIC::DynamicRange::HLG, false},
        {"stream PQ", false, true, 16, HEIC::VideoSignal::Source::Stream, HEIC::DynamicRange::PQ, false},
        {"stream HLG", false, true, 18, HEIC::VideoSignal::Source::Stream, HEIC::DynamicRange::HLG, false},
        {"stream BT.709", false, true, 1, HEIC::VideoSignal::Source::Stream, HEIC::DynamicRange::SDR, false},
        {"nclx sRGB", true, false, 13, HEIC::VideoSignal::Source::NCLX, HEIC::DynamicRange::SDR, false},
        {"AV1 sequence header PQ", false, true, 16, HEIC::VideoSignal::Source::Stream, HEIC::DynamicRange::PQ, true},
        {"AV1 sequence header HLG", false, true, 18, HEIC::VideoSignal::Source::Stream, HEIC::DynamicRange::HLG, true},
        {"AV1 nclx PQ, the sequence header silent", true, false, 16, HEIC::VideoSignal::Source::NCLX, HEIC::DynamicRange::PQ, true},
        {"AV1 sequence header BT.709", false, true, 1, HEIC::VideoSignal::Source::Stream, HEIC::DynamicRange::SDR, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        HDRFileOptions options;
        options.nclx = test.nclx;
        options.vui = test.vui;
        options.transfer = test.transfer;
        options.av1 = test.av1;
        const HDRFile file = MakeHDRFile(options);
        TemporaryDirectory directory;
        file.image.writer.Write(directory.File("hdr.heic"));
        HEIC::FileOptions wide;
        wide.wideMode = true;
        const HEIC::File opened(HEIC::Path(directory.File("hdr.heic")), wide);
        const HEIC::VideoSignal signal = opened.GetItemVideoSignal(file.image.imageID);
        EXPECT_EQ(signal.source, test.source);
        EXPECT_EQ(signal.transfer, test.transfer);
        // Primaries, matrix and range are the fixture's defaults in each case, so they must arrive
        // whichever place the signal is read from.
        EXPECT_EQ(signal.primaries, 9u);
        EXPECT_EQ(signal.matrix, 9u);
        EXPECT_TRUE(signal.fullRange);
        EXPECT_EQ(opened.GetItemDynamicRange(file.image.imageID), test.range);
    }
}

TEST(HDRConversion, AbsurdCodePointsConvertSanely)
{
    // Primaries and matrix beyond any table, and a transfer nobody defines: an SDR picture
    // read with the fallbacks; PQ with absurd primaries is mapped from BT.2020's.
    const struct
    {
        // The second row fills the 16 bits that an nclx field has, while a cICP field has one
        // byte. The first two rows keep a real HDR transfer, so they reach the HDR paths; the last
        // two have a transfer that is neither PQ nor HLG.
        unsigned primaries, transfer, matrix;
    } cases[] = {{255, 16, 255}, {65535, 18, 65535}, {200, 200, 200}, {0, 0, 0}};
    for (const auto& test : cases)
    {
        HDRFileOptions options;
        options.primaries = test.primaries;
        options.transfer = test.transfer;
        options.matrix = test.matrix;
        const HDRFile file = MakeHDRFile(options);
        for (const HEIC::HDRMode mode : {HEIC::HDRMode::ToneMap, HEIC::HDRMode::HDR})
        {
            std::vector<std::uint8_t> png;
            // Declared outside the macro and assigned inside it, so that the bytes are still there
            // to decode. The test asks for a readable PNG and leaves the colours open.
            EXPECT_NO_THROW(png = Convert(file, Converter::OutputFormat::PNG, mode));
            EXPECT_NO_THROW(DecodePNG(png));
        }
    }
}
