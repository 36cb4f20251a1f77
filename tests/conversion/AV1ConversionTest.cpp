// AV1-coded images (AVIF) in the wide mode: every sample format, alpha, transforms, grids,
// thumbnails and metadata converting as the HEVC image of the same samples does; and damaged
// AV1 items failing with a clear error of their own. The strict rules keep refusing AV1.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "support/AV1Fixtures.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"
#include "support/WideFixtures.hpp"
#include "ConversionHelpers.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using HEIC::ErrorCode;
using HEIC::Path;
using namespace TessalumeTest;

namespace
{
    // The file's primary image (or thumbnail) converted in the wide mode; the output's bytes.
    Bytes Convert(const ScratchDirectory& scratch, const HEICWriter& writer, Converter::OutputFormat format, const std::string& name,
                  bool thumbnail = false, bool keepEXIF = false)
    {
        // Calls that share a scratch directory stay apart by name; a second call with the same
        // name overwrites the input, so the output's bytes are read back before returning.
        const std::string input = scratch / (name + ".heic");
        writer.Write(input);
        const std::string output = scratch / (name + (format == Converter::OutputFormat::PNG ? ".png" : ".jpg"));
        Converter converter;
        converter.SetWideMode(true);
        if (thumbnail)
            converter.ExtractThumbnail(Path(input), Path(output), format, 90);
        else
            converter.Convert(Path(input), Path(output), format, 90, keepEXIF);
        return ReadFile(output);
    }

    // Gives the failure back as a value, with an empty error text when the file converts, so that
    // expected failures can be compared. The file names are fixed: a later call in the same
    // scratch directory overwrites the input. The picture itself is not looked at.
    Outcome ConvertOutcome(const ScratchDirectory& scratch, const HEICWriter& writer, bool wide = true)
    {
        const std::string input = scratch / "input.heic";
        writer.Write(input);
        return RunConversion([&](const Converter& converter) {
            // RunConversion hands its converter over as const, while the mode is chosen per call
            // and must be set before Convert runs; hence the cast.
            const_cast<Converter&>(converter).SetWideMode(wide);
            converter.Convert(Path(input), Path(scratch / "out.png"), Converter::OutputFormat::PNG, 90, false);
        });
    }
}

// No expected pixels are written down: AV1 and HEVC files go through the same converter and must
// agree. An effect common to both codecs does not show here; a difference in depth, chroma, alpha
// or transforms does.
TEST(AV1Conversion, ConvertsAsTheHEVCImageOfTheSameSamples)
{
    // Both coded losslessly from one pattern, in full range without a matrix: the same pixels.
    struct Case
    {
        const char* name;
        PixelFormat format;
        // Goes into both files in the same order. The last case lists a crop, then a quarter turn,
        // then a mirroring; these do not commute, so reordering them for one codec would give
        // other pixels.
        std::vector<Bytes> transforms;
        bool alpha;
    };
    const Case cases[] = {
        {"8-bit 4:2:0", PixelFormat::YUV420P, {}, false},
        {"10-bit 4:2:0 to a 16-bit PNG", PixelFormat::YUV420P10LE, {}, false},
        {"12-bit 4:2:0", PixelFormat::YUV420P12LE, {}, false},
        {"8-bit 4:2:2", PixelFormat::YUV422P, {}, false},
        {"10-bit 4:2:2", PixelFormat::YUV422P10LE, {}, false},
        {"8-bit 4:4:4", PixelFormat::YUV444P, {}, false},
        {"10-bit 4:4:4", PixelFormat::YUV444P10LE, {}, false},
        {"12-bit 4:4:4", PixelFormat::YUV444P12LE, {}, false},
        {"8-bit monochrome", PixelFormat::Gray, {}, false},
        {"10-bit monochrome", PixelFormat::Gray10LE, {}, false},
        {"12-bit monochrome", PixelFormat::Gray12LE, {}, false},
        {"alpha, kept in the PNG", PixelFormat::YUV420P, {}, true},
        {"10-bit with alpha", PixelFormat::YUV444P10LE, {}, true},
        {"irot, imir and clap in their order", PixelFormat::YUV420P, {CLAPBox(40, 1, 30, 1, -3, 1, 2, 1), IROTBox(1), IMIRBox(1)}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        AV1ImageOptions av1;
        av1.format = c.format;
        // The outputs are compared for equality, so both encodes must be lossless and share the
        // seed; two lossy codecs would each leave errors of their own.
        av1.encode.lossless = true;
        av1.seed = 5;
        av1.transforms = c.transforms;
        av1.alpha = c.alpha;
        ImageFileOptions hevc;
        hevc.format = c.format;
        hevc.encode = Lossless();
        hevc.seed = 5;
        hevc.transforms = c.transforms;
        hevc.alpha = c.alpha;
        for (const Converter::OutputFormat format : {Converter::OutputFormat::PNG, Converter::OutputFormat::JPEG})
        {
            const bool png = format == Converter::OutputFormat::PNG;
            const Bytes ours = Convert(scratch, MakeAV1ImageFile(av1).writer, format, "av1");
            const Bytes reference = Convert(scratch, MakeImageFile(hevc).writer, format, "hevc");
            if (png)
            {
                const DecodedPNG decoded = DecodePNGAsStored(ours);
                // 10-bit and 12-bit samples both go to a 16-bit PNG. Colour type 6 is RGBA and 2
                // is RGB; the monochrome cases without alpha expect 2 as well, not grey.
                EXPECT_EQ(decoded.bitDepth, BitDepth(c.format) > 8 ? 16 : 8);
                EXPECT_EQ(decoded.colorType, c.alpha ? 6 : 2);
            }
            // Decoded pixels are compared, not file bytes. Equal pixels put through the same JPEG
            // encoder come out equal, so exact comparison holds for that lossy format too.
            EXPECT_EQ(png ? DecodePNGAsStored(ours).pixels : DecodeJPEG(ours).pixels,
                      png ? DecodePNGAsStored(reference).pixels : DecodeJPEG(reference).pixels);
        }
        // The strict rules keep refusing it, by its brands or by its codec.
        EXPECT_EQ(ConvertOutcome(scratch, MakeAV1ImageFile(av1).writer, false).error, "File is not HEVC encoded");
    }
}

TEST(AV1Conversion, GridTilesThumbnailsAndMetadata)
{
    ScratchDirectory scratch;
    for (const PixelFormat format : {PixelFormat::YUV420P, PixelFormat::YUV444P10LE})
    {
        SCOPED_TRACE(int(format));
        // A 2x2 grid of 32x32 tiles cut to 60x50 is the top left of one image of the whole pattern.
        AV1ImageOptions grid;
        grid.format = format;
        grid.encode.lossless = true;
        // Four tiles of 32x32 cover 64x64; the size of 60x50 then cuts 4 columns from the right
        // and 14 rows from the bottom, so tiles at those edges show in part.
        grid.columns = grid.rows = 2;
        grid.width = 60;
        grid.height = 50;
        // Copied first, so that everything but grid and size stays equal. Zero columns and rows
        // mean one coded image, here of the uncut 64x64 canvas.
        AV1ImageOptions whole = grid;
        whole.columns = whole.rows = 0;
        whole.width = whole.height = 64;
        const DecodedPNG tiled = DecodePNGAsStored(Convert(scratch, MakeAV1ImageFile(grid).writer, Converter::OutputFormat::PNG, "grid"));
        const DecodedPNG single = DecodePNGAsStored(Convert(scratch, MakeAV1ImageFile(whole).writer, Converter::OutputFormat::PNG, "whole"));
        ASSERT_EQ(tiled.width, 60u);
        ASSERT_EQ(tiled.height, 50u);
        // Elements per pixel, derived so that one loop fits both formats: 8-bit RGB has 64 * 64 *
        // 3 = 12288 elements, and 12288 / 4096 = 3.
        const std::size_t pixel = single.pixels.size() / (64 * 64);
        // The rows have different lengths, so each is compared by itself. At 3 elements per pixel,
        // row 1 starts at 180 in the grid's output and at 192 in the whole image, whose last 4
        // pixels per row are left out.
        for (unsigned y = 0; y < 50; ++y)
            ASSERT_TRUE(std::equal(tiled.pixels.begin() + std::ptrdiff_t(y * 60 * pixel), tiled.pixels.begin() + std::ptrdiff_t((y + 1) * 60 * pixel),
                                   single.pixels.begin() + std::ptrdiff_t(y * 64 * pixel)))
                << "row " << y;
    }

    // The thumbnail is its own AV1 image; the EXIF block goes with the photo.
    AV1ImageOptions photo;
    photo.thumbnail = true;
    photo.exif = true;
    const AV1ImageFile file = MakeAV1ImageFile(photo);
    const DecodedJPEG thumbnail = DecodeJPEG(Convert(scratch, file.writer, Converter::OutputFormat::JPEG, "thumb", true));
    EXPECT_EQ(thumbnail.width, photo.thumbnailWidth);
    EXPECT_EQ(thumbnail.height, photo.thumbnailHeight);
    const Bytes jpeg = Convert(scratch, file.writer, Converter::OutputFormat::JPEG, "photo", false, true);
    EXPECT_FALSE(ExtractEXIFBlock(ListJPEGSegments(jpeg)).empty());
}

TEST(AV1Conversion, DamagedItemsFailClearly)
{
    const EncodedAV1 picture = EncodeAV1TestPattern(64, 48);
    Bytes frames;  // the item's OBUs but its sequence header
    for (const AV1OBU& obu : picture.obus)
        if (obu.type != 1)
            frames.insert(frames.end(), obu.bytes.begin(), obu.bytes.end());
    const auto single = [] { return MakeAV1ImageFile(); };
    struct Case
    {
        const char* name;
        // Edits a freshly built file by position: item 1 is the image, properties[0] its av1C,
        // properties[1] its ispe, and associations[0] lists the av1C first. These cases break if
        // MakeAV1ImageFile adds them in another order.
        std::function<void(AV1ImageFile&)> change;
        // Not compared when the file converts, so it is a filler in the cases with an empty
        // message.
        ErrorCode code;
        // The message, or its beginning where it ends in '*'; empty: it converts; "~": the
        // decoder may make a picture of the damage, or fail with the code.
        std::string error;
    };
    // The edits to data[0] act on the first OBU's header byte, where the top bit is the forbidden
    // one and bit 1 says that a size follows: 0x0A, a sequence header with its size, becomes 0x8A
    // under | 0x80 and 0x08 under & 0xFD. Operating point 3 fails because the stream has one
    // point, numbered 0. The layer value 0xFFFF stands for all layers and converts, while layer 0
    // alone is refused.
    const Case cases[] = {
        {"no sequence header anywhere", [&](AV1ImageFile& f) {
             // The header may stand in the av1C or in the item, so both are emptied; the next case
             // leaves the item's, which is enough to convert.
             f.writer.properties[0] = AV1CBox(f.picture, false);
             f.writer.Item(1).data = frames;
         }, ErrorCode::CorruptData, "AV1 image 1 has no sequence header"},
        {"the sequence header in the item only", [&](AV1ImageFile& f) { f.writer.properties[0] = AV1CBox(f.picture, false); }, ErrorCode::CorruptData, ""},
        {"an operating point the stream lacks", [](AV1ImageFile& f) { f.writer.Associate(1, f.writer.AddProperty(A1OPBox(3)), true); },
         ErrorCode::CorruptData, "AV1 image 1 selects operating point 3 of 1"},
        {"operating point 0 named", [](AV1ImageFile& f) { f.writer.Associate(1, f.writer.AddProperty(A1OPBox(0)), true); }, ErrorCode::CorruptData, ""},
        {"one selected layer", [](AV1ImageFile& f) { f.writer.Associate(1, f.writer.AddProperty(LSELBox(0)), true); },
         ErrorCode::Unsupported, "AV1 image of one selected layer: not supported"},
        {"every layer selected", [](AV1ImageFile& f) { f.writer.Associate(1, f.writer.AddProperty(LSELBox(0xFFFF)), true); }, ErrorCode::CorruptData, ""},
        {"OBUs cut short", [](AV1ImageFile& f) { f.writer.Item(1).data.resize(f.writer.Item(1).data.size() - 7); },
         ErrorCode::CorruptData, "AV1 image 1: OBU of *"},
        {"an OBU without its size", [](AV1ImageFile& f) { f.writer.Item(1).data[0] &= 0xFD; }, ErrorCode::CorruptData, "AV1 image 1: OBU without its size"},
        {"an OBU's forbidden bit", [](AV1ImageFile& f) { f.writer.Item(1).data[0] |= 0x80; }, ErrorCode::CorruptData, "AV1 image 1: OBU with its forbidden bit set"},
        {"frame data of noise", [](AV1ImageFile& f) {
             Bytes& data = f.writer.Item(1).data;
             // A fixed sequence, cut to 8 bits (i = 100 gives 3700, stored as 116), so that each
             // run meets the same damage.
             for (std::size_t i = data.size() / 2; i < data.size(); ++i)
                 data[i] = static_cast<std::uint8_t>(i * 37);
         }, ErrorCode::CorruptData, "~"},
        {"a frame header of noise", [&](AV1ImageFile& f) {
             Bytes& data = f.writer.Item(1).data;
             // Sets at most nine bytes, counted from the length of the separately encoded
             // picture's sequence header; the check against data.size() keeps short items in
             // bounds.
             for (std::size_t i = picture.sequenceHeader.size() + 3; i < data.size() && i < picture.sequenceHeader.size() + 12; ++i)
                 data[i] = 0xFF;
         }, ErrorCode::CorruptData, "~"},
        {"no item data", [](AV1ImageFile& f) { f.writer.Item(1).data.clear(); }, ErrorCode::CorruptData, "AV1 image 1 has no data"},
        {"ispe larger than the frames", [](AV1ImageFile& f) { f.writer.properties[1] = ISPEBox(128, 96); },
         ErrorCode::CorruptData, "AV1 image 1 codes frames of at most 64x48, smaller than its size of 128x96"},
        {"ispe smaller than the frame: its part shows", [](AV1ImageFile& f) { f.writer.properties[1] = ISPEBox(32, 24); }, ErrorCode::CorruptData, ""},
        {"no av1C", [](AV1ImageFile& f) { f.writer.associations[0].properties.erase(f.writer.associations[0].properties.begin()); },
         ErrorCode::CorruptData, "AV1 image without its configuration (av1C)"},
        {"an av1C cut short", [](AV1ImageFile& f) { f.writer.properties[0] = MakeBox("av1C", Bytes{0x81, 0}); },
         ErrorCode::CorruptData, "AV1 image without its configuration (av1C)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        AV1ImageFile file = single();
        c.change(file);
        const Outcome outcome = ConvertOutcome(scratch, file.writer);
        // Must come first, as c.error.back() below needs a string that is not empty. A "~" case
        // that converted counts as a success here, whatever its picture looks like.
        if (c.error.empty() || (c.error == "~" && outcome.error.empty()))
        {
            EXPECT_EQ(outcome.error, "");
            continue;
        }
        if (c.error == "~")
        {
            EXPECT_EQ(outcome.code, c.code) << outcome.error;
            continue;
        }
        // The star is cut off before comparing: "AV1 image 1: OBU of *" checks the first 20
        // characters and leaves the rest of the message free.
        if (c.error.back() == '*')
            EXPECT_EQ(outcome.error.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1)) << outcome.error;
        else
            EXPECT_EQ(outcome.error, c.error);
        EXPECT_FALSE(outcome.error.empty());
        EXPECT_EQ(outcome.code, c.code) << outcome.error;
    }
}

TEST(AV1Conversion, GridsOfOneCodecAndOperatingPoint)
{
    ScratchDirectory scratch;
    AV1ImageOptions options;
    // Two tiles side by side in 64x32 are 32x32 each. The replacement tiles below have that size
    // too, so they are not refused for their dimensions.
    options.columns = 2;
    options.rows = 1;
    options.width = 64;
    options.height = 32;
    struct Case
    {
        const char* name;
        std::function<void(AV1ImageFile&)> change;
        std::string error;
    };
    // references[0] is the grid's tile list; its second entry is pointed at a new item, while the
    // old tile stays in the file unused. The operating point case names point 0 on one tile alone
    // and converts, since 0 is also the default.
    const Case cases[] = {
        {"an HEVC tile among AV1 ones", [](AV1ImageFile& f) {
             const EncodedPicture hevc = EncodeTestPattern(32, 32);
             const std::uint32_t id = f.writer.AddHEVCItem(hevc);
             f.writer.references[0].toItemIDs[1] = id;
         }, "Tiles of different codecs: not supported"},
        {"tiles of different operating points", [](AV1ImageFile& f) { f.writer.Associate(f.tileIDs[1], f.writer.AddProperty(A1OPBox(0)), true); }, ""},
        {"a tile of another sample format", [](AV1ImageFile& f) {
             const EncodedAV1 deep = EncodeAV1TestPattern(32, 32, PixelFormat::YUV420P10LE);
             const std::uint32_t id = AddAV1Item(f.writer, deep);
             f.writer.references[0].toItemIDs[1] = id;
         }, "Tiles of different sample formats: not supported"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AV1ImageFile file = MakeAV1ImageFile(options);
        c.change(file);
        EXPECT_EQ(ConvertOutcome(scratch, file.writer).error, c.error);
    }
}
