// Whole conversions to TIFF and WebP: the pixels of the PNG for every corpus photo (TIFF and
// lossless WebP exactly, lossy WebP about as close as the JPEG at the same quality), the
// camera's data where exiftool and ImageMagick look for it, and the refusal of a picture
// larger than WebP holds before anything is decoded.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "support/EXIFWriter.hpp"
#include "support/HEICWriter.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TIFFWebPDecoding.hpp"
#include "support/TestFiles.hpp"

#include "ConversionHelpers.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"

using namespace TessalumeTest;
using HEIC::Converter;
using Format = HEIC::Converter::OutputFormat;

namespace
{
    // The tool's defaults: the wide mode, metadata carried.
    Converter WideConverter(bool lossless = false)
    {
        // Settings not named here keep the Converter's defaults. The result is the caller's own,
        // to adjust further, as a later test does with SetMaxSide.
        Converter converter;
        converter.SetWideMode(true);
        converter.SetMetadataMode(HEIC::MetadataMode::Carry);
        converter.SetWebPLossless(lossless);
        return converter;
    }

    // The PNG's samples as the TIFF keeps them: 16-bit ones in the machine's order.
    Bytes InMachineOrder(const DecodedPNG& png)
    {
        Bytes samples = png.pixels;
        if (png.bitDepth == 16)
            for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
            {
                // The high byte comes first in the PNG's samples. The bytes 12 34 (hex) become the
                // value 0x1234, and memcpy stores it as 34 12 on a little-endian machine and
                // unchanged on a big-endian one.
                const std::uint16_t value = static_cast<std::uint16_t>(samples[i] << 8 | samples[i + 1]);
                std::memcpy(samples.data() + i, &value, 2);
            }
        return samples;
    }

    // The PNG's pixels as 8-bit RGBA, as libwebp decodes a file: 16-bit samples rounded.
    Bytes AsRGBA8(const DecodedPNG& png)
    {
        // PNG colour type 6 is RGBA, 2 is RGB and 4 is grey with alpha; anything else is read as
        // one grey sample a pixel. The loop's stride follows from this: 8 bytes for 16-bit RGBA, 3
        // for 8-bit RGB.
        const int channels = png.colorType == 6 ? 4 : png.colorType == 2 ? 3 : png.colorType == 4 ? 2 : 1;
        const int bytes = png.bitDepth == 16 ? 2 : 1;
        Bytes rgba;
        for (std::size_t i = 0; i < png.pixels.size(); i += static_cast<std::size_t>(channels * bytes))
        {
            std::uint8_t sample[4];
            // Dividing by 257 maps 65535 to exactly 255 and rounds to the nearest level: 0x00FF is
            // 255 / 257 = 0.99 and becomes 1, where keeping just the high byte would give 0.
            for (int c = 0; c < channels; ++c)
                sample[c] = bytes == 1 ? png.pixels[i + c] : static_cast<std::uint8_t>(std::lround((png.pixels[i + 2 * c] << 8 | png.pixels[i + 2 * c + 1]) / 257.0));
            // Grey is repeated into red, green and blue, and a picture without alpha gets 255, so
            // every result has four bytes a pixel whatever the PNG held.
            if (channels <= 2)
                rgba.insert(rgba.end(), {sample[0], sample[0], sample[0], channels == 2 ? sample[1] : std::uint8_t(255)});
            else
                rgba.insert(rgba.end(), {sample[0], sample[1], sample[2], channels == 4 ? sample[3] : std::uint8_t(255)});
        }
        return rgba;
    }

    // The RGB of the pixels that show: a lossy coder may change what nobody sees.
    Bytes OpaqueRGB(const Bytes& rgba, const Bytes& alphaFrom)
    {
        // The mask comes from a separate picture so that both sides of a comparison drop the same
        // pixels and stay equally long. Only alpha 0 is dropped; partly transparent pixels stay.
        // alphaFrom must cover at least as many pixels as rgba.
        Bytes rgb;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            if (alphaFrom[i + 3] != 0)
                rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
        return rgb;
    }

    // Widens three-byte pixels to four, taking each alpha from alphaFrom, so that a JPEG's pixels
    // fit OpaqueRGB. The two indexes step by 3 and 4: the third pixel reads rgb3[6] to rgb3[8] and
    // alphaFrom[11].
    Bytes WithoutAlpha(const Bytes& rgb3, const Bytes& alphaFrom)
    {
        Bytes rgba;
        for (std::size_t i = 0, j = 0; i < rgb3.size(); i += 3, j += 4)
            rgba.insert(rgba.end(), {rgb3[i], rgb3[i + 1], rgb3[i + 2], alphaFrom[j + 3]});
        return rgba;
    }

    // The corpus is optional: without its directory the list is empty, and the tests that walk it
    // skip themselves.
    std::vector<std::string> CorpusPhotos()
    {
        std::vector<std::string> photos;
        const std::string directory = CorpusDirectory();
        if (directory.empty())
            return photos;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
        {
            const std::string extension = entry.path().extension().string();
            if (extension == ".heic" || extension == ".heif" || extension == ".avif")
                photos.push_back(entry.path().string());
        }
        // Directory order is unspecified; sorting makes the photos run, and their failures appear,
        // in the same order each time.
        std::sort(photos.begin(), photos.end());
        return photos;
    }

    // Runs the command through the shell and returns its standard output. The exit status is
    // dropped, and a pipe that cannot be opened gives an empty string, so callers judge by the
    // text alone. Standard error is not captured unless the command redirects it.
    std::string Output(const std::string& command)
    {
        std::string text;
        // The deleter closes the pipe and waits for the command on every way out; unique_ptr does
        // not call it for a null pointer.
        const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe)
            return text;
        char buffer[512];
        // fgets returns at most 511 characters at a time, so a longer line arrives in pieces that
        // are joined here.
        while (std::fgets(buffer, sizeof buffer, pipe.get()))
            text += buffer;
        return text;
    }

    // The shell's "command -v" exits with 0 when it finds the tool. Its output is discarded
    // because the status is the whole answer.
    bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }
}

// The PNG is made first because it decides what is asked of the rest: if it throws, TIFF and WebP
// must throw as well; if not, its decoded samples are the reference for the TIFF, both WebP files
// and the PSNR of the JPEG.
TEST(TIFFWebPConversion, EveryCorpusPhotoThatConvertsGivesThePNGsPixels)
{
    const std::vector<std::string> photos = CorpusPhotos();
    if (photos.empty())
        GTEST_SKIP() << "no corpus";
    const Converter converter = WideConverter();
    const Converter lossless = WideConverter(true);
    for (const std::string& path : photos)
    {
        SCOPED_TRACE(path);
        const Bytes input = ReadFile(path);
        Bytes png, tiff, webp, exact, jpeg;
        try
        {
            converter.Convert(input, png, Format::PNG, 90, false);
        }
        catch (const std::exception& error)
        {
            // What does not convert to PNG does not convert to the others either.
            EXPECT_THROW(converter.Convert(input, tiff, Format::TIFF, 90, false), HEIC::Error);
            EXPECT_THROW(converter.Convert(input, webp, Format::WebP, 90, false), HEIC::Error);
            // There is no PNG to compare with, so the loop moves on to the next photo.
            continue;
        }
        converter.Convert(input, tiff, Format::TIFF, 90, false);
        converter.Convert(input, webp, Format::WebP, 90, false);
        lossless.Convert(input, exact, Format::WebP, 90, false);
        converter.Convert(input, jpeg, Format::JPEG, 90, false);

        const DecodedPNG stored = DecodePNGAsStored(png);
        const DecodedTIFF decodedTIFF = DecodeTIFF(tiff);
        EXPECT_EQ(decodedTIFF.width, stored.width);
        EXPECT_EQ(decodedTIFF.height, stored.height);
        EXPECT_EQ(decodedTIFF.bitsPerSample, stored.bitDepth);
        EXPECT_TRUE(decodedTIFF.pixels == InMachineOrder(stored)) << "TIFF pixels differ from the PNG's";

        // WebP has 8 bits a sample: from deeper photos the 8-bit picture, within a level.
        const Bytes reference = AsRGBA8(stored);
        const DecodedWebP decodedExact = DecodeWebP(exact);
        // A size mismatch ends the test here, since the comparison below pairs the two buffers
        // byte by byte.
        ASSERT_EQ(decodedExact.rgba.size(), reference.size());
        EXPECT_LE(MaxAbsoluteDifference(decodedExact.rgba, reference), stored.bitDepth == 16 ? 1 : 0);
        // Colour types 6 and 4 are the two PNG types with an alpha channel.
        EXPECT_EQ(decodedExact.hasAlpha, stored.colorType == 6 || stored.colorType == 4);

        const DecodedWebP lossy = DecodeWebP(webp);
        // The JPEG has no alpha, so it borrows the reference's; all the pictures then go through
        // OpaqueRGB with one mask.
        const Bytes jpegRGB = WithoutAlpha(DecodeJPEG(jpeg).pixels, reference);
        const double webpPSNR = PSNR(OpaqueRGB(reference, reference), OpaqueRGB(lossy.rgba, reference));
        const double jpegPSNR = PSNR(OpaqueRGB(reference, reference), OpaqueRGB(jpegRGB, reference));
        // The bar is 3 dB under the JPEG but at most 45 dB. A JPEG at 40 dB asks 37 of the WebP;
        // one at 52 dB asks 45 and not 49, so a nearly perfect JPEG does not set an unreasonable
        // mark.
        EXPECT_GE(webpPSNR, std::min(jpegPSNR - 3.0, 45.0));
    }
}

namespace
{
    // A 64x48 photo stored turned, with an ICC profile, an EXIF block with camera, date and
    // GPS, and an XMP packet.
    ImageFixture CameraPhoto(bool bigEndian)
    {
        ImageFixture fixture = SingleImage(64, 48);
        // With this turn the upright picture is 48x64, which is the size the test expects of the
        // output.
        fixture.Rotate(3);
        // The test builds its expected profile with the same size argument, so the two calls must
        // change together.
        fixture.writer.Associate(fixture.primaryID, fixture.writer.AddProperty(ColrICCBox(MakeICCProfile(548))));
        EXIFSpec spec;
        spec.bigEndian = bigEndian;
        spec.makerNoteSize = 100;
        spec.thumbnailSize = 300;
        AddExif(fixture, EXIFItemData(spec));
        const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"Fixture Camera\"/></rdf:RDF></x:xmpmeta>";
        // HEIF keeps XMP as a "mime" item with this content type, and the "cdsc" reference runs
        // from the metadata to the image it describes. Without that link the packet would belong
        // to no picture.
        const std::uint32_t id = fixture.writer.AddItem("mime", Bytes(xmp.begin(), xmp.end()));
        fixture.writer.Item(id).contentType = "application/rdf+xml";
        fixture.writer.AddReference("cdsc", id, {fixture.primaryID});
        return fixture;
    }
}

// Each byte order of the source EXIF is paired with each output format. The project's own decoders
// check the file first; exiftool then reads the same file independently where it is installed.
TEST(TIFFWebPConversion, CarriesTheCameraDataUprightWhereReadersLookForIt)
{
    for (const bool bigEndian : {true, false})
        for (const Format format : {Format::TIFF, Format::WebP})
        {
            SCOPED_TRACE(std::string(format == Format::TIFF ? "TIFF" : "WebP") + (bigEndian ? ", big-endian EXIF" : ", little-endian EXIF"));
            ScratchDirectory scratch;
            const std::string input = scratch / "photo.heic";
            const std::string output = scratch / (format == Format::TIFF ? "photo.tif" : "photo.webp");
            CameraPhoto(bigEndian).writer.Write(input);
            WideConverter().Convert(HEIC::Path(input), HEIC::Path(output), format, 90, false);
            const Bytes file = ReadFile(output);
            const Bytes icc = MakeICCProfile(548);
            if (format == Format::TIFF)
            {
                const DecodedTIFF tiff = DecodeTIFF(file);
                EXPECT_EQ(tiff.width, 48u);  // upright
                EXPECT_EQ(tiff.height, 64u);
                EXPECT_EQ(tiff.iccProfile, icc);
                EXPECT_THAT(tiff.xmp, ::testing::HasSubstr("xmp:CreatorTool=\"Fixture Camera\""));
                EXPECT_EQ(tiff.model, "Fixture Camera");
                EXPECT_EQ(tiff.dateTimeOriginal, "2024:05:06 07:08:09");
                EXPECT_TRUE(tiff.hasGPSDirectory);
                // The pixels are already turned, so the tag has to say 1; any other value would
                // make a reader turn them a second time.
                EXPECT_EQ(tiff.orientation, 1);
            }
            else
            {
                const DecodedWebP webp = DecodeWebP(file);
                EXPECT_EQ(webp.width, 48u);
                EXPECT_EQ(webp.height, 64u);
                // at() throws when the chunk is missing, which fails the test just as a wrong
                // profile does.
                EXPECT_EQ(webp.chunks.at("ICCP"), icc);
                // WebP chunk names are four characters long, hence the space that ends "XMP ".
                EXPECT_TRUE(webp.chunks.count("EXIF") == 1 && webp.chunks.count("XMP ") == 1);
            }
            // The checks above have already run, so this leaves out the outside reading and goes
            // on to the next format; a skip here would drop the remaining combinations.
            if (!Have("exiftool"))
                continue;
            // -n prints plain numbers, so the position comes as decimal degrees and the
            // orientation as 1 and not as words; -S gives the "Tag: value" form matched below.
            // Expectations that end in a newline pin the end of the value, while the two GPS ones
            // allow further digits.
            const std::string values = Output("exiftool -n -S -Model -DateTimeOriginal -GPSLatitude -GPSLongitude -Orientation -CreatorTool '" + output + "'");
            EXPECT_THAT(values, ::testing::HasSubstr("Model: Fixture Camera\n"));
            EXPECT_THAT(values, ::testing::HasSubstr("DateTimeOriginal: 2024:05:06 07:08:09\n"));
            EXPECT_THAT(values, ::testing::HasSubstr("GPSLatitude: 48.858222"));
            EXPECT_THAT(values, ::testing::HasSubstr("GPSLongitude: 2.2945"));
            EXPECT_THAT(values, ::testing::HasSubstr("Orientation: 1\n"));
            EXPECT_THAT(values, ::testing::Not(::testing::HasSubstr("Orientation: 6")));
            EXPECT_THAT(values, ::testing::HasSubstr("CreatorTool: Fixture Camera\n"));
            // grep -c prints the number of matching lines, so "0\n" means that neither output
            // stream mentions an error; warnings without that word pass. grep exits with 1 when it
            // counts none, which Output ignores.
            EXPECT_EQ(Output("exiftool -q -q -validate -warning '" + output + "' 2>&1 | grep -i -c 'error'"), "0\n");
        }
}

namespace
{
    // exiftool's "Tag: value" lines of `file` for the tags given, one a line.
    std::vector<std::string> ExiftoolLines(const std::string& tags, const std::string& file)
    {
        // exiftool prints no line for a tag the file lacks, so a file with none of the tags gives
        // an empty list.
        std::vector<std::string> lines;
        std::string text = Output("exiftool -n -S " + tags + " '" + file + "' 2>/dev/null");
        for (std::size_t start = 0, end; start < text.size(); start = end + 1)
        {
            end = text.find('\n', start);
            // A last line without a newline still counts: in "a\nb" the second search finds
            // nothing, end becomes 3, and start = 4 then ends the loop.
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }
}

// The expected values are not written down: exiftool reads them from the source photo, and the
// same lines must come back from each output.
TEST(TIFFWebPConversion, ExiftoolReadsEachCorpusPhotosCameraDataBackFromBoth)
{
    if (!Have("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const std::vector<std::string> photos = CorpusPhotos();
    if (photos.empty())
        GTEST_SKIP() << "no corpus";
    // The metadata is what is checked: a small picture is enough.
    Converter converter = WideConverter();
    converter.SetMaxSide(256);
    const std::string cameraTags = "-Make -Model -DateTimeOriginal -GPSLatitude -GPSLongitude";
    for (const std::string& photo : photos)
    {
        SCOPED_TRACE(photo);
        const std::vector<std::string> camera = ExiftoolLines(cameraTags, photo);
        if (camera.empty())
            continue;  // no camera data to carry
        ScratchDirectory scratch;
        for (const Format format : {Format::TIFF, Format::WebP})
        {
            SCOPED_TRACE(format == Format::TIFF ? "TIFF" : "WebP");
            const std::string output = scratch / (format == Format::TIFF ? "photo.tif" : "photo.webp");
            try
            {
                converter.Convert(HEIC::Path(photo), HEIC::Path(output), format, 90, false);
            }
            catch (const HEIC::Error& error)
            {
                // The failure is recorded against this photo and format, and the loop carries on;
                // an exception let through would end the test for all the photos that follow.
                ADD_FAILURE() << "a photo with camera data does not convert: " << error.what();
                continue;
            }
            // Orientation is asked of the output alone, because the source's value may rightly
            // differ once the pixels are upright.
            const std::vector<std::string> carried = ExiftoolLines(cameraTags + " -Orientation", output);
            // Each source line must reappear word for word; extra lines and a different order do
            // not matter.
            for (const std::string& line : camera)
                EXPECT_NE(std::find(carried.begin(), carried.end(), line), carried.end()) << line;
            // The pixels are upright: a TIFF says so in its own tag; the carried EXIF says 1
            // where it has an orientation at all (none reads as 1).
            const bool orientationOne = std::find(carried.begin(), carried.end(), "Orientation: 1") != carried.end();
            // rfind with position 0 can match at the very start alone, so this tests for a prefix.
            // A line such as "Orientation: 6" makes anyOrientation true and orientationOne false,
            // which fails for both formats.
            const bool anyOrientation = std::any_of(carried.begin(), carried.end(), [](const std::string& line) { return line.rfind("Orientation:", 0) == 0; });
            EXPECT_TRUE(format == Format::TIFF ? orientationOne : orientationOne || !anyOrientation);
        }
    }
}

TEST(TIFFWebPConversion, ImageMagickReadsTheDepthAndTheAlpha)
{
    if (!Have("identify"))
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    struct Case
    {
        const char* photo;
        Format format;
        const char* expected;  // depth and alpha, as identify -format "%z %A" gives them
    };
    // Two photos are expected at depth 16 in the TIFF and 8 in the WebP, with the same alpha
    // answer in both; the others are expected at 8 bits throughout.
    const Case cases[] = {
        {"RGBA_10__29x100.heif", Format::TIFF, "16 True"}, {"RGBA_10__29x100.heif", Format::WebP, "8 True"},
        {"RGB_10__128x128.heif", Format::TIFF, "16 False"}, {"RGB_10__128x128.heif", Format::WebP, "8 False"},
        {"RGB_8__128x128.heif", Format::TIFF, "8 False"},   {"with-alpha-512x512.heic", Format::TIFF, "8 True"},
        {"with-alpha-512x512.heic", Format::WebP, "8 True"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.photo) + (c.format == Format::TIFF ? " to TIFF" : " to WebP"));
        const std::string photo = CorpusFile(c.photo);
        // A photo the corpus does not have passes over its own case, and the others still run.
        if (photo.empty())
            continue;
        ScratchDirectory scratch;
        const std::string output = scratch / (c.format == Format::TIFF ? "out.tif" : "out.webp");
        WideConverter(true).Convert(HEIC::Path(photo), HEIC::Path(output), c.format, 90, false);
        // The format string has no newline, so the expected text has none either and must match in
        // full. If identify fails, its message is discarded and the empty output does not match.
        EXPECT_EQ(Output("identify -format '%z %A' '" + output + "' 2>/dev/null"), c.expected);
    }
}

namespace
{
    // A grid that declares width x height, of one 128-pixel tile repeated: nothing of it needs
    // decoding to be refused.
    HEICWriter WideGrid(std::uint32_t width, std::uint32_t height)
    {
        HEICWriter writer;
        const std::uint32_t tile = writer.AddHEVCItem(EncodeTestPattern(128, 128));
        // Rounds up to whole tiles: 16384 pixels need 128 columns, while 16400 need 129, the last
        // tile reaching past the edge. A side of 64 still takes one tile.
        const unsigned rows = (height + 127) / 128, columns = (width + 127) / 128;
        const std::uint32_t grid = writer.AddItem("grid", GridRecord(rows, columns, width, height), Storage::ItemDataBox);
        writer.Associate(grid, writer.AddProperty(ISPEBox(width, height)));
        // A grid needs one reference for every cell, so the single tile's ID is repeated rows
        // times columns times; the file holds one coded picture however large the grid claims to
        // be.
        writer.AddReference("dimg", grid, std::vector<std::uint32_t>(std::size_t(rows) * columns, tile));
        writer.primaryItemID = grid;
        return writer;
    }
}

TEST(TIFFWebPConversion, APictureLargerThanWebPHoldsIsRefusedBeforeItIsDecoded)
{
    struct Case
    {
        std::uint32_t width, height;
        bool wide;
        const char* error;  // null: it converts
    };
    // The cases sit on both sides of the limit: 16383 is accepted and 16384 is one too many. The
    // third exceeds it in height and with the wide mode on, so neither the side nor the mode lets
    // a picture through.
    const Case cases[] = {
        {16383, 64, false, nullptr},
        {16384, 64, false, "WebP holds at most 16383x16383 pixels: the image is 16384x64"},
        {64, 16400, true, "WebP holds at most 16383x16383 pixels: the image is 64x16400"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ScratchDirectory scratch;
        const std::string input = scratch / "wide.heic";
        const std::string output = scratch / "wide.webp";
        WideGrid(c.width, c.height).Write(input);
        const Outcome outcome = RunConversion([&](const Converter& converter) {
            // The converter handed in is const, so the mode is set on a copy, which keeps its
            // other settings.
            Converter configured(converter);
            configured.SetWideMode(c.wide);
            configured.Convert(HEIC::Path(input), HEIC::Path(output), Format::WebP, 90, false);
        });
        if (c.error == nullptr)
        {
            EXPECT_EQ(outcome.error, "");
            EXPECT_EQ(DecodeWebP(ReadFile(output)).width, c.width);
            continue;
        }
        // The message is compared whole, so it must name the limit as well as this picture's own
        // width and height.
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.code, HEIC::ErrorCode::LimitExceeded);
        // A refusal must not leave an output file behind, not even an empty one.
        EXPECT_FALSE(FileExists(output));
        // Refused after reading the file, before any tile was decoded.
        for (const Report& report : outcome.reports)
            EXPECT_THAT(report.second, ::testing::Not(::testing::HasSubstr("Decoding")));
        // The same photo goes to TIFF.
        Converter tiff;
        // This shows that the limit belongs to WebP and that the input itself is sound: a
        // converter with default settings writes the same grid as TIFF.
        EXPECT_NO_THROW(tiff.Convert(HEIC::Path(input), HEIC::Path(scratch / "wide.tif"), Format::TIFF, 90, false));
    }
}

// At its full height of 16400 this grid is the one refused in the test above. The limit must
// therefore be applied after scaling, to the size that goes into the file.
TEST(TIFFWebPConversion, APictureScaledDownToALongerSideIsCheckedAtTheSizeWritten)
{
    ScratchDirectory scratch;
    const std::string input = scratch / "tall.heic";
    const std::string output = scratch / "tall.webp";
    WideGrid(64, 16400).Write(input);
    Converter converter;
    converter.SetWideMode(true);
    // The longer side shrinks from 16400 to 4100, a factor of 4, so the width goes from 64 to 16
    // and both sides divide evenly, with no rounding in the expected size.
    converter.SetMaxSide(4100);
    converter.Convert(HEIC::Path(input), HEIC::Path(output), Format::WebP, 90, false);
    const auto decoded = DecodeWebP(ReadFile(output));
    EXPECT_EQ(decoded.height, 4100u);
    EXPECT_EQ(decoded.width, 16u);
}
