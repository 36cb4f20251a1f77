// The HDR PNG of a photo with a gain map holds its picture at the map's full headroom in PQ:
// its luminance matches the one rebuilt here, in double precision, from the SDR PNG, the map
// and its metadata, within 0.15 stop over 98% of the pixels.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/File.hpp"
#include "hdr/GainMap.hpp"
#include "support/ImageDecoding.hpp"
#include "support/PlannedComposition.hpp"
#include "support/TestFiles.hpp"
#include "support/WideFixtures.hpp"

using HEIC::Converter;
using namespace TessalumeTest;

namespace
{
    // Takes a signal from 0 to 1 to linear light, with the straight segment near black; 0.5 gives
    // about 0.214.
    double SRGBToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

    // PQ signal to cd/m2.
    double PQToLight(double signal)
    {
        // These are the constants of the PQ curve. A signal of 1 gives e = 1, and both 1 - c1 and
        // c2 - c3 are 0.1640625, so the result is the full 10000. Near 0, e falls below c1;
        // without the clamp, pow would get a negative base and return NaN.
        const double m1 = 2610.0 / 16384, m2 = 2523.0 / 32, c1 = 3424.0 / 4096, c2 = 2413.0 / 128, c3 = 2392.0 / 128;
        const double e = std::pow(signal, 1 / m2);
        return 10000 * std::pow(std::max(e - c1, 0.0) / (c2 - c3 * e), 1 / m1);
    }

    // Expects linear values; the weights sum to 1, so equal channels keep their value.
    double Luminance(const double rgb[3]) { return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]; }

    std::vector<std::uint8_t> Convert(const std::vector<std::uint8_t>& input, HEIC::HDRMode mode)
    {
        // All settings but the HDR mode are fixed, so two outputs for one input differ by mode
        // alone and can be compared pixel by pixel.
        Converter converter;
        converter.SetWideMode(true);
        converter.SetHDRMode(mode);
        converter.SetDecodingThreads(4);
        std::vector<std::uint8_t> output;
        converter.Convert(input, output, Converter::OutputFormat::PNG, 100, false);
        return output;
    }

    // The share of pixels whose luminance in the HDR PNG is within 0.15 stop of the rebuilt one.
    double ShareWithinTolerance(const std::vector<std::uint8_t>& input, const std::string& path)
    {
        // The input bytes and the file at the path must be the same picture: the converter reads
        // the former, the gain map lookup the latter.
        HEIC::FileOptions wide;
        wide.wideMode = true;
        const HEIC::File file(HEIC::Path(path), wide);
        const HEIC::HDR::GainMapLookup lookup = HEIC::HDR::FindGainMap(file, file.GetPrimaryItemID());
        EXPECT_TRUE(lookup.map) << lookup.problem;
        // The expectation above does not stop the test, so leave before the map is used; a share
        // of 0 fails the caller as well.
        if (!lookup.map)
            return 0;
        const HEIC::HDR::GainMapImage map =
            TessalumeTest::ComposeGainMapOf(file, file.GetPrimaryItemID(), *lookup.map, true, HEIC::LimitSettings(), 2);
        const HEIC::HDR::GainMapMetadata& metadata = lookup.map->metadata;

        const DecodedPNG sdr = DecodePNG(Convert(input, HEIC::HDRMode::Documented));
        const std::vector<std::uint8_t> hdrFile = Convert(input, HEIC::HDRMode::HDR);
        // Kept as stored, since the 16-bit PQ samples are decoded by hand below.
        const DecodedPNG hdr = DecodePNGAsStored(hdrFile);
        EXPECT_EQ(hdr.bitDepth, 16);
        EXPECT_EQ(hdr.width, sdr.width);
        EXPECT_EQ(hdr.height, sdr.height);
        bool cicp = false;
        for (const PNGChunk& chunk : ListPNGChunks(hdrFile))
        {
            EXPECT_NE(chunk.type, "iCCP");
            // Transfer 16 is PQ, matrix 0 is plain RGB and the last 1 means full range. The flag
            // stays false if no such chunk exists.
            if (chunk.type == "cICP")
                cicp = chunk.data.size() == 4 && chunk.data[1] == 16 && chunk.data[2] == 0 && chunk.data[3] == 1;
        }
        EXPECT_TRUE(cicp);

        std::uint64_t close = 0, count = 0;
        for (std::uint64_t y = 0; y < sdr.height; ++y)
            for (std::uint64_t x = 0; x < sdr.width; ++x)
            {
                // Takes the map sample under the pixel, as the map may be smaller than the
                // picture: with 48 samples over 96 pixels, x = 95 gives 47. Multiplying before
                // dividing keeps the integer division from losing the position.
                const std::uint64_t mx = std::min(map.size.width - 1, x * map.size.width / sdr.width);
                const std::uint64_t my = std::min(map.size.height - 1, y * map.size.height / sdr.height);
                double rebuilt[3], shown[3];
                for (unsigned c = 0; c < 3; ++c)
                {
                    // Metadata and map pixels may each have one channel or three, independently,
                    // so their indices are chosen apart.
                    const HEIC::HDR::GainMapChannel& channel = metadata.channels[metadata.multichannel ? c : 0];
                    const double g = map.data[(my * map.size.width + mx) * map.channels + (map.channels == 3 ? c : 0)] / 255.0;
                    // The gain is in stops. With minimum 0, maximum 2.25 and gamma 2, a map value
                    // of 0.25 becomes 0.5 and gives 1.125 stops, a factor of about 2.18.
                    const double gain = channel.gainMapMin.Value() +
                                        (channel.gainMapMax.Value() - channel.gainMapMin.Value()) * std::pow(g, 1 / channel.gamma.Value());
                    const double linear = SRGBToLinear(sdr.pixels[(y * sdr.width + x) * 3 + c] / 255.0);
                    // The base offset goes on before the gain and the alternate one comes off
                    // after it, so even black is lifted: with both at 1/64 and a gain of one stop,
                    // 0 becomes 1/64.
                    rebuilt[c] = std::max(0.0, (linear + channel.baseOffset.Value()) * std::exp2(gain) - channel.alternateOffset.Value());
                    const std::size_t at = static_cast<std::size_t>((y * hdr.width + x) * 6 + c * 2);
                    // Samples are two bytes, high byte first, six to a pixel. Dividing by 203
                    // cd/m2 puts SDR white at 1, the scale of the rebuilt value.
                    shown[c] = PQToLight((hdr.pixels[at] << 8 | hdr.pixels[at + 1]) / 65535.0) / 203.0;
                }
                const double floor = 1.0 / 1024;  // below this both are black
                // Adds 1 for a match and 0 otherwise. A tolerance of 0.15 stop is a factor of
                // about 1.11 either way, and the floor keeps log2 away from 0.
                close += std::abs(std::log2((Luminance(shown) + floor) / (Luminance(rebuilt) + floor))) <= 0.15;
                ++count;
            }
        return count ? static_cast<double>(close) / static_cast<double>(count) : 0;
    }

    // A tmap item over [base, map] with one channel's metadata in its payload.
    Bytes ToneMapPayload(std::int32_t maxNumerator, std::uint32_t gamma)
    {
        Bytes payload = {0, 0, 0, 0, 0, 0};  // version, minimum and writer versions, flags
        const auto put = [&](std::uint32_t value) {
            // Writes the high byte first. The shift must be signed, or the loop would never end.
            for (int shift = 24; shift >= 0; shift -= 8)
                payload.push_back(static_cast<std::uint8_t>(value >> shift));
        };
        const auto fraction = [&](std::uint32_t numerator, std::uint32_t denominator) {
            put(numerator);
            put(denominator);
        };
        fraction(0, 1);                                        // base headroom
        // The denominator is 4, so a numerator of 9 means 2.25 stops, here and for the maximum;
        // the map's brightest value thus reaches exactly the alternate headroom.
        fraction(static_cast<std::uint32_t>(maxNumerator), 4); // alternate headroom
        fraction(0, 1);                                        // min
        fraction(static_cast<std::uint32_t>(maxNumerator), 4); // max
        fraction(gamma, 1);                                    // gamma
        fraction(1, 64);                                       // base offset
        fraction(1, 64);                                       // alternate offset
        return payload;
    }

    Bytes ToneMapFile(bool rotated)
    {
        ImageFileOptions base;
        base.width = 96;
        base.height = 64;
        // Only the base gets the rotation; the map and the tone-mapped item's size stay as they
        // are, so the converter must line the map up with the turned picture.
        if (rotated)
            base.transforms = {IROTBox(1)};
        ImageFile file = MakeImageFile(base);
        HEICWriter& writer = file.writer;
        EncodeOptions encode;
        encode.lossless = true;
        // A gray map at half the base's width and height, coded without loss so that coding adds
        // no error to the comparison.
        const EncodedPicture picture = EncodeTestPattern(48, 32, PixelFormat::Gray, 9, encode);
        const std::uint32_t mapID = writer.AddHEVCItem(picture, 0);
        writer.Item(mapID).hidden = true;
        writer.Associate(mapID, writer.AddProperty(AUXCBox("urn:com:samsung:photo:2024:aux:hdrgainmap")), true);
        writer.AddReference("auxl", mapID, {file.imageID});
        const std::uint32_t toneMapID = writer.AddItem("tmap", ToneMapPayload(9, 2), Storage::ItemDataBox);
        writer.Item(toneMapID).hidden = true;
        writer.Associate(toneMapID, writer.AddProperty(ISPEBox(base.width, base.height)));
        // The order matters: base first, then map. The map is also tied to the base as an
        // auxiliary image above.
        writer.AddReference("dimg", toneMapID, {file.imageID, mapID});
        return writer.Build();
    }
}

TEST(GainMapHDR, ThePNGHoldsThePictureAtFullHeadroom)
{
    struct Case
    {
        std::string name;
        Bytes input;
    };
    std::vector<Case> cases = {{"tmap at half size", ToneMapFile(false)}, {"tmap under a rotated base", ToneMapFile(true)}};
    // The corpus photo is optional: with an empty path its case is left out and the two built
    // files still run.
    const std::string phone = CorpusFile("samsung_gainmap_aux_YCbCr.heic");
    if (!phone.empty())
        cases.push_back({"the phone's photo", ReadFile(phone)});
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        TemporaryDirectory directory;
        const std::string path = directory.File("in.heic");
        // The same bytes go to disk and to the converter, as ShareWithinTolerance needs; each case
        // has its own directory.
        WriteFile(path, test.input);
        EXPECT_GE(ShareWithinTolerance(test.input, path), 0.98);
    }
}

TEST(GainMapHDR, WithoutHDRModeOrAsJPEGThePictureStaysSDR)
{
    const Bytes input = ToneMapFile(false);
    // Tone mapping must leave this file's PNG byte for byte as in the documented mode, gain map or
    // not.
    EXPECT_EQ(Convert(input, HEIC::HDRMode::ToneMap), Convert(input, HEIC::HDRMode::Documented));
    Converter converter;
    converter.SetWideMode(true);
    converter.SetHDRMode(HEIC::HDRMode::HDR);
    std::vector<std::uint8_t> thumbnail;
    converter.SetThumbnailFallback(32);
    converter.ExtractThumbnail(input, thumbnail, Converter::OutputFormat::PNG, 100);
    // Even in HDR mode, a PNG thumbnail must not be marked as PQ.
    for (const PNGChunk& chunk : ListPNGChunks(thumbnail))
        EXPECT_NE(chunk.type, "cICP");
}
