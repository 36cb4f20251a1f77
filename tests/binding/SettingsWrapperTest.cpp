// Converter's opt-in settings and File's wider rules through the exports: each setting reaches
// the converter and reads back, a conversion follows it, and FileOptions opens what the
// strict rules refuse.
#include <cstdint>
#include <string>
#include <vector>

#include <Tessalume.hpp>

#include "BindingTestSupport.hpp"
#include "support/TIFFWebPDecoding.hpp"
#include "support/WideFixtures.hpp"

using namespace TessalinkTest;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Gives each test two fresh files in its own directory. deep.heic is a rotated 10-bit image
    // with alpha, which the strict rules refuse to convert; small.heic is a 64x64 image they
    // accept. Tests use the first to see wide mode at work and the second for limits and output
    // settings.
    class SettingsWrappers : public BindingTest
    {
    protected:
        void SetUp() override
        {
            // This override replaces the base set-up, so it has to be called explicitly.
            BindingTest::SetUp();
            TessalumeTest::ImageFileOptions options;
            // The 10-bit format is what the strict rules name in their refusal. The single quarter
            // turn swaps the sides, so an upright size of 48x64 shows that the rotation was
            // applied to a 64x48 picture.
            options.format = TessalumeTest::PixelFormat::YUV420P10LE;
            options.transforms = {TessalumeTest::IROTBox(1)};
            options.alpha = true;
            TessalumeTest::ImageFile image = TessalumeTest::MakeImageFile(options);
            deep = directory.File("deep.heic");
            image.writer.Write(deep);
            // The IDs outlive the local image, so tests can ask a File about the picture and about
            // its alpha item.
            deepID = image.imageID;
            deepAlphaID = image.alphaID;
            small = directory.File("small.heic");
            WriteSmallHEIC(small);
        }

        // Width, height, bit depth and colour type of a PNG file's IHDR.
        static std::vector<unsigned> PNGHeader(const std::string& path)
        {
            const Bytes png = TessalumeTest::ReadFile(path);
            // The last byte read is at offset 25, so 26 bytes are needed. A shorter file gives an
            // empty list, which fails the caller's comparison without reading past the end.
            if (png.size() < 26)
                return {};
            // PNG numbers are big-endian: bytes 00 00 01 00 give 256. The conversion to unsigned
            // comes before the shift because a byte of 128 or more shifted by 24 does not fit in
            // an int.
            auto at = [&](std::size_t offset) {
                return unsigned(png[offset]) << 24 | unsigned(png[offset + 1]) << 16 | unsigned(png[offset + 2]) << 8 | png[offset + 3];
            };
            // The 8-byte signature and the 8 bytes of chunk length and type come first, so width
            // starts at 16 and height at 20, followed by one byte each for bit depth and colour
            // type.
            return {at(16), at(20), png[24], png[25]};
        }

        TessalumeTest::TemporaryDirectory directory;
        std::string deep, small;
        unsigned int deepID = 0, deepAlphaID = 0;
    };
}

TEST_F(SettingsWrappers, EachSettingReachesTheConverterAndReadsBack)
{
    void* converter = CSharp_new_Converter();
    // The handle is the HEIC::Converter itself, so what goes in through an export can be checked
    // on the object directly, and the other way round.
    auto& direct = *static_cast<HEIC::Converter*>(converter);
    EXPECT_EQ(CSharp_Converter_GetDecodingThreads(converter), 1u);
    EXPECT_EQ(CSharp_Converter_GetThumbnailFallback(converter), 0u);
    EXPECT_EQ(CSharp_Converter_GetPNGCompressionLevel(converter), HEIC::Converter::DocumentedPNG);
    EXPECT_EQ(CSharp_Converter_GetMetadataMode(converter), 0);
    EXPECT_EQ(CSharp_Converter_GetWideMode(converter), 0u);

    // The numbers differ from one setting to the next and from the defaults, so a setter wired to
    // the wrong field is noticed.
    CSharp_Converter_SetDecodingThreads(converter, 6);
    CSharp_Converter_SetThumbnailFallback(converter, 256);
    CSharp_Converter_SetPNGCompressionLevel(converter, 3);
    CSharp_Converter_SetMetadataMode(converter, 1);
    CSharp_Converter_SetWideMode(converter, 7);  // any non-zero value is true
    EXPECT_EQ(direct.GetDecodingThreads(), 6u);
    EXPECT_EQ(direct.GetThumbnailFallback(), 256u);
    EXPECT_EQ(direct.GetPNGCompressionLevel(), 3);
    EXPECT_EQ(direct.GetMetadataMode(), HEIC::MetadataMode::Carry);
    EXPECT_TRUE(direct.GetWideMode());
    // The 7 passed in was reduced to a bool, so it reads back as 1.
    EXPECT_EQ(CSharp_Converter_GetWideMode(converter), 1u);

    // Now the other direction: set on the object, read through the exports. The library decides
    // what becomes of -5, so the expected level is taken from its own getter, not written here.
    direct.SetMetadataMode(HEIC::MetadataMode::Strip);
    direct.SetPNGCompressionLevel(-5);
    EXPECT_EQ(CSharp_Converter_GetMetadataMode(converter), 2);
    EXPECT_EQ(CSharp_Converter_GetPNGCompressionLevel(converter), direct.GetPNGCompressionLevel());
    CSharp_Converter_SetWideMode(converter, 0);
    EXPECT_FALSE(direct.GetWideMode());
    ExpectNoReport();
    CSharp_delete_Converter(converter);
}

TEST_F(SettingsWrappers, AnUnknownMetadataModeIsOutOfRangeAndChangesNothing)
{
    HEIC::Converter converter;
    // Carry is not the default, so a refused call that reset the mode would be caught as well as
    // one that stored the bad number.
    converter.SetMetadataMode(HEIC::MetadataMode::Carry);
    // The valid modes are 0 to 2, so -1 and 3 are the nearest numbers outside on either side.
    for (int mode : {-1, 3, 1000})
    {
        SCOPED_TRACE(mode);
        RegisterRecordingCallbacks();
        CSharp_Converter_SetMetadataMode(&converter, mode);
        ExpectOnlyOutOfRange("mode");
        EXPECT_EQ(converter.GetMetadataMode(), HEIC::MetadataMode::Carry);
    }
}

TEST_F(SettingsWrappers, HDRSettingsReadBackAndUnknownValuesAreOutOfRange)
{
    HEIC::Converter converter;
    EXPECT_EQ(CSharp_Converter_GetHDRMode(&converter), 0);
    EXPECT_EQ(CSharp_Converter_GetSDRPrimaries(&converter), 0);
    CSharp_Converter_SetHDRMode(&converter, 2);
    CSharp_Converter_SetSDRPrimaries(&converter, 1);
    EXPECT_EQ(converter.GetHDRMode(), HEIC::HDRMode::HDR);
    EXPECT_EQ(converter.GetSDRPrimaries(), HEIC::SDRPrimaries::DisplayP3);
    ExpectNoReport();
    for (int value : {-1, 3, 1000})
    {
        SCOPED_TRACE(value);
        RegisterRecordingCallbacks();
        CSharp_Converter_SetHDRMode(&converter, value);
        ExpectOnlyOutOfRange("mode");
        RegisterRecordingCallbacks();
        // There are three HDR modes but two kinds of primaries, so 3 is replaced by 2 to test the
        // first number past the end here too.
        CSharp_Converter_SetSDRPrimaries(&converter, value == 3 ? 2 : value);
        ExpectOnlyOutOfRange("primaries");
    }
    // The values set before the loop must have survived the refused calls.
    EXPECT_EQ(CSharp_Converter_GetHDRMode(&converter), 2);
    EXPECT_EQ(CSharp_Converter_GetSDRPrimaries(&converter), 1);
}

TEST_F(SettingsWrappers, WideModeConvertsWhatTheStrictRulesRefuse)
{
    void* converter = CSharp_new_Converter();
    HEIC::Path input(deep), output(directory.File("deep.png"));
    // The first number after the paths picks the output format: 0 is JPEG, 1 PNG, 2 TIFF and 3
    // WebP in these tests.
    CSharp_Converter_Convert__SWIG_0(converter, &input, &output, 1, 90, 0);
    // ASSERT rather than EXPECT, because the next line reads element 0 and must not run on an
    // empty list.
    ASSERT_EQ(Recorded().general.size(), 1u);
    EXPECT_EQ(Recorded().general[0].code, 0);
    // A refused conversion must not leave an output file behind.
    EXPECT_FALSE(TessalumeTest::FileExists(output.GetString()));

    RegisterRecordingCallbacks();
    // The same converter is used again after its failure, so this also shows that a refusal does
    // not spoil it for later calls.
    CSharp_Converter_SetWideMode(converter, 1);
    CSharp_Converter_Convert__SWIG_0(converter, &input, &output, 1, 90, 0);
    ExpectNoReport();
    // Upright (48 x 64), 16 bits a sample with alpha.
    EXPECT_EQ(PNGHeader(output.GetString()), (std::vector<unsigned>{48, 64, 16, 6}));
    CSharp_delete_Converter(converter);
}

TEST_F(SettingsWrappers, ThumbnailFallbackAndCompressionLevelShapeTheOutput)
{
    void* converter = CSharp_new_Converter();
    HEIC::Path input(small), thumbnail(directory.File("thumbnail.png"));
    // The fallback asks for a thumbnail made from the picture, at most 16 pixels a side here:
    // 64x64 becomes 16x16. Colour type 2 in the check is RGB without alpha.
    CSharp_Converter_SetThumbnailFallback(converter, 16);
    CSharp_Converter_ExtractThumbnail__SWIG_0(converter, &input, &thumbnail, 1, 90);
    ExpectNoReport();
    EXPECT_EQ(PNGHeader(thumbnail.GetString()), (std::vector<unsigned>{16, 16, 8, 2}));

    HEIC::Path documented(directory.File("documented.png")), stored(directory.File("stored.png"));
    // Converted before the level is changed, so this file has the default compression to compare
    // against.
    CSharp_Converter_Convert__SWIG_0(converter, &input, &documented, 1, 90, 0);
    CSharp_Converter_SetPNGCompressionLevel(converter, 0);
    CSharp_Converter_Convert__SWIG_0(converter, &input, &stored, 1, 90, 0);
    ExpectNoReport();
    // Level 0 stores every row: more bytes than the samples themselves.
    EXPECT_GT(TessalumeTest::ReadFile(stored.GetString()).size(), 64u * 64u * 3u);
    // The same picture at two levels must give different bytes, which shows that the new level was
    // really used.
    EXPECT_NE(TessalumeTest::ReadFile(stored.GetString()), TessalumeTest::ReadFile(documented.GetString()));
    CSharp_delete_Converter(converter);
}

TEST_F(SettingsWrappers, FileOptionsOpenUnderTheWideRules)
{
    void* options = CSharp_new_FileOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(CSharp_FileOptions_wideMode_get(options), 0u);
    // As with the converter's flag, 2 is stored as true and reads back as 1.
    CSharp_FileOptions_wideMode_set(options, 2);
    EXPECT_EQ(CSharp_FileOptions_wideMode_get(options), 1u);
    EXPECT_TRUE(static_cast<HEIC::FileOptions*>(options)->wideMode);

    HEIC::Path path(deep);
    // The strict File still opens. The refusal is an answer to a question about one picture,
    // returned as text and not sent as an error report.
    void* strict = CSharp_new_File(&path);
    ASSERT_NE(strict, nullptr);
    EXPECT_EQ(StringOf(CSharp_File_GetConversionRefusal(strict, deepID)), "10-bit pictures need the wider mode");

    void* wide = CSharp_new_File_WithOptions(&path, options);
    ASSERT_NE(wide, nullptr);
    // Deleted before the File is queried, so a File that merely pointed at the options would be
    // left with a dangling pointer.
    CSharp_delete_FileOptions(options);  // the File keeps its own copy
    EXPECT_TRUE(static_cast<HEIC::File*>(wide)->GetOptions().wideMode);
    // An empty refusal still reaches the string callback.
    RegisterRecordingCallbacks();
    // An empty text means that nothing stands in the way of converting the picture.
    EXPECT_EQ(StringOf(CSharp_File_GetConversionRefusal(wide, deepID)), "");
    EXPECT_EQ(Recorded().strings.size(), 1u);

    // The size comes back as a new object that the caller deletes. It is already turned: 48 wide
    // and 64 high.
    auto* upright = static_cast<HEIC::ImageSize*>(CSharp_File_GetItemUprightSize(wide, deepID));
    ASSERT_NE(upright, nullptr);
    EXPECT_EQ(*upright, (HEIC::ImageSize{48, 64}));
    CSharp_delete_ImageSize(upright);
    EXPECT_EQ(CSharp_File_GetItemAlphaID(wide, deepID), deepAlphaID);
    // The alpha item has no alpha of its own, and 0 stands for none without a report.
    EXPECT_EQ(CSharp_File_GetItemAlphaID(wide, deepAlphaID), 0u);
    ExpectNoReport();
    CSharp_delete_File(strict);
    CSharp_delete_File(wide);
}

TEST_F(SettingsWrappers, FileOptionsAndLimitsLikeImageSizeIgnoreANullObject)
{
    CSharp_FileOptions_wideMode_set(nullptr, 1);
    // Both arguments are null and still nothing is reported: a null object is looked at first and
    // ends the call. On a real object a null value is reported, as the limits test below shows.
    CSharp_FileOptions_limits_set(nullptr, nullptr);
    CSharp_delete_FileOptions(nullptr);
    CSharp_delete_LimitSettings(nullptr);
    ExpectNoReport();
}

TEST_F(SettingsWrappers, AFailureToOpenUnderEitherRulesIsReported)
{
    const std::string text = directory.File("text.heic");
    TessalumeTest::WriteFile(text, Bytes{'n', 'o', 't', ' ', 'h', 'e', 'i', 'c'});
    HEIC::Path path(text);
    HEIC::FileOptions options;
    // Wide mode widens what may be converted but does not make a text file open. The failed
    // constructor gives a null handle and a general report with code 0.
    options.wideMode = true;
    EXPECT_EQ(CSharp_new_File_WithOptions(&path, &options), nullptr);
    ASSERT_EQ(Recorded().general.size(), 1u);
    EXPECT_EQ(Recorded().general[0].code, 0);
    EXPECT_TRUE(Recorded().arguments.empty());
}

TEST_F(SettingsWrappers, LimitSettingsStartAtTheLibrarysLimitsAndBoundTheFile)
{
    void* limits = CSharp_new_LimitSettings();
    ASSERT_NE(limits, nullptr);
    // Compared with the library's constants rather than with numbers, so a changed limit does not
    // need a change here.
    EXPECT_EQ(CSharp_LimitSettings_maxImageArea_get(limits), HEIC::Limits::MaxImageArea);
    EXPECT_EQ(CSharp_LimitSettings_maxItemDataSize_get(limits), HEIC::Limits::MaxItemDataSize);
    EXPECT_EQ(CSharp_LimitSettings_tileStreamAllowance_get(limits), HEIC::Limits::TileStreamAllowance);
    EXPECT_EQ(CSharp_LimitSettings_tileStreamExpansion_get(limits), HEIC::Limits::TileStreamExpansion);
    EXPECT_EQ(CSharp_LimitSettings_maxICCProfileSize_get(limits), HEIC::Limits::MaxICCProfileSize);
    EXPECT_EQ(CSharp_LimitSettings_maxOverlayLayers_get(limits), HEIC::Limits::MaxOverlayLayers);
    EXPECT_EQ(CSharp_LimitSettings_maxEXIFSize_get(limits), HEIC::Limits::MaxEXIFSize);
    EXPECT_EQ(CSharp_LimitSettings_maxConversionMemory_get(limits), HEIC::Limits::MaxConversionMemory);
    EXPECT_EQ(CSharp_LimitSettings_overlayLayerAreaAllowance_get(limits), HEIC::Limits::OverlayLayerAreaAllowance);
    EXPECT_EQ(CSharp_LimitSettings_overlayLayerAreaFactor_get(limits), HEIC::Limits::OverlayLayerAreaFactor);

    // Each field is its own: setting one leaves the others.
    using Setter = void (*)(void*, unsigned long long);
    // The order must match the checks below, since the values are handed out by position.
    const Setter setters[] = {CSharp_LimitSettings_maxImageArea_set, CSharp_LimitSettings_maxItemDataSize_set,
                              CSharp_LimitSettings_tileStreamAllowance_set, CSharp_LimitSettings_tileStreamExpansion_set,
                              CSharp_LimitSettings_maxICCProfileSize_set, CSharp_LimitSettings_maxOverlayLayers_set,
                              CSharp_LimitSettings_maxEXIFSize_set, CSharp_LimitSettings_maxConversionMemory_set,
                              CSharp_LimitSettings_overlayLayerAreaAllowance_set, CSharp_LimitSettings_overlayLayerAreaFactor_set};
    // The setters receive 11 to 20 in turn. A setter that wrote to a neighbour's field would leave
    // a wrong number there: the seventh, maxEXIFSize, must hold 17.
    unsigned long long value = 11;
    for (Setter set : setters)
        set(limits, value++);
    const auto& direct = *static_cast<HEIC::LimitSettings*>(limits);
    EXPECT_EQ(direct.maxImageArea, 11u);
    EXPECT_EQ(direct.maxItemDataSize, 12u);
    EXPECT_EQ(direct.tileStreamAllowance, 13u);
    EXPECT_EQ(direct.tileStreamExpansion, 14u);
    EXPECT_EQ(direct.maxICCProfileSize, 15u);
    EXPECT_EQ(direct.maxOverlayLayers, 16u);
    EXPECT_EQ(direct.maxEXIFSize, 17u);
    EXPECT_EQ(direct.maxConversionMemory, 18u);
    EXPECT_EQ(direct.overlayLayerAreaAllowance, 19u);
    EXPECT_EQ(direct.overlayLayerAreaFactor, 20u);
    for (Setter set : setters)
        set(nullptr, 1);  // ignored, as ImageSize's setters do
    ExpectNoReport();

    CSharp_delete_LimitSettings(limits);

    // The options' limits are their own, borrowed; setting copies a LimitSettings in.
    void* options = CSharp_new_FileOptions();
    // This pointer leads into the options object. It must not be deleted on its own and is valid
    // until the options are deleted at the end of the test.
    auto* own = static_cast<HEIC::LimitSettings*>(CSharp_FileOptions_limits_get(options));
    EXPECT_EQ(own, &static_cast<HEIC::FileOptions*>(options)->limits);
    void* oneLayer = CSharp_new_LimitSettings();
    CSharp_LimitSettings_maxOverlayLayers_set(oneLayer, 1);
    // The whole set of limits is copied, so the source can be deleted at once. Its other fields
    // still have the library's values, as the area check shows.
    CSharp_FileOptions_limits_set(options, oneLayer);
    CSharp_delete_LimitSettings(oneLayer);
    EXPECT_EQ(CSharp_LimitSettings_maxOverlayLayers_get(own), 1u);
    EXPECT_EQ(CSharp_LimitSettings_maxImageArea_get(own), HEIC::Limits::MaxImageArea);
    // A null value is reported and the bound of one layer stays in place.
    CSharp_FileOptions_limits_set(options, nullptr);
    ExpectOnlyNullArgument("Attempt to dereference null HEIC::LimitSettings");
    EXPECT_EQ(CSharp_LimitSettings_maxOverlayLayers_get(own), 1u);

    // An overlay of two layers under a bound of one layer is refused; under the library's limits it is not.
    const std::string overlay = directory.File("overlay.heic");
    TessalumeTest::ImageFile made = TessalumeTest::MakeOverlayFile();
    made.writer.Write(overlay);
    HEIC::Path path(overlay);
    CSharp_FileOptions_wideMode_set(options, 1);
    RegisterRecordingCallbacks();
    // The File opens even though the overlay breaks the limit; the bound shows up when its
    // conversion is asked about.
    void* bounded = CSharp_new_File_WithOptions(&path, options);
    ASSERT_NE(bounded, nullptr);
    EXPECT_EQ(StringOf(CSharp_File_GetConversionRefusal(bounded, made.imageID)), "Overlay of 2 layers exceeds the limit of 1");
    // Writing through the borrowed pointer changes the options for the next File.
    CSharp_LimitSettings_maxOverlayLayers_set(own, HEIC::Limits::MaxOverlayLayers);
    void* open = CSharp_new_File_WithOptions(&path, options);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(StringOf(CSharp_File_GetConversionRefusal(open, made.imageID)), "");
    // The refusal texts are kept apart from error reports, so this list stays empty although one
    // File refused.
    EXPECT_TRUE(Recorded().general.empty());
    CSharp_delete_File(bounded);
    CSharp_delete_File(open);
    CSharp_delete_FileOptions(options);
}

TEST_F(SettingsWrappers, ConverterLimitsBoundItsConversions)
{
    void* converter = CSharp_new_Converter();
    // The caller receives a separate object and must delete it, unlike the borrowed limits of
    // FileOptions.
    void* limits = CSharp_Converter_GetLimits(converter);
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(CSharp_LimitSettings_maxImageArea_get(limits), HEIC::Limits::MaxImageArea);
    EXPECT_EQ(CSharp_LimitSettings_maxConversionMemory_get(limits), HEIC::Limits::MaxConversionMemory);
    EXPECT_EQ(CSharp_LimitSettings_overlayLayerAreaAllowance_get(limits), HEIC::Limits::OverlayLayerAreaAllowance);
    EXPECT_EQ(CSharp_LimitSettings_overlayLayerAreaFactor_get(limits), HEIC::Limits::OverlayLayerAreaFactor);

    // A lowered area: the library's refusal, reported, nothing written.
    CSharp_LimitSettings_maxImageArea_set(limits, 100);
    CSharp_Converter_SetLimits(converter, limits);
    // Setting 7 after SetLimits tells a copy from a shared object: the converter must still answer
    // 100.
    CSharp_LimitSettings_maxImageArea_set(limits, 7);  // the converter keeps its own copy
    void* kept = CSharp_Converter_GetLimits(converter);
    EXPECT_EQ(CSharp_LimitSettings_maxImageArea_get(kept), 100u);
    CSharp_delete_LimitSettings(kept);
    HEIC::Path input(small), output(directory.File("small.jpg"));
    CSharp_Converter_Convert__SWIG_0(converter, &input, &output, 0, 90, 0);
    // The picture has 64 x 64 = 4096 pixels, well above 100, so the conversion fails before an
    // output file appears.
    ASSERT_EQ(Recorded().general.size(), 1u);
    EXPECT_EQ(Recorded().general[0].code, 0);
    EXPECT_EQ(Recorded().general[0].message, "Image size 64x64 exceeds the limit of 100 pixels");
    EXPECT_FALSE(TessalumeTest::FileExists(output.GetString()));

    // The estimate, and a memory bound just below it.
    RegisterRecordingCallbacks();
    CSharp_delete_LimitSettings(limits);
    // Fresh limits replace the lowered area, which would otherwise still refuse the picture and
    // hide the memory bound tested next.
    limits = CSharp_new_LimitSettings();
    CSharp_Converter_SetLimits(converter, limits);
    const unsigned long long estimate = CSharp_Converter_EstimateMemory(converter, &input, 0, 0);
    EXPECT_EQ(estimate, static_cast<HEIC::Converter*>(converter)->EstimateMemory(input, HEIC::Converter::OutputFormat::JPEG));
    // 64 x 64 pixels with 3 bytes each make 12288 bytes, a floor that a plausible estimate cannot
    // be below.
    EXPECT_GE(estimate, 64u * 64u * 3u);
    ExpectNoReport();
    // One byte below the estimate is the highest bound that must still refuse. The message then
    // shows that the conversion uses the same estimate as the query.
    CSharp_LimitSettings_maxConversionMemory_set(limits, estimate - 1);
    CSharp_Converter_SetLimits(converter, limits);
    CSharp_Converter_Convert__SWIG_0(converter, &input, &output, 0, 90, 0);
    ASSERT_EQ(Recorded().general.size(), 1u);
    EXPECT_EQ(Recorded().general[0].message, "Estimated memory of " + std::to_string(estimate) + " bytes exceeds the limit of " +
                                                 std::to_string(estimate - 1) + " bytes");
    EXPECT_FALSE(TessalumeTest::FileExists(output.GetString()));

    // A file that cannot be opened: the estimate's failure is reported, 0 returned.
    RegisterRecordingCallbacks();
    HEIC::Path missing(directory.File("missing.heic"));
    // The 0 alone could be taken for an estimate, so the report has to come with it.
    EXPECT_EQ(CSharp_Converter_EstimateMemory(converter, &missing, 1, 1), 0u);
    EXPECT_EQ(Recorded().general.size(), 1u);
    CSharp_delete_LimitSettings(limits);
    CSharp_delete_Converter(converter);
}

TEST_F(SettingsWrappers, OutputSettingsReadBackAndUnknownValuesAreOutOfRange)
{
    HEIC::Converter converter;
    EXPECT_EQ(CSharp_Converter_GetMaxSide(&converter), 0u);
    EXPECT_EQ(CSharp_Converter_GetThumbnailSize(&converter), 0u);
    EXPECT_EQ(CSharp_Converter_GetTIFFCompression(&converter), 0);
    EXPECT_EQ(CSharp_Converter_GetTIFFCompressionLevel(&converter), -1);
    EXPECT_EQ(CSharp_Converter_GetWebPLossless(&converter), 0u);
    CSharp_Converter_SetMaxSide(&converter, 2048);
    CSharp_Converter_SetThumbnailSize(&converter, 320);
    // Passing 12 also shows that the read-back value comes from the library, as 9, and is not an
    // echo of the argument.
    CSharp_Converter_SetTIFFCompression(&converter, 1, 12);  // the library counts 12 as 9
    CSharp_Converter_SetWebPLossless(&converter, 5);
    EXPECT_EQ(converter.GetMaxSide(), 2048u);
    EXPECT_EQ(converter.GetThumbnailSize(), 320u);
    EXPECT_EQ(converter.GetTIFFCompression(), HEIC::TIFFCompression::LZW);
    EXPECT_EQ(CSharp_Converter_GetTIFFCompressionLevel(&converter), 9);
    EXPECT_EQ(CSharp_Converter_GetWebPLossless(&converter), 1u);

    void* conversion = CSharp_new_SRGBConversion();
    ASSERT_NE(conversion, nullptr);
    EXPECT_EQ(CSharp_SRGBConversion_enabled_get(conversion), 0u);
    EXPECT_EQ(CSharp_SRGBConversion_intent_get(conversion), 0);
    EXPECT_EQ(CSharp_SRGBConversion_writeProfile_get(conversion), 1u);
    // The three fields start as 0, 0 and 1 and are each changed, so a field that was not carried
    // over would show its default.
    CSharp_SRGBConversion_enabled_set(conversion, 1);
    CSharp_SRGBConversion_intent_set(conversion, 1);
    CSharp_SRGBConversion_writeProfile_set(conversion, 0);
    CSharp_Converter_SetSRGBConversion(&converter, conversion);
    CSharp_delete_SRGBConversion(conversion);  // the converter keeps its own copy
    const HEIC::SRGBConversion set = converter.GetSRGBConversion();
    EXPECT_TRUE(set.enabled);
    EXPECT_EQ(set.intent, HEIC::RenderingIntent::RelativeColorimetric);
    EXPECT_FALSE(set.writeProfile);
    // Another separate object, which the test changes on its own and deletes below.
    auto* readBack = static_cast<HEIC::SRGBConversion*>(CSharp_Converter_GetSRGBConversion(&converter));
    ASSERT_NE(readBack, nullptr);
    EXPECT_TRUE(readBack->enabled && readBack->intent == HEIC::RenderingIntent::RelativeColorimetric && !readBack->writeProfile);
    ExpectNoReport();

    for (int value : {-1, 3, 1000})
    {
        SCOPED_TRACE(value);
        RegisterRecordingCallbacks();
        // Compression and level are set in one call. If the compression is unknown the level of 1
        // must not be stored either, so the pair stays LZW and 9.
        CSharp_Converter_SetTIFFCompression(&converter, value, 1);
        ExpectOnlyOutOfRange("compression");
        RegisterRecordingCallbacks();
        // Two intents are valid, so 3 is swapped for 2, the first number past them.
        CSharp_SRGBConversion_intent_set(readBack, value == 3 ? 2 : value);
        ExpectOnlyOutOfRange("intent");
    }
    EXPECT_EQ(converter.GetTIFFCompression(), HEIC::TIFFCompression::LZW);
    EXPECT_EQ(converter.GetTIFFCompressionLevel(), 9);
    EXPECT_EQ(readBack->intent, HEIC::RenderingIntent::RelativeColorimetric);
    CSharp_delete_SRGBConversion(readBack);

    RegisterRecordingCallbacks();
    CSharp_Converter_SetSRGBConversion(&converter, nullptr);
    ExpectOnlyNullArgument("HEIC::SRGBConversion const & type is null");
    // The conversion set earlier stays in force after the refused null.
    EXPECT_TRUE(converter.GetSRGBConversion().enabled);

    // As LimitSettings' fields, a null object is ignored.
    RegisterRecordingCallbacks();
    CSharp_SRGBConversion_enabled_set(nullptr, 1);
    // 7 is no valid intent, yet nothing is reported: the null object is checked before the value.
    CSharp_SRGBConversion_intent_set(nullptr, 7);
    CSharp_SRGBConversion_writeProfile_set(nullptr, 1);
    CSharp_delete_SRGBConversion(nullptr);
    ExpectNoReport();
}

TEST_F(SettingsWrappers, OutputSettingsShapeTheTIFFWebPAndThumbnail)
{
    void* converter = CSharp_new_Converter();
    HEIC::Path input(small), tiff(directory.File("small.tif")), webp(directory.File("small.webp")),
        thumbnail(directory.File("thumbnail.png"));
    // The longer side is limited to 32, so the 64x64 picture comes out as 32x32 in both formats.
    CSharp_Converter_SetMaxSide(converter, 32);
    // Compression 2 means none in this interface, while the TIFF file itself marks that with 1,
    // the number checked after decoding.
    CSharp_Converter_SetTIFFCompression(converter, 2, -1);
    CSharp_Converter_SetWebPLossless(converter, 1);
    CSharp_Converter_Convert__SWIG_0(converter, &input, &tiff, 2, 90, 0);
    CSharp_Converter_Convert__SWIG_0(converter, &input, &webp, 3, 90, 0);
    // Set after the two conversions. The thumbnail comes out 24x24, from its own size setting and
    // not from the limit of 32.
    CSharp_Converter_SetThumbnailSize(converter, 24);
    CSharp_Converter_ExtractThumbnail__SWIG_0(converter, &input, &thumbnail, 1, 90);
    ExpectNoReport();

    const TessalumeTest::DecodedTIFF decodedTIFF = TessalumeTest::DecodeTIFF(TessalumeTest::ReadFile(tiff.GetString()));
    EXPECT_EQ(decodedTIFF.width, 32u);
    EXPECT_EQ(decodedTIFF.height, 32u);
    EXPECT_EQ(decodedTIFF.compression, 1);  // COMPRESSION_NONE
    const TessalumeTest::DecodedWebP decodedWebP = TessalumeTest::DecodeWebP(TessalumeTest::ReadFile(webp.GetString()));
    EXPECT_EQ(decodedWebP.width, 32u);
    EXPECT_TRUE(decodedWebP.lossless);
    EXPECT_EQ(PNGHeader(thumbnail.GetString()), (std::vector<unsigned>{24, 24, 8, 2}));

    // A thumbnail larger than the image is the library's own failure, reported with its code.
    RegisterRecordingCallbacks();
    // The picture's sides are 64, so 1000 would need enlarging, and the library refuses that
    // instead of returning a smaller thumbnail.
    CSharp_Converter_SetThumbnailSize(converter, 1000);
    CSharp_Converter_ExtractThumbnail__SWIG_0(converter, &input, &thumbnail, 1, 90);
    ASSERT_EQ(Recorded().general.size(), 1u);
    // Searches for part of the message, so the test does not depend on the text around it.
    EXPECT_NE(Recorded().general[0].message.find("Thumbnail size 1000 exceeds the image's size"), std::string::npos);
    CSharp_delete_Converter(converter);
}
