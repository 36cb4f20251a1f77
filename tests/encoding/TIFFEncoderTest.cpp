// The TIFF writer: every pixel layout it takes comes back from libtiff sample for sample, in
// each compression; alpha is unassociated; the ICC profile, the XMP packet and the EXIF
// block's directories are where readers look; large files become BigTIFF; rows are read as
// they are ready and given back as they are written.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tiffio.h>

#include "encoding/Encoders.hpp"
#include "encoding/tiff/LibTIFFEncoder.hpp"
#include "support/EXIFWriter.hpp"
#include "support/TIFFWebPDecoding.hpp"

using HEIC::Converter;
using HEIC::ImageLayout;
using HEIC::ImageView;
using HEIC::PixelLayout;
using HEIC::TIFFCompression;

namespace
{
    // A picture whose samples all differ from their neighbours, so that a shifted or swapped
    // sample shows; 16-bit samples use their whole range.
    std::vector<std::uint8_t> Pattern(PixelLayout layout, std::uint64_t width, std::uint64_t height)
    {
        // One pass of the loop fills one sample, not one pixel, so the layout's sample count and
        // its sample width are handled apart.
        const unsigned samples = HEIC::SamplesPerPixel(layout);
        std::vector<std::uint8_t> bytes(width * height * HEIC::BytesPerPixel(layout));
        for (std::uint64_t i = 0; i < width * height * samples; ++i)
        {
            // The product is taken in 64 bits because i is 64 bits wide, and the shift comes after
            // the multiplication. For 8-bit layouts the low byte is kept: i = 0, 1, 2 give 0, 243,
            // 230, so neighbours lie far apart.
            const std::uint32_t value = static_cast<std::uint32_t>(i * 2654435761u >> 7);
            if (HEIC::IsSixteenBit(layout))
            {
                const std::uint16_t sample = static_cast<std::uint16_t>(value);
                // Samples go in with the host's byte order, two bytes at offset 2 * i. The copy
                // avoids writing through a 16-bit pointer into a byte buffer.
                std::memcpy(bytes.data() + 2 * i, &sample, 2);
            }
            else
                bytes[i] = static_cast<std::uint8_t>(value);
        }
        return bytes;
    }

    // Wraps the pixels as an interleaved RGB-model view and returns the finished file. The view is
    // built on the vector's own memory, so the vector has to hold at least height full rows of the
    // given layout. Null callbacks mean that the whole picture is there from the start.
    std::vector<std::uint8_t> Encode(const HEIC::Encoder& encoder, PixelLayout layout, const std::vector<std::uint8_t>& pixels, std::uint64_t width,
                                     std::uint64_t height, const HEIC::RowsReady* ready = nullptr, const HEIC::RowsDone* done = nullptr)
    {
        HEIC::EncoderInput input;
        input.image = ImageView::Interleaved(ImageLayout::Interleaved(HEIC::ColourModel::RGB, layout), HEIC::ImageSize{width, height}, pixels.data());
        input.rowsReady = ready;
        input.rowsDone = done;
        std::vector<std::uint8_t> out;
        encoder.Encode(input, out);
        return out;
    }

    // Goes through the same factory as other output formats, so the tests also cover how the
    // request's compression and level reach the encoder. A level of -1 stands for no explicit
    // choice, and LZW and None are run with it too.
    std::shared_ptr<const HEIC::Encoder> TIFFEncoder(TIFFCompression compression, int level = -1, const HEIC::MetadataBlocks& metadata = {})
    {
        HEIC::EncodingRequest request;
        request.tiffCompression = compression;
        request.tiffCompressionLevel = level;
        return HEIC::MakeEncoder(Converter::OutputFormat::TIFF, request, metadata);
    }
}

TEST(TIFFEncoder, EveryLayoutComesBackExactlyInEveryCompression)
{
    // What libtiff should report for a layout. The sample count includes alpha, so RGBA8 expects 4
    // samples while its photometric tag stays RGB.
    struct Case
    {
        PixelLayout layout;
        int samples, bits, photometric;
        bool alpha;
    };
    const Case cases[] = {
        {PixelLayout::RGB8, 3, 8, PHOTOMETRIC_RGB, false},         {PixelLayout::RGBA8, 4, 8, PHOTOMETRIC_RGB, true},
        {PixelLayout::RGB16, 3, 16, PHOTOMETRIC_RGB, false},       {PixelLayout::RGBA16, 4, 16, PHOTOMETRIC_RGB, true},
        {PixelLayout::Grey8, 1, 8, PHOTOMETRIC_MINISBLACK, false}, {PixelLayout::Grey16, 1, 16, PHOTOMETRIC_MINISBLACK, false},
    };
    // Deflate runs without a chosen level and at 1 and 9, since the level may change the size but
    // neither the tag nor the pixels. The tag expected is the Adobe Deflate code, not libtiff's
    // older COMPRESSION_DEFLATE.
    const struct
    {
        TIFFCompression compression;
        int level;
        int tag;
    } compressions[] = {{TIFFCompression::Deflate, -1, COMPRESSION_ADOBE_DEFLATE},
                        {TIFFCompression::Deflate, 1, COMPRESSION_ADOBE_DEFLATE},
                        {TIFFCompression::Deflate, 9, COMPRESSION_ADOBE_DEFLATE},
                        {TIFFCompression::LZW, -1, COMPRESSION_LZW},
                        {TIFFCompression::None, -1, COMPRESSION_NONE}};
    for (const Case& c : cases)
        for (const auto& compression : compressions)
        {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.layout)) + " in compression " + std::to_string(compression.tag) + " level " +
                         std::to_string(compression.level));
            // Over several strips, with an odd width.
            const std::uint64_t width = 333, height = 1100;
            const std::vector<std::uint8_t> pixels = Pattern(c.layout, width, height);
            const auto encoder = TIFFEncoder(compression.compression, compression.level);
            // An assertion that ends the test, because encoding a layout the encoder refuses would
            // make the checks below meaningless.
            ASSERT_TRUE(encoder->Takes(ImageLayout::Interleaved(HEIC::ColourModel::RGB, c.layout)));
            const TessalumeTest::DecodedTIFF tiff = TessalumeTest::DecodeTIFF(Encode(*encoder, c.layout, pixels, width, height));
            EXPECT_EQ(tiff.width, width);
            EXPECT_EQ(tiff.height, height);
            EXPECT_EQ(tiff.samplesPerPixel, c.samples);
            EXPECT_EQ(tiff.bitsPerSample, c.bits);
            EXPECT_EQ(tiff.photometric, c.photometric);
            EXPECT_EQ(tiff.compression, compression.tag);
            EXPECT_EQ(tiff.orientation, ORIENTATION_TOPLEFT);
            // The largest case, RGBA16, holds 333 * 1100 * 8 = 2,930,400 bytes, far below the 4
            // GiB that classic 32-bit offsets reach.
            EXPECT_FALSE(tiff.bigTIFF);
            // An alpha channel has to be declared as unassociated, meaning that colours are not
            // multiplied by it; without alpha the extra-samples list must be empty.
            EXPECT_EQ(tiff.extraSamples, c.alpha ? std::vector<std::uint16_t>{EXTRASAMPLE_UNASSALPHA} : std::vector<std::uint16_t>{});
            EXPECT_TRUE(tiff.pixels == pixels);
        }
}

TEST(TIFFEncoder, TakesInterleavedRGBAndGreyButNoPlanes)
{
    const auto encoder = TIFFEncoder(TIFFCompression::Deflate);
    EXPECT_FALSE(encoder->Takes(ImageLayout::Planes420()));
    EXPECT_FALSE(encoder->Takes(ImageLayout::CodedPlanes420()));
    // Interleaving alone is not enough: the colour model counts as well, so interleaved YCbCr is
    // refused.
    EXPECT_FALSE(encoder->Takes(ImageLayout::Interleaved(HEIC::ColourModel::YCbCr)));
    EXPECT_TRUE(encoder->ReadsRowsInOrder());
}

TEST(TIFFEncoder, HigherDeflateLevelsMakeNoLargerFilesThanStoredStrips)
{
    const std::uint64_t width = 256, height = 256;
    std::vector<std::uint8_t> smooth(width * height * 3);
    // Each pixel is a grey equal to its column, so rows are identical ramps from 0 to 255. Bytes
    // 768 to 770 belong to pixel 256, which is column 0 of the second row.
    for (std::size_t i = 0; i < smooth.size(); ++i)
        smooth[i] = static_cast<std::uint8_t>((i / 3) % width);
    const auto size = [&](TIFFCompression compression, int level) { return Encode(*TIFFEncoder(compression, level), PixelLayout::RGB8, smooth, width, height).size(); };
    // The raw samples take 256 * 256 * 3 = 196,608 bytes, so level 9 has to come in below roughly
    // 19,700. LZW below gets the looser limit of a quarter.
    EXPECT_LT(size(TIFFCompression::Deflate, 9), size(TIFFCompression::None, -1) / 10);
    EXPECT_LE(size(TIFFCompression::Deflate, 9), size(TIFFCompression::Deflate, 1));
    EXPECT_LT(size(TIFFCompression::LZW, -1), size(TIFFCompression::None, -1) / 4);
}

TEST(TIFFEncoder, CarriesTheICCProfileTheXMPPacketAndTheEXIFDirectoriesInEitherByteOrder)
{
    // Whichever order the host uses, one of the two passes writes a file in the opposite order.
    // The 16-bit layout matters here because its samples, unlike single bytes, then have to be
    // swapped as well.
    for (const bool bigEndian : {false, true})
        for (const PixelLayout layout : {PixelLayout::RGB8, PixelLayout::RGB16})
        {
            SCOPED_TRACE(std::string(bigEndian ? "big-endian" : "little-endian") + (layout == PixelLayout::RGB16 ? ", 16 bits" : ", 8 bits"));
            TessalumeTest::EXIFSpec spec;
            spec.bigEndian = bigEndian;
            spec.orientation = 1;
            spec.makerNoteSize = 300;
            spec.thumbnailSize = 500;
            HEIC::MetadataBlocks metadata;
            metadata.exifData = TessalumeTest::EXIFBlock(spec);
            // Filler rather than a real profile: the bytes must come back unchanged, whatever they
            // hold.
            metadata.iccProfile.assign(700, 0x5A);
            const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
            metadata.xmpPacket.assign(xmp.begin(), xmp.end());
            const std::vector<std::uint8_t> pixels = Pattern(layout, 40, 30);
            const auto file = Encode(*TIFFEncoder(TIFFCompression::Deflate, -1, metadata), layout, pixels, 40, 30);
            const TessalumeTest::DecodedTIFF tiff = TessalumeTest::DecodeTIFF(file);
            EXPECT_EQ(tiff.bigEndian, bigEndian);  // the EXIF directories' own byte order
            EXPECT_TRUE(tiff.pixels == pixels);
            EXPECT_EQ(tiff.iccProfile, metadata.iccProfile);
            EXPECT_EQ(tiff.xmp, xmp);
            EXPECT_EQ(tiff.make, spec.make);
            EXPECT_EQ(tiff.model, spec.model);
            EXPECT_EQ(tiff.dateTimeOriginal, spec.dateTimeOriginal);
            EXPECT_TRUE(tiff.hasGPSDirectory);
            EXPECT_EQ(tiff.orientation, ORIENTATION_TOPLEFT);
        }
}

TEST(TIFFEncoder, EXIFBlocksThatCannotBePlacedAreLeftOutAndThePixelsStillWritten)
{
    const std::vector<std::uint8_t> tiffHeader = {'I', 'I', 42, 0, 8, 0, 0, 0};
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> block;
    };
    // Directory offsets count from the byte order mark, after the six-byte Exif prefix. This one
    // is so close to the 32-bit limit that adding a length of 256 or more in 32 bits would wrap
    // round to a small number and look valid.
    std::vector<std::uint8_t> pointingPastTheEnd = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                                                    1, 0,  // one entry: ExifIFD at offset 0xFFFFFF00
                                                    0x69, 0x87, 4, 0, 1, 0, 0, 0, 0x00, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    std::vector<std::uint8_t> pointingIntoTheHeader = pointingPastTheEnd;
    // Bytes 24 to 27 hold the entry's little-endian value: 6 for the prefix, 8 for the header, 2
    // for the entry count and 8 for tag, type and count. The offset becomes 4, which lies inside
    // the eight-byte header.
    pointingIntoTheHeader[24] = 4;
    pointingIntoTheHeader[25] = pointingIntoTheHeader[26] = pointingIntoTheHeader[27] = 0;
    // The blocks fail at successive depths: no byte order mark, a header whose directory offset 8
    // is already the end, a big-endian IFD0 that announces 40 entries but has one byte left, and
    // finally readable directories with a bad sub-directory offset.
    const Case cases[] = {
        {"no TIFF structure", {'E', 'x', 'i', 'f', 0, 0, 'n', 'o', 'p', 'e'}},
        {"a header alone", {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}},
        {"IFD0 cut short", {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 40, 1}},
        {"a sub-directory past the end", pointingPastTheEnd},
        {"a sub-directory inside the header", pointingIntoTheHeader},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HEIC::MetadataBlocks metadata;
        metadata.exifData = c.block;
        const std::vector<std::uint8_t> pixels = Pattern(PixelLayout::RGB8, 9, 7);
        const TessalumeTest::DecodedTIFF tiff = TessalumeTest::DecodeTIFF(Encode(*TIFFEncoder(TIFFCompression::LZW, -1, metadata), PixelLayout::RGB8, pixels, 9, 7));
        EXPECT_TRUE(tiff.pixels == pixels);
        // The original date and the GPS data live in sub-directories, so finding neither shows
        // that no part of the broken block was linked into the file.
        EXPECT_EQ(tiff.dateTimeOriginal, "");
        EXPECT_FALSE(tiff.hasGPSDirectory);
    }
}

TEST(TIFFEncoder, AFileThatCouldPassTheClassicBoundIsBigTIFFWithItsWordsButNotTheEXIFDirectories)
{
    HEIC::TIFFFormat::Settings settings;
    // A lowered bound lets small pictures cross it: 200 * 200 * 3 = 120,000 bytes is past it, 20 *
    // 200 * 3 = 12,000 is within it.
    settings.classicTIFFBound = 100 * 1000;
    for (const bool big : {false, true})
    {
        SCOPED_TRACE(big ? "past the bound" : "within it");
        HEIC::MetadataBlocks metadata;
        metadata.exifData = TessalumeTest::EXIFBlock();
        const std::uint64_t width = big ? 200 : 20, height = 200;
        const std::vector<std::uint8_t> pixels = Pattern(PixelLayout::RGB8, width, height);
        // Built directly, since the bound is a field of the settings and the helper above offers
        // no way to set it.
        const HEIC::LibTIFFEncoder encoder(settings, metadata);
        const std::vector<std::uint8_t> file = Encode(encoder, PixelLayout::RGB8, pixels, width, height);
        const TessalumeTest::DecodedTIFF tiff = TessalumeTest::DecodeTIFF(file);
        EXPECT_EQ(tiff.bigTIFF, big);
        EXPECT_EQ(file[2] + file[3], big ? 43 : 42);  // the version, in either byte order
        EXPECT_TRUE(tiff.pixels == pixels);
        EXPECT_EQ(tiff.model, "Fixture Camera");
        // BigTIFF directories have 20-byte entries and 64-bit offsets, so directories laid out for
        // classic TIFF cannot be read there as they stand. The camera model is still expected in
        // both kinds of file.
        EXPECT_EQ(tiff.hasGPSDirectory, !big);
    }
}

TEST(TIFFEncoder, ReadsEachStripOnceItIsReadyAndGivesTheRowsBack)
{
    const std::uint64_t width = 1000, height = 700;  // 87 rows of 3 KB make a strip
    const std::vector<std::uint8_t> pixels = Pattern(PixelLayout::RGB8, width, height);
    std::vector<std::uint64_t> asked, given;
    // The argument is a running total of rows from the top, not the size of one strip. With 87
    // rows to a strip the calls go 87, 174 and so on to 696, then 700 for a last strip of four
    // rows.
    const HEIC::RowsReady ready = [&](std::uint64_t rows) {
        asked.push_back(rows);
        return true;
    };
    const HEIC::RowsDone done = [&](std::uint64_t rows) { given.push_back(rows); };
    const auto file = Encode(*TIFFEncoder(TIFFCompression::Deflate), PixelLayout::RGB8, pixels, width, height, &ready, &done);
    EXPECT_TRUE(TessalumeTest::DecodeTIFF(file).pixels == pixels);
    // More than two requests show that the picture is read in pieces. Stopping here on failure
    // also keeps back() below from being called on an empty list.
    ASSERT_GT(asked.size(), 2u);
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
    EXPECT_EQ(asked.back(), height);
    EXPECT_EQ(given, asked);  // each strip given back once written

    // Rows that never come fail the encoding, and nothing is left in the output.
    const HEIC::RowsReady never = [](std::uint64_t rows) { return rows < 200; };
    // Set up by hand because the helper returns the output only on success, and here the buffer
    // has to be examined after the exception. With 87-row strips the requests for 87 and 174
    // succeed and the one for 261 fails, so encoding is already under way when it stops.
    HEIC::EncoderInput input;
    input.image = ImageView::Interleaved(ImageLayout::Interleaved(HEIC::ColourModel::RGB), HEIC::ImageSize{width, height}, pixels.data());
    input.rowsReady = &never;
    // Starts with contents, so that finding it empty afterwards proves it was cleared and not
    // merely left untouched.
    std::vector<std::uint8_t> out = {1, 2, 3};
    EXPECT_THROW(TIFFEncoder(TIFFCompression::Deflate)->Encode(input, out), HEIC::Error);
    EXPECT_TRUE(out.empty());
}
