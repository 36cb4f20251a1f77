// The WebP writer: lossless files give the pixels back exactly (alpha and grey too), lossy
// ones close to them and smaller at lower qualities; the metadata goes into its chunks; a
// picture larger than WebP holds is refused with its bound named, before anything is encoded.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "encoding/Encoders.hpp"
#include "support/EXIFWriter.hpp"
#include "support/TIFFWebPDecoding.hpp"

using HEIC::Converter;
using HEIC::ImageLayout;
using HEIC::ImageView;
using HEIC::PixelLayout;

namespace
{
    // A smooth picture with some texture: what a photo's pixels look like to a coder.
    std::vector<std::uint8_t> Photo(PixelLayout layout, std::uint64_t width, std::uint64_t height)
    {
        // SamplesPerPixel sets the stride, so one loop fills grey, RGB and RGBA buffers alike.
        const unsigned samples = HEIC::SamplesPerPixel(layout);
        std::vector<std::uint8_t> bytes(width * height * samples);
        // Colour samples stay below 256, so the cast never wraps: at most 119 + 89 + 20 + 4 = 232.
        // The fourth sample is alpha, rising from 0 in the left column to just under 255 in the
        // right one. Column 0 is therefore fully transparent but has non-zero colours, which an
        // exact comparison expects back too.
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x)
                for (unsigned s = 0; s < samples; ++s)
                    bytes[(y * width + x) * samples + s] =
                        static_cast<std::uint8_t>(s == 3 ? (x * 255 / width) : x * 120 / width + y * 90 / height + s * 10 + (x * y) % 5);
        return bytes;
    }

    // Each call makes a new encoder, so nothing carries over from one file to the next. Pixels
    // must hold width * height pixels in the given layout, since the view gets only a pointer and
    // the size.
    std::vector<std::uint8_t> Encode(PixelLayout layout, const std::vector<std::uint8_t>& pixels, std::uint64_t width, std::uint64_t height,
                                     unsigned quality, bool lossless, const HEIC::MetadataBlocks& metadata = {})
    {
        HEIC::EncodingRequest request;
        request.quality = quality;
        request.lossless = lossless;
        const auto encoder = HEIC::MakeEncoder(Converter::OutputFormat::WebP, request, metadata);
        HEIC::EncoderInput input;
        // The colour model is RGB even for Grey8; the pixel layout alone tells the encoder how
        // many samples a pixel has.
        input.image = ImageView::Interleaved(ImageLayout::Interleaved(HEIC::ColourModel::RGB, layout), HEIC::ImageSize{width, height}, pixels.data());
        std::vector<std::uint8_t> out;
        encoder->Encode(input, out);
        return out;
    }

    // The pixels as RGBA, as libwebp decodes them.
    std::vector<std::uint8_t> AsRGBA(PixelLayout layout, const std::vector<std::uint8_t>& pixels)
    {
        std::vector<std::uint8_t> rgba;
        const unsigned samples = HEIC::SamplesPerPixel(layout);
        // Steps one whole pixel at a time, so the buffer's size must be a multiple of the sample
        // count; a partial last pixel would be read past the end.
        for (std::size_t i = 0; i < pixels.size(); i += samples)
        {
            // Grey is spread over the three colours: a sample of 7 becomes 7, 7, 7, 255. RGB gets
            // the same opaque alpha, and only RGBA keeps its own.
            if (samples == 1)
                rgba.insert(rgba.end(), {pixels[i], pixels[i], pixels[i], 255});
            else
                rgba.insert(rgba.end(), {pixels[i], pixels[i + 1], pixels[i + 2], samples == 4 ? pixels[i + 3] : std::uint8_t(255)});
        }
        return rgba;
    }
}

TEST(WebPEncoder, LosslessGivesEveryLayoutItTakesBackExactly)
{
    for (const PixelLayout layout : {PixelLayout::RGB8, PixelLayout::RGBA8, PixelLayout::Grey8})
    {
        SCOPED_TRACE(static_cast<int>(layout));
        // Both sides are odd and they differ, so swapped dimensions or a row length rounded up to
        // an even number would show in the result.
        const std::vector<std::uint8_t> pixels = Photo(layout, 101, 67);
        const TessalumeTest::DecodedWebP webp = TessalumeTest::DecodeWebP(Encode(layout, pixels, 101, 67, 90, true));
        EXPECT_TRUE(webp.lossless);
        EXPECT_EQ(webp.width, 101u);
        EXPECT_EQ(webp.height, 67u);
        // Alpha may be reported only where the source has it: an RGB or grey picture must not come
        // back marked as having transparency.
        EXPECT_EQ(webp.hasAlpha, layout == PixelLayout::RGBA8);
        EXPECT_TRUE(webp.rgba == AsRGBA(layout, pixels));
    }
}

TEST(WebPEncoder, LosslessFilesAreTheSameBytesAtAnyQuality)
{
    // The quality asked for is a lossy one; it must not turn into the lossless coder's effort.
    const std::vector<std::uint8_t> pixels = Photo(PixelLayout::RGB8, 256, 192);
    // Whole files are compared, not decoded pixels. Lossless pixels would match at any effort, so
    // only the bytes can show that the quality leaked into the coder.
    const std::vector<std::uint8_t> reference = Encode(PixelLayout::RGB8, pixels, 256, 192, 90, true);
    for (const unsigned quality : {0u, 10u, 75u, 100u})
    {
        SCOPED_TRACE(quality);
        EXPECT_TRUE(Encode(PixelLayout::RGB8, pixels, 256, 192, quality, true) == reference);
    }
}

TEST(WebPEncoder, LossyKeepsThePictureCloseAndShrinksWithTheQuality)
{
    const std::vector<std::uint8_t> pixels = Photo(PixelLayout::RGB8, 256, 192);
    // Starts at the largest value so that the first file passes the size check. The qualities must
    // stay in falling order, because each file has to be strictly smaller than the one before.
    std::size_t previous = SIZE_MAX;
    for (const unsigned quality : {100u, 90u, 50u, 10u})
    {
        SCOPED_TRACE(quality);
        const std::vector<std::uint8_t> file = Encode(PixelLayout::RGB8, pixels, 256, 192, quality, false);
        const TessalumeTest::DecodedWebP webp = TessalumeTest::DecodeWebP(file);
        EXPECT_FALSE(webp.lossless);
        EXPECT_FALSE(webp.hasAlpha);
        // The bound on the signal-to-noise ratio follows the quality: above 30 dB at 100 and 90,
        // above 20 dB at 50 and 10.
        EXPECT_GT(TessalumeTest::PSNR(pixels, webp.rgb), quality >= 90 ? 30.0 : 20.0);
        EXPECT_LT(file.size(), previous);
        previous = file.size();
    }
    // Alpha in a lossy file is kept as it is.
    const std::vector<std::uint8_t> rgba = Photo(PixelLayout::RGBA8, 64, 64);
    const TessalumeTest::DecodedWebP webp = TessalumeTest::DecodeWebP(Encode(PixelLayout::RGBA8, rgba, 64, 64, 80, false));
    EXPECT_TRUE(webp.hasAlpha);
    // Index 3 is the first pixel's alpha and a step of 4 visits the alpha bytes alone; the lossy
    // colours are not compared. ASSERT stops at the first mismatch instead of reporting up to 4096
    // of them.
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        ASSERT_EQ(webp.rgba[i], rgba[i]) << i;
}

TEST(WebPEncoder, TakesEightBitInterleavedPixelsOnly)
{
    // Takes is asked about layouts only, so this encoder never receives a picture. Deeper samples,
    // other colour models and planes must each be turned down.
    const auto encoder = HEIC::MakeEncoder(Converter::OutputFormat::WebP, HEIC::EncodingRequest());
    for (const PixelLayout layout : {PixelLayout::RGB16, PixelLayout::RGBA16, PixelLayout::Grey16})
        EXPECT_FALSE(encoder->Takes(ImageLayout::Interleaved(HEIC::ColourModel::RGB, layout)));
    EXPECT_FALSE(encoder->Takes(ImageLayout::Interleaved(HEIC::ColourModel::YCbCr)));
    EXPECT_FALSE(encoder->Takes(ImageLayout::Planes420()));
    EXPECT_FALSE(encoder->Takes(ImageLayout::CodedPlanes420()));
    EXPECT_FALSE(encoder->ReadsRowsInOrder());
}

TEST(WebPEncoder, CarriesTheICCProfileTheEXIFStructureAndTheXMPPacketInTheirChunks)
{
    HEIC::MetadataBlocks metadata;
    // Filler bytes rather than a real profile: the test passes only if the encoder carries them
    // through without insisting on valid contents.
    metadata.iccProfile.assign(900, 0x33);
    metadata.exifData = TessalumeTest::EXIFBlock();
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    metadata.xmpPacket.assign(xmp.begin(), xmp.end());
    for (const bool lossless : {false, true})
    {
        const std::vector<std::uint8_t> pixels = Photo(PixelLayout::RGB8, 30, 20);
        const TessalumeTest::DecodedWebP webp = TessalumeTest::DecodeWebP(Encode(PixelLayout::RGB8, pixels, 30, 20, 90, lossless, metadata));
        // at() throws when a chunk is missing, so an absent chunk fails the test just as altered
        // contents do.
        EXPECT_EQ(webp.chunks.at("ICCP"), metadata.iccProfile);
        EXPECT_EQ(webp.chunks.at("EXIF"), TessalumeTest::EXIFTIFF());  // without "Exif\0\0"
        // Chunk names are four characters long, so the space after XMP is part of the key.
        EXPECT_EQ(webp.chunks.at("XMP "), metadata.xmpPacket);
        if (lossless)
        {
            EXPECT_TRUE(webp.rgba == AsRGBA(PixelLayout::RGB8, pixels));
        }
    }
    // None at all: a plain file.
    const TessalumeTest::DecodedWebP plain = TessalumeTest::DecodeWebP(Encode(PixelLayout::RGB8, Photo(PixelLayout::RGB8, 8, 8), 8, 8, 90, false));
    // Every WebP file has a chunk for its image data, so an empty map means that the decoding
    // helper lists only the other ones.
    EXPECT_TRUE(plain.chunks.empty());
}

TEST(WebPEncoder, APictureLargerThanWebPHoldsIsRefusedNamingTheBound)
{
    const auto encoder = HEIC::MakeEncoder(Converter::OutputFormat::WebP, HEIC::EncodingRequest());
    // One pixel too wide, one pixel too high, then far beyond in both directions: each side has to
    // be checked by itself.
    for (const HEIC::ImageSize size : {HEIC::ImageSize{16384, 1}, HEIC::ImageSize{1, 16384}, HEIC::ImageSize{100000, 100000}})
    {
        HEIC::EncoderInput input;
        // No pixels: the refusal comes before any is read.
        input.image = ImageView::Interleaved(ImageLayout::Interleaved(HEIC::ColourModel::RGB), size, nullptr);
        // Starts with a byte in it, so the check for emptiness after the call proves that Encode
        // cleared the buffer even though it threw.
        std::vector<std::uint8_t> out = {1};
        try
        {
            encoder->Encode(input, out);
            ADD_FAILURE() << "encoded " << size.width << "x" << size.height;
        }
        catch (const HEIC::Error& error)
        {
            // Only HEIC::Error is caught here. Another exception type leaves the test body and
            // fails the test.
            EXPECT_EQ(error.Code(), HEIC::ErrorCode::LimitExceeded);
            // The message gives the bound and the actual size, for example "the image is 16384x1"
            // for the first case.
            EXPECT_EQ(std::string(error.what()), "WebP holds at most 16383x16383 pixels: the image is " + std::to_string(size.width) + "x" +
                                                     std::to_string(size.height));
        }
        EXPECT_TRUE(out.empty());
    }
}
