// Ultra HDR JPEG from photos with a gain map: the primary is the SDR JPEG, the map follows
// as a second JPEG, exiftool reads both, and an independent reader rebuilds from the file the
// HDR picture that the source gives. A map that cannot be used is a warning and the SDR file.
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "support/GainMapFixtures.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"
#include "support/UltraHDRReader.hpp"

namespace
{
    using TessalumeTest::Bytes;
    using HEIC::Converter;

    // Converts fixtures with a known picture, map and headroom both as Ultra HDR and as plain SDR,
    // then takes the Ultra HDR file apart and compares. One group of helpers runs the converter
    // with shared settings; another computes, from the fixture's stored map and the decoded SDR
    // pixels, the HDR picture that the output has to rebuild to. Further tests cover metadata
    // modes, unusable maps, the memory estimate, exiftool's reading and the command-line tool.
    // Tests that need the corpus photo, exiftool or the tool skip when it is absent.
    Converter MakeConverter(bool ultraHDR)
    {
        Converter converter;
        converter.SetWideMode(true);
        converter.SetMetadataMode(HEIC::MetadataMode::Carry);
        converter.SetUltraHDR(ultraHDR);
        converter.SetDecodingThreads(2);
        return converter;
    }

    Bytes Convert(const Bytes& heic, bool ultraHDR, HEIC::ConversionResult* result = nullptr, bool keepEXIF = false,
                  const HEIC::LimitSettings& limits = HEIC::LimitSettings())
    {
        // A new converter for each call keeps limits and modes from reaching the next case.
        // Quality 100 keeps the JPEG loss small, which matters where pictures are compared in
        // stops. With keepEXIF off the picture is written upright.
        Bytes out;
        Converter converter = MakeConverter(ultraHDR);
        converter.SetLimits(limits);
        converter.Convert(heic, out, Converter::OutputFormat::JPEG, 100, keepEXIF, result);
        return out;
    }

    bool HasMPF(const Bytes& jpeg)
    {
        // APP2 also carries other data, such as ICC profiles, so the signature decides. Its fourth
        // byte is zero, hence the explicit length of 4: a string made from the literal alone would
        // end after the F. The size check keeps begin() + 4 inside the payload.
        for (const TessalumeTest::JPEGSegment& segment : TessalumeTest::ListJPEGSegments(jpeg))
            if (segment.marker == TessalumeTest::JPEGMarker::APP2 && segment.payload.size() >= 4 && std::string(segment.payload.begin(), segment.payload.begin() + 4) == std::string("MPF\0", 4))
                return true;
        return false;
    }

    double Luminance(const std::vector<double>& rgb, std::size_t pixel)
    {
        // Rec. 709 weights, meant for linear light. They add up to 1, so a grey of value v has
        // luminance v.
        return 0.2126 * rgb[3 * pixel] + 0.7152 * rgb[3 * pixel + 1] + 0.0722 * rgb[3 * pixel + 2];
    }

    // Where upright pixel (x, y) lies in the stored picture of stored x stored, for irot `angle`.
    void StoredPosition(unsigned angle, std::uint64_t x, std::uint64_t y, std::uint64_t storedWidth, std::uint64_t storedHeight, std::uint64_t& sx,
                        std::uint64_t& sy)
    {
        // irot turns anticlockwise in quarter turns, and this goes the other way, from the upright
        // pixel back to the stored one. With a stored 128x96 and angle 1, the upright picture is
        // 96x128 and its (0, 0) comes from (127, 0), the stored top right corner; with angle 3 it
        // comes from (0, 95). The position must lie inside the upright picture, because the
        // subtractions are unsigned.
        switch (angle % 4)
        {
        case 1: sx = storedWidth - 1 - y, sy = x; break;
        case 2: sx = storedWidth - 1 - x, sy = storedHeight - 1 - y; break;
        case 3: sx = y, sy = storedHeight - 1 - x; break;
        default: sx = x, sy = y;
        }
    }

    // The HDR picture as the source gives it: the SDR pixels brightened by the stored map's
    // samples by the maker's formula or the tmap's metadata, the map lying over the stored picture.
    std::vector<double> SourceHDR(const TessalumeTest::GainMapFile& file, const TessalumeTest::GainMapFileOptions& options, const TessalumeTest::DecodedJPEG& sdr)
    {
        const unsigned angle = options.pictureRotation.value_or(0);
        std::vector<double> hdr(sdr.pixels.size());
        // A map in colour, such as the 4:2:0 fixture, counts through its first plane, the luma,
        // alone.
        const Bytes& map = file.map.planes[0];
        for (std::uint64_t y = 0; y < sdr.height; ++y)
            for (std::uint64_t x = 0; x < sdr.width; ++x)
            {
                std::uint64_t sx = 0, sy = 0;
                // Sampling at (x, y) itself would fit unrotated pictures alone; the turn back
                // comes first because the map is aligned with the stored pixels.
                StoredPosition(angle, x, y, options.width, options.height, sx, sy);
                const double g = TessalumeTest::MapSample(map, options.mapWidth, options.mapHeight, 1, 0, sx, sy, options.width, options.height);
                for (unsigned c = 0; c < 3; ++c)
                {
                    const std::size_t i = static_cast<std::size_t>((y * sdr.width + x) * 3 + c);
                    // Gain applies to linear light, so the sRGB value is decoded first; 255
                    // becomes 1.0, which is SDR white.
                    const double linear = TessalumeTest::SRGBToLinear(sdr.pixels[i] / 255.0);
                    // The maker's formula blends linearly from a gain of 1 to the headroom, after
                    // decoding the sample like an sRGB value. With a headroom of 4, a sample of 0
                    // leaves the pixel as it is and a sample of 1 makes it four times as bright.
                    if (file.toneMapID == 0)
                        hdr[i] = linear * (1 + (file.headroom - 1) * TessalumeTest::SRGBToLinear(g));
                    else
                    {
                        const TessalumeTest::ToneMapChannel& channel = options.toneMap.channels[options.toneMap.channels.size() == 3 ? c : 0];
                        // With gamma undone, the sample picks a point between minimum and maximum
                        // in stops. In the tmap fixture a sample of 1 gives 2.5 stops, so white
                        // becomes (1 + 0.01) * 2^2.5 - 0.02, about 5.69.
                        const double stops = channel.gainMapMin + (channel.gainMapMax - channel.gainMapMin) * std::pow(g, 1 / channel.gamma);
                        hdr[i] = (linear + channel.baseOffset) * std::exp2(stops) - channel.alternateOffset;
                    }
                }
            }
        return hdr;
    }

    // The share of pixels whose luminance agrees within `stops`.
    double AgreeingShare(const std::vector<double>& a, const std::vector<double>& b, double stops)
    {
        std::size_t agreeing = 0;
        // The first picture sets the count, so the second must have at least as many pixels.
        const std::size_t pixels = a.size() / 3;
        for (std::size_t p = 0; p < pixels; ++p)
        {
            const double floor = 1e-4;  // below a ten-thousandth of SDR white nobody tells stops apart
            // A difference of 0.1 stop is a ratio of about 1.07. The added floor also gives two
            // black pixels a ratio of 1, where 0 / 0 would have no logarithm.
            agreeing += std::abs(std::log2((Luminance(a, p) + floor) / (Luminance(b, p) + floor))) <= stops;
        }
        return static_cast<double>(agreeing) / static_cast<double>(pixels);
    }

    // A file to build and the size its map must have in the output, which is the size after the
    // turn to upright and not the stored one.
    struct FixtureCase
    {
        const char* what;
        TessalumeTest::GainMapFileOptions options;
        unsigned mapWidth;  // of the map's JPEG
        unsigned mapHeight;
    };

    std::vector<FixtureCase> FixtureCases()
    {
        std::vector<FixtureCase> cases;
        // The defaults give a 128x96 picture with a 64x48 map; most cases below copy these options
        // and change a few fields.
        TessalumeTest::GainMapFileOptions maker;  // a half-size map, its headroom in the maker note
        cases.push_back({"maker note, half size", maker, 64, 48});
        TessalumeTest::GainMapFileOptions rotated = maker;
        // The map has to take the picture's quarter turn, which makes 64x48 into 48x64, or it
        // would lie across the upright picture.
        rotated.pictureRotation = 1;  // the map has no irot of its own
        cases.push_back({"rotated picture, unrotated map", rotated, 48, 64});
        TessalumeTest::GainMapFileOptions turnedMap = maker;
        turnedMap.pictureRotation = 3;
        // Were the map's turn of 1 added to the picture's 3, they would cancel and leave 64x48.
        // The expected 48x64 rules that out, and the HDR comparison tells a turn of 3 from a turn
        // of 1.
        turnedMap.mapTransforms = {TessalumeTest::IROTBox(1)};  // its own irot, which the picture's overrules
        cases.push_back({"map with an irot of its own", turnedMap, 48, 64});
        TessalumeTest::GainMapFileOptions tmap;
        tmap.headroom = TessalumeTest::GainMapHeadroom::ToneMap;
        tmap.urn = TessalumeTest::SamsungGainMapURN;
        tmap.mapFormat = TessalumeTest::PixelFormat::YUV420P;
        tmap.mapWidth = 32, tmap.mapHeight = 24;
        tmap.toneMap.alternateHeadroom = 2.5;
        // In order: minimum, maximum, gamma, base offset and alternate offset. None is neutral and
        // the offsets differ, so a lost or swapped field can show in the output.
        tmap.toneMap.channels[0] = {-0.25, 2.5, 1.5, 0.01, 0.02};
        cases.push_back({"tmap item, quarter size 4:2:0 map", tmap, 32, 24});
        TessalumeTest::GainMapFileOptions grid = maker;
        grid.mapGrid = true;
        grid.headroom = TessalumeTest::GainMapHeadroom::MapXMP;
        // A linear factor, not stops: 5.5 is about 2.46 stops in the map's XMP.
        grid.xmpHeadroom = 5.5;
        cases.push_back({"grid of map tiles, headroom in its XMP", grid, 64, 48});
        return cases;
    }

    TEST(UltraHDRConversion, ThePrimaryIsTheSDRFileAndTheMapRebuildsTheHDRPicture)
    {
        for (const FixtureCase& c : FixtureCases())
        {
            SCOPED_TRACE(c.what);
            const TessalumeTest::GainMapFile file = TessalumeTest::MakeGainMapFile(c.options);
            const Bytes heic = file.writer.Build();
            HEIC::ConversionResult result;
            const Bytes ultra = Convert(heic, true, &result);
            const Bytes sdr = Convert(heic, false);
            // The call to front() runs when the check fails and not before, since gtest evaluates
            // the streamed part on failure alone; an empty list has no front.
            EXPECT_TRUE(result.warnings.empty()) << result.warnings.front().text;
            EXPECT_FALSE(HasMPF(sdr));

            const TessalumeTest::UltraHDRParts parts = TessalumeTest::ReadUltraHDR(ultra);
            EXPECT_EQ(parts.imageCount, 2u);
            // The two images fill the file, with no bytes before, between or after them.
            EXPECT_EQ(parts.primary.size() + parts.map.size(), ultra.size());
            const TessalumeTest::DecodedJPEG primary = TessalumeTest::DecodeJPEG(parts.primary);
            const TessalumeTest::DecodedJPEG plain = TessalumeTest::DecodeJPEG(sdr);
            // Exact equality after decoding: adding a map must not alter any SDR pixel.
            EXPECT_EQ(primary.pixels, plain.pixels);
            EXPECT_EQ(TessalumeTest::XMPAttribute(parts.primaryXMP, "hdrgm:Version"), "1.0");
            // Readers use this length to locate the map behind the primary, so it has to be the
            // exact size of the second JPEG.
            EXPECT_EQ(TessalumeTest::XMPAttribute(parts.primaryXMP, "Item:Length"), std::to_string(parts.map.size()));
            EXPECT_EQ(parts.primaryISO, Bytes(4, 0));  // the versions alone

            const TessalumeTest::DecodedJPEG map = TessalumeTest::DecodeJPEG(parts.map);
            EXPECT_EQ(map.components, 1);
            EXPECT_EQ(map.width, c.mapWidth);
            EXPECT_EQ(map.height, c.mapHeight);
            const TessalumeTest::HDRGainMapValues values = TessalumeTest::ReadHDRGainMapXMP(parts.mapXMP);
            EXPECT_EQ(values.baseRenditionIsHDR, "False");
            // At least 61 bytes: 4 of versions, 1 of flags, 16 for two headrooms and 40 for one
            // channel. That is the 62-byte tmap payload without its version byte.
            EXPECT_GT(parts.mapISO.size(), 4u + 1 + 16 + 40 - 1);
            // A maker map is written with a range up to log2(headroom) stops, gamma 1 and no
            // offset, so its samples have to be recoded for the picture to match. At a headroom of
            // about 4.44, or 2.1515 stops, a stored sample of 0.5 decodes to 0.214 and means a
            // gain of about 1.74, or 0.80 stops. In the output that is a sample of about 0.37.
            if (file.toneMapID == 0)
            {
                EXPECT_NEAR(values.capacityMax, std::log2(file.headroom), 1e-5);
                EXPECT_NEAR(values.gainMapMax[0], std::log2(file.headroom), 1e-5);
                EXPECT_EQ(values.gamma[0], 1.0);
                EXPECT_EQ(values.offsetSDR[0], 0.0);
            }
            else
            {
                // The tmap's own numbers have to pass through; the tolerance leaves room for their
                // rounding as decimal text.
                EXPECT_NEAR(values.gainMapMin[0], -0.25, 1e-5);
                EXPECT_NEAR(values.gamma[0], 1.5, 1e-5);
                EXPECT_NEAR(values.offsetHDR[0], 0.02, 1e-5);
            }

            std::vector<std::uint8_t> mapSamples(static_cast<std::size_t>(map.width * map.height));
            // The decoder gives three samples per pixel even for this one-component JPEG, so the
            // first of each triple is the map's value.
            for (std::size_t i = 0; i < mapSamples.size(); ++i)
                mapSamples[i] = map.pixels[3 * i];
            const std::vector<double> fromFile =
                TessalumeTest::RebuildHDR(primary.pixels, primary.width, primary.height, mapSamples, map.width, map.height, 1, values);
            // Starts from the pixels of the SDR file, which have to equal the primary's, so the
            // picture's JPEG loss is the same on both sides. What differs comes from the map, and
            // 1% of the pixels may be further off than 0.1 stop.
            const std::vector<double> fromSource = SourceHDR(file, c.options, plain);
            EXPECT_GE(AgreeingShare(fromFile, fromSource, 0.1), 0.99);
        }
    }

    TEST(UltraHDRConversion, MetadataModesKeepTheirMeaningForThePrimary)
    {
        TessalumeTest::GainMapFileOptions options;
        // A quarter turn tells the modes apart by the map's size: 48x64 when the picture is
        // written upright, 64x48 when it is kept as stored.
        options.pictureRotation = 1;
        const Bytes heic = TessalumeTest::MakeGainMapFile(options).writer.Build();
        // keepEXIF: the stored pixels, so the map is not turned either.
        const TessalumeTest::UltraHDRParts stored = TessalumeTest::ReadUltraHDR(Convert(heic, true, nullptr, true));
        const TessalumeTest::DecodedJPEG storedMap = TessalumeTest::DecodeJPEG(stored.map);
        EXPECT_EQ(storedMap.width, 64u);
        EXPECT_EQ(storedMap.height, 48u);
        EXPECT_FALSE(TessalumeTest::ExtractEXIFBlock(TessalumeTest::ListJPEGSegments(stored.primary)).empty());
        // Strip: no EXIF, and the XMP is the map's directory alone.
        Converter strip = MakeConverter(true);
        // Replaces the Carry that the helper has set, so it has to come after the helper.
        strip.SetMetadataMode(HEIC::MetadataMode::Strip);
        Bytes out;
        strip.Convert(heic, out, Converter::OutputFormat::JPEG, 90, false);
        const TessalumeTest::UltraHDRParts stripped = TessalumeTest::ReadUltraHDR(out);
        EXPECT_TRUE(TessalumeTest::ExtractEXIFBlock(TessalumeTest::ListJPEGSegments(stripped.primary)).empty());
        // Strip must leave this property in, because it is what announces the map to a reader.
        EXPECT_EQ(TessalumeTest::XMPAttribute(stripped.primaryXMP, "hdrgm:Version"), "1.0");
        // Thumbnails and PNG files stay SDR; so does everything without the setting.
        Bytes thumbnail, png;
        Converter thumbnails = MakeConverter(true);
        thumbnails.SetThumbnailFallback(32);
        thumbnails.ExtractThumbnail(heic, thumbnail, Converter::OutputFormat::JPEG, 90);
        EXPECT_FALSE(HasMPF(thumbnail));
        MakeConverter(true).Convert(heic, png, Converter::OutputFormat::PNG, 90, false);
        EXPECT_EQ(TessalumeTest::PNGChunkTypes(png).back(), "IEND");
        // Off in a plain Converter, whereas the command-line tool has it on by default, as its own
        // test below expects.
        EXPECT_FALSE(Converter().GetUltraHDR());
    }

    TEST(UltraHDRConversion, AMapThatCannotBeUsedIsAWarningAndTheSDRFile)
    {
        struct Case
        {
            const char* what;
            TessalumeTest::GainMapFileOptions options;
            std::string problem;  // after "Warning: the gain map cannot be used and is left out: "
            HEIC::LimitSettings limits;  // a map beyond them is found as it is composed: it "cannot be read"
        };
        std::vector<Case> cases;
        // Starts from default options that `change` then edits, so no case inherits fields from
        // another. `change` runs before this returns, so the lambdas passed in can refer to
        // locals.
        const auto add = [&](const char* what, std::string problem, auto change, HEIC::LimitSettings limits = HEIC::LimitSettings()) {
            TessalumeTest::GainMapFileOptions options;
            change(options);
            cases.push_back({what, options, std::move(problem), limits});
        };
        const auto tmap = [](TessalumeTest::GainMapFileOptions& o) { o.headroom = TessalumeTest::GainMapHeadroom::ToneMap; };
        // The default picture is 128 wide, so the width alone makes the map too large; its height
        // stays at 48.
        add("a map larger than the picture", "the gain map of 256x48 is larger than the picture", [](auto& o) { o.mapWidth = 256; });
        // The bounds are linear factors: 1 is no gain and 256 is 8 stops. A headroom of 0.5 would
        // be -1 stop.
        add("a headroom below 1", "a headroom of 0.500000 is not between 1 and 256", [](auto& o) {
            o.headroom = TessalumeTest::GainMapHeadroom::MapXMP;
            o.xmpHeadroom = 0.5;
        });
        add("a headroom over 2^8", "a headroom of 1000.000000 is not between 1 and 256", [](auto& o) {
            o.headroom = TessalumeTest::GainMapHeadroom::MapXMP;
            o.xmpHeadroom = 1000;
        });
        add("a denominator of 0", "Gain map metadata has a denominator of 0", [&](auto& o) {
            tmap(o);
            o.toneMap.denominator = 0;
        });
        add("a payload shorter than its channels need", "Gain map metadata of 62 bytes is shorter than its channels need", [&](auto& o) {
            tmap(o);
            // With 22 bytes of head and 40 for each channel this is a payload of 142 bytes, until
            // the loop over the cases shortens it.
            o.toneMap.channels.resize(3);  // written as three, cut below
        });
        add("another version", "Gain map metadata of version 1 is not supported", [&](auto& o) {
            tmap(o);
            o.toneMap.version = 1;
        });
        add("a map item that is missing", "the gain map item 99 is not in the file", [&](auto& o) {
            tmap(o);
            o.toneMapInputs = {1, 99};
        });
        add("the picture as its own map", "the gain map is the picture itself", [&](auto& o) {
            tmap(o);
            o.toneMapInputs = {1, 1};
        });
        add("a tmap whose dimg is not [picture, map]", "the tmap item 4 does not derive from the picture and a gain map", [&](auto& o) {
            tmap(o);
            // Item 1 is the picture, so both items exist but stand in the wrong order; the picture
            // has to come first.
            o.toneMapInputs = {2, 1};
        });
        add("a map that is a tile of the picture", "the gain map item 1 is a tile of the picture", [&](auto& o) {
            tmap(o);
            o.pictureGrid = true;
            o.toneMapInputs = {5, 1};  // the picture's grid and its first tile
        });
        // The picture fits the limit; the map's 8x8 cells of 32x24 (its four tiles named again) do not.
        HEIC::LimitSettings tight;
        // 24576 pixels: the picture needs 12288, while 64 cells of 32 * 24 add up to 49152. A tile
        // named again counts again, so four small tiles are enough to go over.
        tight.maxImageArea = 128 * 96 * 2;
        add("a map whose tiles exceed the area limit", "Image tiles exceed the limit of 24576 pixels", [&](auto& o) {
            o.mapGrid = true;
            o.mapGridSide = 8;
        }, tight);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            TessalumeTest::GainMapFile file = TessalumeTest::MakeGainMapFile(c.options);
            // Three channels mark the case with the short payload. Its flags still announce three
            // after the cut, while 62 bytes hold one.
            if (c.options.toneMap.channels.size() == 3)
            {
                Bytes& payload = file.writer.Item(file.toneMapID).data;
                payload.resize(62);
            }
            const Bytes heic = file.writer.Build();
            HEIC::ConversionResult result;
            const Bytes out = Convert(heic, true, &result, false, c.limits);
            // Fatal, because the lines below index the first warning.
            ASSERT_EQ(result.warnings.size(), 1u);
            EXPECT_EQ(result.warnings[0].code, HEIC::Warning::Code::GainMapLeftOut);
            // A limit other than the default marks the case that fails later, while the map is put
            // together; that stage words its warning differently.
            const bool composing = c.limits.maxImageArea != HEIC::LimitSettings().maxImageArea;
            EXPECT_EQ(result.warnings[0].text, std::string("Warning: the gain map cannot ") + (composing ? "be read" : "be used") + " and is left out: " + c.problem);
            // Byte for byte the SDR file made under the same limits, so a map that fails leaves
            // nothing behind, neither a directory in the XMP nor a second image.
            EXPECT_EQ(out, Convert(heic, false, nullptr, false, c.limits));
        }
    }

    TEST(UltraHDRConversion, TheMemoryEstimateCountsTheMapAndItsJPEG)
    {
        // At least the map's composed RGB and its samples before and after the turn: the
        // estimate must cover a map made beside the picture.
        TessalumeTest::GainMapFileOptions options;
        options.width = 512, options.height = 384, options.mapWidth = 256, options.mapHeight = 192;
        TessalumeTest::TemporaryDirectory directory;
        const std::string path = directory.File("gainmap.heic");
        TessalumeTest::MakeGainMapFile(options).writer.Write(path);
        const std::uint64_t sdr = MakeConverter(false).EstimateMemory(HEIC::Path(path), Converter::OutputFormat::JPEG);
        const std::uint64_t ultra = MakeConverter(true).EstimateMemory(HEIC::Path(path), Converter::OutputFormat::JPEG);
        // 5 bytes for each map pixel: 3 of RGB and 1 each for the samples before and after the
        // turn. For 256x192 that is 245760 bytes on top of the SDR estimate.
        EXPECT_GE(ultra, sdr + std::uint64_t(options.mapWidth) * options.mapHeight * 5);
        // A PNG carries no map, and a thumbnail neither.
        EXPECT_EQ(MakeConverter(true).EstimateMemory(HEIC::Path(path), Converter::OutputFormat::PNG),
                  MakeConverter(false).EstimateMemory(HEIC::Path(path), Converter::OutputFormat::PNG));
    }

    // exiftool's words for the file, or nothing without exiftool.
    std::string Exiftool(const std::string& arguments)
    {
        // A shell runs the line, so callers quote their paths and may redirect the output
        // themselves. The pointer closes the pipe on return and is empty when popen fails. Without
        // exiftool the shell's message goes to /dev/null and the result is an empty string.
        const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("exiftool " + arguments + " 2>/dev/null").c_str(), "r"), pclose);
        std::string out;
        char buffer[4096];
        // fgets stops at a line end or a full buffer, and joining the pieces makes longer lines
        // whole again. This suits text; data with zero bytes would be cut, so the embedded JPEG
        // below goes to a file instead.
        while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
            out += buffer;
        return out;
    }

    TEST(UltraHDRConversion, ExiftoolReadsBothImagesOfThePhoneAndOfTheFixtures)
    {
        if (Exiftool("-ver").empty())
            GTEST_SKIP() << "no exiftool";
        const TessalumeTest::TemporaryDirectory directory;
        std::vector<std::string> files;
        const std::string corpus = TessalumeTest::CorpusFile("samsung_gainmap_aux_YCbCr.heic");
        // The phone's photo is an extra: without the corpus the fixtures are still checked.
        if (!corpus.empty())
        {
            const std::string out = directory.File("phone.jpg");
            MakeConverter(true).Convert(HEIC::Path(corpus), HEIC::Path(out), Converter::OutputFormat::JPEG, 90, false);
            files.push_back(out);
        }
        for (const FixtureCase& c : FixtureCases())
        {
            // The number of files so far makes the name, so no two fixtures share one.
            files.push_back(directory.File(std::to_string(files.size()) + ".jpg"));
            TessalumeTest::WriteFile(files.back(), Convert(TessalumeTest::MakeGainMapFile(c.options).writer.Build(), true));
        }
        for (const std::string& path : files)
        {
            SCOPED_TRACE(path);
            // The -s option prints tag names padded to a column, and the searches below depend on
            // that spacing. The -a option keeps repeated tags, which matters because the directory
            // names more than one item.
            const std::string primary = Exiftool("-a -s -MPF:NumberOfImages -XMP-hdrgm:Version -XMP-Container:DirectoryItemSemantic '" + path + "'");
            EXPECT_NE(primary.find("NumberOfImages                  : 2"), std::string::npos) << primary;
            EXPECT_NE(primary.find("Version                         : 1.0"), std::string::npos) << primary;
            EXPECT_NE(primary.find("GainMap"), std::string::npos) << primary;
            const std::string map = path + ".map.jpg";
            // The redirect takes the output, so the returned string is empty and not looked at.
            // Saved by itself, the map can be asked for its own XMP.
            Exiftool("-b -MPImage2 '" + path + "' > '" + map + "'");
            const std::string values = Exiftool("-s -XMP-hdrgm:all '" + map + "'");
            // Names alone are looked for here; the numbers are compared in the test that rebuilds
            // the picture.
            for (const char* tag : {"GainMapMin", "GainMapMax", "Gamma", "OffsetSDR", "OffsetHDR", "HDRCapacityMin", "HDRCapacityMax", "BaseRenditionIsHDR"})
                EXPECT_NE(values.find(tag), std::string::npos) << tag << "\n" << values;
        }
    }

    TEST(UltraHDRConversion, ThePhonesMapTravelsAndItsSDRFileAnnouncesNoMap)
    {
        const std::string path = TessalumeTest::CorpusFile("samsung_gainmap_aux_YCbCr.heic");
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        const Bytes heic = TessalumeTest::ReadFile(path);
        const Bytes sdr = Convert(heic, false);
        const TessalumeTest::UltraHDRParts parts = TessalumeTest::ReadUltraHDR(Convert(heic, true));
        EXPECT_EQ(TessalumeTest::DecodeJPEG(parts.primary).pixels, TessalumeTest::DecodeJPEG(sdr).pixels);
        const TessalumeTest::DecodedJPEG map = TessalumeTest::DecodeJPEG(parts.map);
        EXPECT_EQ(map.width, 1000u);
        EXPECT_EQ(map.height, 462u);
        const TessalumeTest::HDRGainMapValues values = TessalumeTest::ReadHDRGainMapXMP(parts.mapXMP);
        // Both are in stops and agree with the 2.3 that the gain-map reader's test finds in this
        // photo's tmap.
        EXPECT_NEAR(values.capacityMax, 2.3, 1e-3);
        EXPECT_NEAR(values.gainMapMax[0], 2.3, 1e-3);
        // The primary's directory is the JPEG's own, not the HEIC's; the SDR file has none.
        EXPECT_EQ(parts.primaryXMP.find("image/heic"), std::string::npos);
        // EXIF and XMP both travel in APP1, so the payloads are joined into one string and
        // searched together.
        std::string sdrXMP;
        for (const TessalumeTest::JPEGSegment& segment : TessalumeTest::ListJPEGSegments(sdr))
            if (segment.marker == TessalumeTest::JPEGMarker::APP1)
                sdrXMP += std::string(segment.payload.begin(), segment.payload.end());
        // The two absences below would also hold if the XMP had been dropped altogether; this
        // shows that the carried packet is still there.
        EXPECT_NE(sdrXMP.find("XMP Core"), std::string::npos);
        EXPECT_EQ(sdrXMP.find("hdrgm:Version"), std::string::npos);
        EXPECT_EQ(sdrXMP.find("Container:Directory"), std::string::npos);
    }
}

#include "conversion/ToolRunner.hpp"

namespace
{
    TEST(UltraHDRTool, UltraHDRByDefaultTheSDRFileWithSdrOrStrictAndTheMapInInfo)
    {
        if (TessalumeTest::ToolPath().empty())
            GTEST_SKIP() << "no tool";
        const TessalumeTest::ScratchDirectory scratch;
        TessalumeTest::GainMapFileOptions options;
        options.pictureRotation = 1;
        const std::string input = scratch / "photo.heic";
        TessalumeTest::MakeGainMapFile(options).writer.Write(input);
        struct Case
        {
            std::vector<std::string> options;
            bool ultraHDR;
        };
        // Options and whether the JPEG must hold a map. The PNG row is recognised below by having
        // two options, so another row with two would be checked as a PNG.
        const Case cases[] = {{{}, true}, {{"--sdr"}, false}, {{"--strict"}, false}, {{"--strip"}, true}, {{"-f", "png"}, false}};
        for (const Case& c : cases)
        {
            std::vector<std::string> arguments = {"convert"};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            const std::string output = scratch / (c.options.size() == 2 ? "out.png" : "out.jpg");
            arguments.insert(arguments.end(), {input, output});
            const TessalumeTest::Result result = TessalumeTest::RunTool(scratch, arguments);
            ASSERT_EQ(result.status, 0) << result.err;
            const Bytes written = TessalumeTest::ReadFile(output);
            if (c.options.size() == 2)
                EXPECT_EQ(TessalumeTest::PNGChunkTypes(written).front(), "IHDR");
            else
                EXPECT_EQ(HasMPF(written), c.ultraHDR) << (c.options.empty() ? "default" : c.options[0]);
        }
        const TessalumeTest::Result text = TessalumeTest::RunTool(scratch, {"info", input});
        // The stored size is reported: 64x48 although the picture is turned and the converted map
        // would be 48x64.
        EXPECT_NE(text.out.find("    gain map: item 2, maker, 64x48, headroom "), std::string::npos) << text.out;
        // 2.1515 stops is a headroom of about 4.44. For a maker map the maximum and the upper
        // capacity are the same number.
        EXPECT_NE(text.out.find(" (maker note): min 0, max 2.1515, gamma 1, offsets 0 and 0, capacity 0 to 2.1515 stops\n"), std::string::npos) << text.out;
        const TessalumeTest::Result json = TessalumeTest::RunTool(scratch, {"info", "--json", input});
        // With the headroom in the maker note there is no tmap item, and the field is then written
        // as null and not left out.
        EXPECT_NE(json.out.find("\"gainMap\":{\"item\":2,\"toneMapItem\":null,\"kind\":\"maker\",\"auxiliaryType\":\"urn:com:apple:photo:2020:aux:hdrgainmap\""),
                  std::string::npos)
            << json.out;
        EXPECT_NE(json.out.find("\"headroomSource\":\"maker note\""), std::string::npos) << json.out;
    }
}
