// A conversion prepared once (Converter::Prepare) and converted later: the same bytes,
// reports, lines and warnings as Convert, the estimate that EstimateMemory gives, the same
// failures where the file cannot be prepared, and a clean end when the file changed on disk.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "Tessalume/Options.hpp"
#include "Tessalume/Task.hpp"
#include "support/TestFiles.hpp"
#include "support/WideFixtures.hpp"
#include "ConversionHelpers.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using HEIC::Path;
using HEIC::PreparedConversion;
using namespace TessalumeTest;

namespace
{
    // Compares converting in one step with preparing first and converting later. RunWith performs
    // either route in a task, on a fresh converter that Apply sets up, and gathers what a caller
    // can see into an Observed; ExpectSameRun then compares two of these. For inputs that must
    // fail, Failure turns the exception into its text and code, so that both routes can be
    // compared in the same way. The remaining tests change the input between the two steps,
    // convert one preparation from two threads, and convert an empty one.
    constexpr Converter::OutputFormat JPEG = Converter::OutputFormat::JPEG;
    constexpr Converter::OutputFormat PNG = Converter::OutputFormat::PNG;

    // The settings of one case, on a fresh converter.
    struct Settings
    {
        // The cases fill these members by position, so their order matters: {4} sets just the
        // threads, and Settings{1, true} sets one thread and the wide mode.
        unsigned threads = 1;
        bool wide = false;
        HEIC::MetadataMode metadata = HEIC::MetadataMode::Documented;
        int pngLevel = Converter::DocumentedPNG;
        unsigned fallback = 0;
        std::uint64_t maxImageArea = 0;  // 0: the default
    };

    void Apply(const Settings& settings, Converter& converter)
    {
        converter.SetDecodingThreads(settings.threads);
        converter.SetWideMode(settings.wide);
        converter.SetMetadataMode(settings.metadata);
        converter.SetPNGCompressionLevel(settings.pngLevel);
        converter.SetThumbnailFallback(settings.fallback);
        if (settings.maxImageArea != 0)
        {
            // A fresh LimitSettings leaves the other limits at their defaults, so the area is the
            // one limit that a case changes.
            HEIC::LimitSettings limits;
            limits.maxImageArea = settings.maxImageArea;
            converter.SetLimits(limits);
        }
    }

    // What one run gave: its reports, lines, warnings, failure and output.
    struct Observed
    {
        Outcome outcome;
        std::vector<HEIC::Warning> warnings;
        // Stays empty when no file was written.
        std::vector<std::uint8_t> output;
    };

    using Conversion = std::function<void(const Converter&, HEIC::ConversionResult&)>;

    // The path in output is used just to read the file back; the conversion passed in must itself
    // write there.
    Observed RunWith(const Settings& settings, const std::string& output, const Conversion& conversion)
    {
        // Declared before the converter and the task, whose callbacks hold references to it, so it
        // outlives both.
        Observed run;
        HEIC::ConversionResult result;
        Converter converter;
        Apply(settings, converter);
        converter.SetProgressCallback([&run](double value, const std::string& text) { run.outcome.reports.emplace_back(value, text); });
        HEIC::Task task([&] {
            // The text of a failure becomes part of the outcome, so a run that fails is compared
            // like one that succeeds.
            try
            {
                conversion(converter, result);
            }
            catch (const std::runtime_error& error)
            {
                run.outcome.error = error.what();
            }
        });
        // Set before the task runs, so that the first lines are caught too.
        task.SetLogMessageCallback([&run](const std::string& line) { run.outcome.log.push_back(line); });
        task.Run();
        task.WaitUntilFinished();
        // The task's function fills the result, so it is read once the task has finished.
        run.warnings = result.warnings;
        if (FileExists(output))
            run.output = ReadFile(output);
        return run;
    }

    void ExpectSameRun(const Observed& prepared, const Observed& direct)
    {
        EXPECT_EQ(prepared.outcome.error, direct.outcome.error);
        EXPECT_EQ(prepared.outcome.reports, direct.outcome.reports);
        EXPECT_EQ(prepared.outcome.log, direct.outcome.log);
        // The loop below indexes both lists by one count. On a mismatch this returns from the
        // helper alone: the caller goes on, and the output bytes are not compared.
        ASSERT_EQ(prepared.warnings.size(), direct.warnings.size());
        for (std::size_t i = 0; i < direct.warnings.size(); ++i)
        {
            EXPECT_EQ(prepared.warnings[i].code, direct.warnings[i].code);
            EXPECT_EQ(prepared.warnings[i].text, direct.warnings[i].text);
        }
        EXPECT_TRUE(prepared.output == direct.output);
    }

    // Runs the action and returns the text of its exception, or an empty string when it succeeds.
    // The code is written just for an HEIC::Error and is not cleared otherwise, so callers pass an
    // empty optional.
    std::string Failure(const std::function<void()>& action, std::optional<HEIC::ErrorCode>& code)
    {
        try
        {
            action();
        }
        catch (const HEIC::Error& error)
        {
            code = error.Code();
            return error.what();
        }
        catch (const std::exception& error)
        {
            // The prefix shows in a failed comparison that the type was wrong, and the code stays
            // empty.
            return std::string("not an HEIC::Error: ") + error.what();
        }
        return "";
    }
}

TEST(PreparedConversion, ConvertsAsConvertWithTheEstimateOfEstimateMemory)
{
    ScratchDirectory scratch;
    SingleImage(64, 48).writer.Write(scratch / "single.heic");
    {
        // 96 x 64 in tiles of 32 makes 3 columns and 2 rows, 6 tiles; the turn then makes the
        // picture 64 x 96.
        ImageFixture rotated = GridImage(96, 64, 32, 32);
        rotated.Rotate(1);
        rotated.writer.Write(scratch / "grid.heic");
    }
    ImageFileOptions alpha;
    alpha.alpha = true;
    MakeImageFile(alpha).writer.Write(scratch / "alpha.heic");
    MakeOverlayFile().writer.Write(scratch / "overlay.heic");
    {
        ImageFixture withThumbnail = SingleImage(64, 48);
        AddThumbnail(withThumbnail, 32, 24);
        withThumbnail.writer.Write(scratch / "thumbnail.heic");
    }
    // By position: 4 threads, the wide mode, metadata carried, PNG level 6 and a thumbnail
    // fallback of 16.
    const Settings wide{4, true, HEIC::MetadataMode::Carry, 6, 16};
    struct Case
    {
        const char* what;
        const char* file;
        Converter::OutputFormat format;
        Settings settings;
        // Selects ExtractThumbnail on the direct route, and is passed to EstimateMemory and
        // Prepare on the other.
        bool thumbnail;
        // ExtractThumbnail takes no such flag. The last case sets it all the same, so a prepared
        // thumbnail must come out equal with it set.
        bool keepEXIF;
        unsigned quality;
    };
    const Case cases[] = {
        {"a single image to JPEG", "single.heic", JPEG, {}, false, false, 90},
        {"a single image to PNG on 4 threads", "single.heic", PNG, {4}, false, false, 90},
        {"a turned grid to JPEG, keeping EXIF", "grid.heic", JPEG, {}, false, true, 75},
        {"a turned grid to JPEG on 4 threads", "grid.heic", JPEG, {4}, false, false, 100},
        {"alpha to PNG in the wide mode", "alpha.heic", PNG, wide, false, false, 90},
        {"alpha to JPEG in the wide mode", "alpha.heic", JPEG, wide, false, false, 90},
        {"an overlay in the wide mode", "overlay.heic", PNG, wide, false, false, 90},
        {"a stored thumbnail", "thumbnail.heic", JPEG, {}, true, false, 80},
        {"a thumbnail made from the primary image", "single.heic", PNG, wide, true, true, 80},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Path input(scratch / c.file);
        const std::string directOutput = scratch / "direct.out", preparedOutput = scratch / "prepared.out";
        // RunWith reads whatever file it finds at the path, so an output left by the case before
        // would pass for this one's.
        std::filesystem::remove(directOutput);
        std::filesystem::remove(preparedOutput);
        const Observed direct = RunWith(c.settings, directOutput, [&](const Converter& converter, HEIC::ConversionResult& result) {
            if (c.thumbnail)
                converter.ExtractThumbnail(input, Path(directOutput), c.format, c.quality, result);
            else
                converter.Convert(input, Path(directOutput), c.format, c.quality, c.keepEXIF, result);
        });
        std::uint64_t estimated = 0, prepared = 0;
        const Observed later = RunWith(c.settings, preparedOutput, [&](const Converter& converter, HEIC::ConversionResult& result) {
            // Runs in the same task and on the same converter as the two calls below. A report or
            // log line that estimating or preparing added would therefore show up as a difference
            // from the direct run.
            estimated = converter.EstimateMemory(input, c.format, c.thumbnail);
            const PreparedConversion conversion = converter.Prepare(input, c.format, c.thumbnail);
            prepared = conversion.GetEstimatedMemory();
            EXPECT_EQ(conversion.GetInput().GetString(), input.GetString());
            converter.Convert(conversion, Path(preparedOutput), c.quality, c.keepEXIF, result);
        });
        ExpectSameRun(later, direct);
        // Both values are set inside the task and compared here, after RunWith has waited for it.
        EXPECT_EQ(prepared, estimated);
    }
}

// Preparing fails as EstimateMemory does; what it lets through (a limit, another codec)
// fails when converted: either way with the code and words of Convert's failure.
TEST(PreparedConversion, AFileThatCannotBeConvertedFailsAsConvertFails)
{
    ScratchDirectory scratch;
    SingleImage(64, 48).writer.Write(scratch / "photo.heic");
    // 200 equal bytes hold no HEIF box structure.
    WriteFile(scratch / "notes.heic", std::vector<std::uint8_t>(200, 'x'));
    MakeAV1File().writer.Write(scratch / "av1.heic");
    Settings small;
    // The photo has 64 x 48 = 3072 pixels, far above a limit of 100.
    small.maxImageArea = 100;
    Settings wideSmall = small;
    wideSmall.wide = true;
    struct Case
    {
        const char* what;
        const char* file;
        Settings settings;
        bool thumbnail;
        bool atPrepare;  // fails there, not when converted
    };
    const Case cases[] = {
        {"a missing file", "missing.heic", {}, false, true},
        {"not a HEIF file", "notes.heic", {}, false, true},
        {"no thumbnail", "photo.heic", {}, true, true},
        {"an image above the pixel limit", "photo.heic", small, false, false},
        {"an image above the pixel limit, in the wide mode", "photo.heic", wideSmall, false, false},
        {"another codec, in the wide mode", "av1.heic", Settings{1, true}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Path input(scratch / c.file);
        const Path output(scratch / "out.jpg");
        Converter converter;
        Apply(c.settings, converter);
        // One code for each call, all starting empty, because Failure leaves a code alone unless
        // it catches an HEIC::Error.
        std::optional<HEIC::ErrorCode> convertCode, estimateCode, prepareCode, preparedCode;
        const std::string convertError = Failure(
            [&] {
                if (c.thumbnail)
                    converter.ExtractThumbnail(input, output, JPEG, 90);
                else
                    converter.Convert(input, output, JPEG, 90, false);
            },
            convertCode);
        // Every case here has to fail; without a failure there would be nothing to compare the
        // prepared route with.
        ASSERT_FALSE(convertError.empty());
        const std::string estimateError = Failure([&] { converter.EstimateMemory(input, JPEG, c.thumbnail); }, estimateCode);
        // Stays empty when Prepare throws, since the assignment inside the action is then not
        // reached.
        PreparedConversion prepared;
        const std::string prepareError = Failure([&] { prepared = converter.Prepare(input, JPEG, c.thumbnail); }, prepareCode);
        EXPECT_EQ(prepareError, estimateError);
        EXPECT_EQ(prepareCode, estimateCode);
        // Pins down the step that fails. For missing.heic the text is already there after Prepare;
        // for the photo under the limit of 100 it is empty, and the failure comes from Convert.
        EXPECT_EQ(prepareError.empty(), !c.atPrepare);
        // The failure of the prepared route as a whole: Prepare's if it failed, otherwise that of
        // converting what it prepared. The code below follows the same choice, so both can be set
        // against Convert's.
        const std::string preparedError =
            prepareError.empty() ? Failure([&] { converter.Convert(prepared, output, 90, false); }, preparedCode) : prepareError;
        if (!prepareError.empty())
            preparedCode = prepareCode;
        EXPECT_EQ(preparedError, convertError);
        EXPECT_EQ(preparedCode, convertCode);
        // Both routes and all cases share this output path, so a file left by any of them would be
        // found here.
        EXPECT_FALSE(FileExists(output.GetString()));
    }
}

TEST(PreparedConversion, AnInputChangedOnDiskFailsCleanlyOrConvertsWhatWasOpened)
{
    ScratchDirectory scratch;
    const std::string original = scratch / "original.heic";
    GridImage(96, 64, 32, 32).writer.Write(original);
    const Path reference(scratch / "reference.jpg");
    Converter().Convert(Path(original), reference, JPEG, 90, false);
    // What the untouched input converts to, which the cases that keep the opened file must still
    // give.
    const std::vector<std::uint8_t> expected = ReadFile(reference.GetString());
    // The input's bytes, from which the loop writes a new input for every case.
    const std::vector<std::uint8_t> stored = ReadFile(original);

    struct Case
    {
        const char* what;
        std::function<void(const std::string&)> change;
        bool convertsOriginal;  // false: fails with an HEIC::Error, or converts what it reads
    };
    const std::string other = scratch / "other.heic";
    SingleImage(40, 40, 7).writer.Write(other);
    // Removing a file or renaming another over it changes the name alone: on POSIX systems a file
    // already open keeps its data. The last three cases change the opened file itself, so the
    // conversion meets other bytes than Prepare did.
    const Case cases[] = {
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }, true},
        {"replaced by another file", [&](const std::string& path) { std::filesystem::rename(other, path); }, true},
        {"cut short in place", [&](const std::string& path) { std::filesystem::resize_file(path, stored.size() / 2); }, false},
        {"emptied in place", [&](const std::string& path) { std::filesystem::resize_file(path, 0); }, false},
        {"overwritten in place", [&](const std::string& path) { WriteFile(path, std::vector<std::uint8_t>(stored.size(), 0xA5)); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string input = scratch / "input.heic";
        WriteFile(input, stored);
        // The case that replaces the input moves this file away, so it is written again for the
        // cases after it.
        if (!FileExists(other))
            SingleImage(40, 40, 7).writer.Write(other);
        const Path output(scratch / "out.jpg");
        // The check that a failure leaves no output needs the path to be free beforehand.
        std::filesystem::remove(output.GetString());
        const Converter converter;
        const PreparedConversion prepared = converter.Prepare(Path(input), JPEG);
        // The change falls between the two steps, after the input was opened and before it is
        // converted.
        c.change(input);
        std::optional<HEIC::ErrorCode> code;
        const std::string error = Failure([&] { converter.Convert(prepared, output, 90, false); }, code);
        if (c.convertsOriginal)
        {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(ReadFile(output.GetString()) == expected);
        }
        else if (!error.empty())
        {
            // A failure must be an HEIC::Error, since other exceptions leave the code empty. A
            // conversion that succeeds on changed bytes is accepted with no check of its output.
            EXPECT_TRUE(code.has_value()) << error;
            EXPECT_FALSE(FileExists(output.GetString()));
        }
    }
}

TEST(PreparedConversion, ConvertsAgainFromSeveralThreadsUnderTheConvertingConvertersStopCheck)
{
    ScratchDirectory scratch;
    // 128 x 96 in tiles of 32 makes 4 columns and 3 rows, 12 tiles for the decoding threads to
    // share.
    GridImage(128, 96, 32, 32).writer.Write(scratch / "grid.heic");
    Converter converter;
    converter.SetDecodingThreads(2);
    const PreparedConversion prepared = converter.Prepare(Path(scratch / "grid.heic"), PNG);
    converter.Convert(Path(scratch / "grid.heic"), Path(scratch / "direct.png"), PNG, 90, false);
    const std::vector<std::uint8_t> expected = ReadFile(scratch / "direct.png");

    // A copy shares the opened file; both convert at once.
    const PreparedConversion copy = prepared;
    // Both conversions also share one converter, and differ in their output paths so that neither
    // writes over the other.
    std::thread second([&] { converter.Convert(copy, Path(scratch / "second.png"), 90, false); });
    converter.Convert(prepared, Path(scratch / "first.png"), 90, false);
    // Must come before second.png is read, and before the stop check is set on the converter that
    // the other thread uses.
    second.join();
    EXPECT_TRUE(ReadFile(scratch / "first.png") == expected);
    EXPECT_TRUE(ReadFile(scratch / "second.png") == expected);

    // The stop check set after preparing is the one asked.
    converter.SetStopCheck([] { throw HEIC::Error(HEIC::ErrorCode::Cancelled, "stopped"); });
    std::optional<HEIC::ErrorCode> code;
    // The same preparation converted above, so the failure comes from the new check and not from
    // the input.
    EXPECT_EQ(Failure([&] { converter.Convert(prepared, Path(scratch / "stopped.png"), 90, false); }, code), "stopped");
    EXPECT_EQ(code, HEIC::ErrorCode::Cancelled);
    EXPECT_FALSE(FileExists(scratch / "stopped.png"));
}

TEST(PreparedConversion, NothingPreparedConvertsNothing)
{
    ScratchDirectory scratch;
    // Built by default, not by Prepare, so it has no input behind it.
    const PreparedConversion empty;
    EXPECT_EQ(empty.GetEstimatedMemory(), 0u);
    std::optional<HEIC::ErrorCode> code;
    HEIC::ConversionResult result;
    // A warning left from an earlier use of the result. The call must clear it even though it
    // fails, or a caller would take it for this conversion's.
    result.warnings.push_back({HEIC::Warning::Code::EXIFLeftOut, "old"});
    EXPECT_EQ(Failure([&] { Converter().Convert(empty, Path(scratch / "out.jpg"), 90, false, result); }, code), "No HEIC file prepared");
    EXPECT_EQ(code, HEIC::ErrorCode::InvalidArgument);
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_FALSE(FileExists(scratch / "out.jpg"));
}
