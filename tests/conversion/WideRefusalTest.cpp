// What the wide mode refuses, it refuses by the File's judgement, with the words that name
// what cannot be converted and the code of the refusal, before any output exists; the strict
// rules keep their failures.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "ScratchDirectory.hpp"
#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "support/WideFixtures.hpp"

using namespace TessalumeTest;

namespace
{
    // The failure's message, and its code in `code` where asked.
    std::string ConvertError(const std::string& input, const std::string& output, bool wide, bool thumbnail = false,
                             std::optional<HEIC::ErrorCode>* code = nullptr)
    {
        HEIC::Converter converter;
        converter.SetWideMode(wide);
        try
        {
            if (thumbnail)
                converter.ExtractThumbnail(HEIC::Path(input), HEIC::Path(output), HEIC::Converter::OutputFormat::JPEG, 90);
            else
                converter.Convert(HEIC::Path(input), HEIC::Path(output), HEIC::Converter::OutputFormat::PNG, 90, false);
        }
        catch (const std::runtime_error& error)
        {
            if (const auto* coded = dynamic_cast<const HEIC::Error*>(&error); coded != nullptr && code != nullptr)
                *code = coded->Code();
            return error.what();
        }
        return "";
    }
}

TEST(WideRefusal, WhatTheWideModeCannotConvertIsNamed)
{
    ScratchDirectory scratch;
    struct Case
    {
        const char* name;
        std::function<HEICWriter()> make;
        std::string wide;
        std::string strict;
        HEIC::ErrorCode wideCode;
        HEIC::ErrorCode strictCode = HEIC::ErrorCode::Unsupported;
    };
    constexpr HEIC::ErrorCode unsupported = HEIC::ErrorCode::Unsupported;
    const auto heicAV1 = [] {
        ImageFile av1 = MakeAV1File(32, 16);
        av1.writer.majorBrand = "heic";
        av1.writer.compatibleBrands = {"mif1", "heic"};
        return av1.writer;
    };
    const Case cases[] = {
        {"an AVIF file without a picture", [] { return MakeAV1File(32, 16).writer; }, "AV1 image 1 has no sequence header", "File is not HEVC encoded",
         HEIC::ErrorCode::CorruptData},
        {"an AV1 image under HEIC brands", heicAV1, "AV1 image 1 has no sequence header", "No HEVC data", HEIC::ErrorCode::CorruptData},
        {"a JPEG-coded image", [&] { HEICWriter w = heicAV1(); w.Item(1).type = "jpeg"; return w; },
         "JPEG-coded image: not supported", "No HEVC data", unsupported},
        {"14-bit samples", [] {
             ImageFileOptions options;
             options.width = 32;
             options.height = 16;
             ImageFile file = MakeImageFile(options);
             HVCCRecord record = MakeHVCCRecord(file.picture);
             record.sequence.bitDepthLuma = record.sequence.bitDepthChroma = 14;
             file.writer.properties[0] = HVCCBox(record);
             return file.writer;
         }, "14-bit pictures: not supported", "", unsupported},
        {"a clean aperture outside the image", [] {
             ImageFileOptions options;
             options.width = 32;
             options.height = 16;
             options.transforms = {CLAPBox(8, 1, 8, 1, 100, 1, 0, 1)};
             return MakeImageFile(options).writer;
         }, "Clean aperture lies outside the image", "", HEIC::ErrorCode::CorruptData},
        {"an overlay of overlays", [] {
             ImageFile file = MakeOverlayFile();
             file.writer.Item(file.layerIDs[0]).type = "iovl";
             return file.writer;
         }, "Overlay of overlays: not supported", "No HEVC data", unsupported},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string input = scratch / "input.heic";
        c.make().Write(input);
        std::optional<HEIC::ErrorCode> code;
        EXPECT_EQ(ConvertError(input, scratch / "out.png", true, false, &code), c.wide);
        EXPECT_EQ(code, c.wideCode);
        EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"input.heic"}));
        // 14-bit samples and a clap the strict rules ignore make their own failures or none.
        if (!c.strict.empty())
        {
            EXPECT_EQ(ConvertError(input, scratch / "out.png", false, false, &code), c.strict);
            EXPECT_EQ(code, c.strictCode);
        }
        std::remove((scratch / "out.png").c_str());
    }

    // A thumbnail is judged as itself.
    ImageFileOptions options;
    options.width = 32;
    options.height = 16;
    ImageFile file = MakeImageFile(options);
    const std::uint32_t thumbnail = file.writer.AddItem("avc1", Bytes{0x12, 0x00}, Storage::MediaData);
    file.writer.Associate(thumbnail, file.writer.AddProperty(ISPEBox(16, 8)));
    file.writer.AddReference("thmb", thumbnail, {file.imageID});
    file.writer.Write(scratch / "thumbnail.heic");
    EXPECT_EQ(ConvertError(scratch / "thumbnail.heic", scratch / "thumb.jpg", true, true), "H.264-coded image: not supported");
    EXPECT_EQ(ConvertError(scratch / "thumbnail.heic", scratch / "out.png", true), "");
}
