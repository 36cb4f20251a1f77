// Converter::Decode: the pixels in memory are those that a wide conversion to PNG writes,
// in every layout it makes; DescribeDecoding foretells them; the failures are a conversion's.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/File.hpp"
#include "support/HDRFixtures.hpp"
#include "support/HEICWriter.hpp"
#include "support/ImageDecoding.hpp"
#include "support/WideFixtures.hpp"
#include "Fixtures.hpp"

using HEIC::Converter;
using HEIC::DecodedImage;
using HEIC::DecodeOptions;
using namespace TessalumeTest;

namespace
{
    // Options for the File; the Converter has a wide mode of its own, set by SetWideMode, and the
    // tests that compare Decode with a conversion set both.
    HEIC::FileOptions Wide()
    {
        HEIC::FileOptions options;
        options.wideMode = true;
        return options;
    }

    // The PNG's samples in Decode's order: 16-bit ones from big-endian to the machine's.
    std::vector<std::uint8_t> MachineSamples(const DecodedPNG& png)
    {
        // 8-bit samples are returned as this plain copy, having no byte order.
        std::vector<std::uint8_t> samples = png.pixels;
        if (png.bitDepth == 16)
            for (std::size_t index = 0; index + 1 < samples.size(); index += 2)
            {
                // The high byte comes first in the PNG: 0x12, 0x34 make 0x1234, which memcpy
                // stores as 0x34, 0x12 on a little-endian machine and unchanged on a big-endian
                // one.
                const std::uint16_t value = std::uint16_t(samples[index] << 8 | samples[index + 1]);
                std::memcpy(&samples[index], &value, 2);
            }
        return samples;
    }

    // The bits are those of a sample in memory and not of the coded one: the 12-bit image is
    // expected as 16.
    struct Case
    {
        const char* name;
        std::function<HEICWriter()> make;
        unsigned channels;
        unsigned bits;
    };

    // The stored 64x48 is cut to 40x30 and turned a quarter to 30x40; the mirroring leaves that
    // size.
    HEICWriter Transformed()
    {
        ImageFileOptions options;
        options.transforms = {CLAPBox(40, 1, 30, 1), IROTBox(1), IMIRBox(1)};
        return MakeImageFile(options).writer;
    }

    HEICWriter DeepAlpha()
    {
        ImageFileOptions options;
        options.format = PixelFormat::YUV444P12LE;
        options.alpha = true;
        return MakeImageFile(options).writer;
    }
}

TEST(DecodeTest, PixelsAreThoseOfAWidePNGConversion)
{
    const Case cases[] = {
        {"single image turned", [] { ImageFixture f = SingleImage(64, 48); f.Rotate(1); return f.writer; }, 3, 8},
        {"grid", [] { return GridImage(100, 70, 32, 32).writer; }, 3, 8},
        {"crop, turn and mirror", Transformed, 3, 8},
        {"12-bit 4:4:4 with alpha", DeepAlpha, 4, 16},
        {"overlay", [] { return MakeOverlayFile().writer; }, 3, 8},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        // One build feeds both the File and the conversion, so the two sides read the same bytes.
        const Bytes bytes = entry.make().Build();
        const HEIC::File file(bytes, Wide());
        Converter converter;
        converter.SetWideMode(true);
        converter.SetDecodingThreads(3);
        std::vector<std::uint8_t> png;
        converter.Convert(bytes, png, Converter::OutputFormat::PNG, 90, false);
        // MachineSamples needs the samples at the PNG's own depth, with 16-bit ones still high
        // byte first.
        const DecodedPNG expected = DecodePNGAsStored(png);

        // Described before Decode runs on this File, so the answer cannot be owed to a finished
        // Decode.
        const DecodedImage described = converter.DescribeDecoding(file, file.GetPrimaryItemID());
        const DecodedImage decoded = converter.Decode(file, file.GetPrimaryItemID());
        EXPECT_EQ(decoded.size.width, expected.width);
        EXPECT_EQ(decoded.size.height, expected.height);
        EXPECT_EQ(decoded.channels, entry.channels);
        EXPECT_EQ(decoded.bitsPerSample, entry.bits);
        // Whole buffers are compared, so Decode must pack its rows and channels exactly as the
        // PNG's samples are packed.
        EXPECT_EQ(decoded.pixels, MachineSamples(expected));
        EXPECT_EQ(described.size, decoded.size);
        EXPECT_EQ(described.channels, decoded.channels);
        EXPECT_EQ(described.bitsPerSample, decoded.bitsPerSample);
        EXPECT_TRUE(described.pixels.empty());
    }
}

TEST(DecodeTest, ThePixelSettingsOfTheConverterApply)
{
    // A PQ photo tone-mapped, or its signal kept, as the PNG conversion makes it.
    const Bytes bytes = MakeHDRFile().image.writer.Build();
    const HEIC::File file(bytes, Wide());
    // The results are stored in this order, so in the last check made[0] is Documented and made[1]
    // is ToneMap.
    const HEIC::HDRMode modes[] = {HEIC::HDRMode::Documented, HEIC::HDRMode::ToneMap, HEIC::HDRMode::HDR};
    std::vector<std::vector<std::uint8_t>> made;
    for (const HEIC::HDRMode mode : modes)
    {
        SCOPED_TRACE(int(mode));
        // A new converter for each mode, so that no setting of the previous pass carries over.
        Converter converter;
        converter.SetWideMode(true);
        converter.SetHDRMode(mode);
        std::vector<std::uint8_t> png;
        converter.Convert(bytes, png, Converter::OutputFormat::PNG, 90, false);
        // Item 1 has to be the primary image, as the PNG it is compared with shows that one.
        const DecodedImage decoded = converter.Decode(file, 1);
        EXPECT_EQ(decoded.pixels, MachineSamples(DecodePNGAsStored(png)));
        EXPECT_EQ(converter.DescribeDecoding(file, 1).bitsPerSample, decoded.bitsPerSample);
        made.push_back(decoded.pixels);
    }
    // Equality with the PNG would also hold if Convert and Decode both ignored the mode; two modes
    // with different samples show that the setting reaches them.
    EXPECT_NE(made[0], made[1]);  // the tone mapping changed the samples
}

TEST(DecodeTest, OptionsNarrowWhatIsMade)
{
    const Bytes bytes = DeepAlpha().Build();
    const HEIC::File file(bytes, Wide());
    // Wide mode is set here on the File alone, and Decode is still expected to give 16-bit
    // samples.
    const Converter converter;
    struct Narrowing
    {
        const char* name;
        DecodeOptions options;
        unsigned channels;
        unsigned bits;
    };
    // The options are set by position: a false in the first place drops the alpha channel, 4 to 3,
    // one in the second brings the samples from 16 bits to 8, and the third stays true throughout.
    const Narrowing narrowings[] = {
        {"no alpha", {false, true, true}, 3, 16},
        {"8 bits", {true, false, true}, 4, 8},
        {"both", {false, false, true}, 3, 8},
    };
    for (const Narrowing& narrowing : narrowings)
    {
        SCOPED_TRACE(narrowing.name);
        const DecodedImage decoded = converter.Decode(file, 1, narrowing.options);
        EXPECT_EQ(decoded.channels, narrowing.channels);
        EXPECT_EQ(decoded.bitsPerSample, narrowing.bits);
        // The buffer has no padding: 64x48 pixels without alpha take 64 * 48 * 3 * 16 / 8 = 18432
        // bytes, and half of that at 8 bits. Dividing last keeps the arithmetic exact.
        EXPECT_EQ(decoded.pixels.size(), decoded.size.width * decoded.size.height * narrowing.channels * narrowing.bits / 8);
    }

    // Without its transforms the image keeps its stored size.
    const HEIC::File transformed(Transformed().Build(), Wide());
    DecodeOptions stored;
    // The other options keep their defaults, so the change of size below comes from the transforms
    // alone.
    stored.applyTransforms = false;
    EXPECT_EQ(converter.Decode(transformed, 1, stored).size, (HEIC::ImageSize{64, 48}));
    EXPECT_EQ(converter.DescribeDecoding(transformed, 1, stored).size, (HEIC::ImageSize{64, 48}));
    EXPECT_EQ(converter.Decode(transformed, 1).size, (HEIC::ImageSize{30, 40}));
}

TEST(DecodeTest, FailsAsAConversionWould)
{
    const Bytes deep = DeepAlpha().Build();
    const Bytes av1 = MakeAV1File().writer.Build();
    HEIC::LimitSettings small;
    // Less than the image's 64 * 48 = 3072 pixels, so the limit is what makes an otherwise
    // decodable image fail.
    small.maxImageArea = 1000;
    HEIC::FileOptions strict;
    struct Failure
    {
        const char* name;
        // A reference, so the byte vectors above must outlive the table.
        const Bytes& bytes;
        HEIC::FileOptions options;
        unsigned item;
        HEIC::LimitSettings limits;
        HEIC::ErrorCode code;
    };
    const Failure failures[] = {
        {"no item 0", deep, Wide(), 0, {}, HEIC::ErrorCode::NoSuchItem},
        {"no item 99", deep, Wide(), 99, {}, HEIC::ErrorCode::NoSuchItem},
        {"AV1 without a picture", av1, Wide(), 1, {}, HEIC::ErrorCode::CorruptData},
        {"deep under the strict rules", deep, strict, 1, {}, HEIC::ErrorCode::Unsupported},
        {"beyond the area limit", deep, Wide(), 1, small, HEIC::ErrorCode::LimitExceeded},
    };
    for (const Failure& failure : failures)
    {
        SCOPED_TRACE(failure.name);
        // Built outside the try block: opening the file has to succeed in each case, and the
        // refusal has to come from Decode. An error thrown here would fail the test.
        const HEIC::File file(failure.bytes, failure.options);
        Converter converter;
        converter.SetLimits(failure.limits);
        try
        {
            converter.Decode(file, failure.item);
            ADD_FAILURE() << "decoded";
        }
        catch (const HEIC::Error& error)
        {
            EXPECT_EQ(error.Code(), failure.code) << error.what();
            // Of the rows above, the deep image under the strict rules is the one that gets past
            // this condition; its error must use the words that GetConversionRefusal gives for the
            // item.
            if (failure.item != 0 && failure.item != 99 && failure.code == HEIC::ErrorCode::Unsupported)
            {
                EXPECT_EQ(error.what(), file.GetConversionRefusal(failure.item));
            }
        }
    }
}
