// Each kind of failure of a conversion comes out as an HEIC::Error with its code, the
// message it always had and the cause beneath it; a conversion's warnings come out on its
// result with their codes and the very lines it logged.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "Tessalume/Task.hpp"
#include "support/Causes.hpp"
#include "support/EXIFWriter.hpp"
#include "support/WideFixtures.hpp"

#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"

using namespace TessalumeTest;
using HEIC::Converter;
using HEIC::ErrorCode;
using HEIC::Path;
using HEIC::Warning;

namespace
{
    constexpr Converter::OutputFormat JPEG = Converter::OutputFormat::JPEG;

    void WriteBytes(const std::string& path, const Bytes& bytes)
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, and a conversion started next reads the whole content.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A 32x16 image, built afresh on each call. The cut cases take the size from one call and
    // shorten the bytes of another, so they rely on equal calls giving equal sizes.
    Bytes Photo() { return SingleImage(32, 16).writer.Build(); }

    // Only the brands are changed; the image data stays AV1. The brands therefore no longer give
    // the file away, and a conversion under the documented rules gets as far as "No HEVC data"
    // instead of stopping at "File is not HEVC encoded".
    HEICWriter AV1UnderHEICBrands()
    {
        ImageFile av1 = MakeAV1File(32, 16);
        av1.writer.majorBrand = "heic";
        av1.writer.compatibleBrands = {"mif1", "heic"};
        return av1.writer;
    }

    // One row of the failure table: how to set up the scratch directory and the converter, which
    // call to make, and what the failure must look like. The last three fields have defaults, so a
    // row may end early.
    struct Case
    {
        const char* name;
        // Writes what the conversion reads into the scratch directory; may set up the converter.
        std::function<void(const ScratchDirectory&, Converter&)> prepare;
        std::string input;   // in the scratch directory
        std::string output;  // in the scratch directory, or absolute
        ErrorCode code;
        std::string message;
        // The cause beneath the message: the system's error, or some words of the parser's.
        int systemError = 0;
        // Empty means that the causes are not looked at. systemError has no such way out: it is
        // compared in each row, so a 0 there demands a failure without a system error.
        std::string causeWords;
        // Chooses ExtractThumbnail instead of Convert.
        bool thumbnail = false;
    };
}

TEST(ErrorCodes, EachKindOfFailureHasItsCodeItsMessageAndItsCause)
{
    // Leaves the scratch directory empty, which is what makes the input missing.
    const auto none = [](const ScratchDirectory&, Converter&) {};
    const auto photo = [](const ScratchDirectory& scratch, Converter&) { WriteBytes(scratch / "in.heic", Photo()); };
    // The photo without its last `count` bytes.
    const auto cut = [](std::size_t count) {
        // count is captured by value because the returned lambda runs long after the call of cut
        // has ended.
        return [count](const ScratchDirectory& scratch, Converter&) {
            Bytes bytes = Photo();
            // count must not exceed the size, or the unsigned subtraction wraps round to a huge
            // length.
            bytes.resize(bytes.size() - count);
            WriteBytes(scratch / "in.heic", bytes);
        };
    };
    // Lets a row say how much is kept rather than removed: cut(size - 100) leaves size - (size -
    // 100) = 100 bytes, which end within the meta box, while cut(10) loses just the tail of the
    // media data.
    const std::size_t size = Photo().size();
    const Case cases[] = {
        {"a missing input", none, "missing.heic", "out.jpg", ErrorCode::FileNotFound, "File is not a valid HEIC file", ENOENT, ""},
        {"a directory as input", [](const ScratchDirectory& scratch, Converter&) { std::filesystem::create_directory(scratch / "in.heic"); },
         "in.heic", "out.jpg", ErrorCode::ReadFailed, "File is not a valid HEIC file", 0, "is not a regular file"},
        {"a JPEG named .heic",
         [](const ScratchDirectory& scratch, Converter&) { WriteBytes(scratch / "in.heic", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1}); },
         "in.heic", "out.jpg", ErrorCode::NotHEIF, "File is not a valid HEIC file", 0, ""},
        {"boxes without a meta box",
         [](const ScratchDirectory& scratch, Converter&) {
             // What is written is still a sequence of boxes, so unlike the JPEG in the row before
             // it fails over the absent meta box, with the same code but another message.
             HEICWriter writer = SingleImage(32, 16).writer;
             writer.majorBrand = "isom";
             writer.omittedBoxes = {"meta"};
             writer.Write(scratch / "in.heic");
         },
         "in.heic", "out.jpg", ErrorCode::NotHEIF, "META box is missing", 0, ""},
        {"an AVIF file under the documented rules", [](const ScratchDirectory& scratch, Converter&) { MakeAV1File(32, 16).writer.Write(scratch / "in.heic"); },
         "in.heic", "out.jpg", ErrorCode::Unsupported, "File is not HEVC encoded", 0, ""},
        {"an AV1 image under HEIC brands, documented rules", [](const ScratchDirectory& scratch, Converter&) { AV1UnderHEICBrands().Write(scratch / "in.heic"); },
         "in.heic", "out.jpg", ErrorCode::Unsupported, "No HEVC data", 0, ""},
        {"an AV1 image without a picture in the wide mode",
         [](const ScratchDirectory& scratch, Converter& converter) {
             // The same file as in the previous row. Wide mode accepts AV1, so the failure moves
             // from the unsupported format to the content of the image, and the code from
             // Unsupported to CorruptData.
             AV1UnderHEICBrands().Write(scratch / "in.heic");
             converter.SetWideMode(true);
         },
         "in.heic", "out.jpg", ErrorCode::CorruptData, "AV1 image 1 has no sequence header", 0, ""},
        {"a file cut short in its meta box", cut(size - 100), "in.heic", "out.jpg", ErrorCode::CorruptData, "File is not a valid HEIC file", 0, "declares size"},
        {"a file cut short in its media data", cut(10), "in.heic", "out.jpg", ErrorCode::CorruptData,
         "Item data extent reaches past the end of the file", 0, ""},
        {"an image above the area limit",
         [](const ScratchDirectory& scratch, Converter& converter) {
             WriteBytes(scratch / "in.heic", Photo());
             HEIC::LimitSettings limits;
             // The photo has 32 * 16 = 512 pixels, well above this limit.
             limits.maxImageArea = 100;
             converter.SetLimits(limits);
         },
         "in.heic", "out.jpg", ErrorCode::LimitExceeded, "Image size 32x16 exceeds the limit of 100 pixels", 0, ""},
        {"a thumbnail of a file that stores none", photo, "in.heic", "out.jpg", ErrorCode::NoSuchItem, "Bad item ID", 0, "", true},
        {"an output in a missing directory", photo, "in.heic", "absent/out.jpg", ErrorCode::WriteFailed, "Cannot open file for writing", ENOENT, ""},
        {"an output that is a directory",
         [](const ScratchDirectory& scratch, Converter&) {
             WriteBytes(scratch / "in.heic", Photo());
             // A directory already holds the output's name, so opening it for writing fails with
             // EISDIR.
             std::filesystem::create_directory(scratch / "out.jpg");
         },
         "in.heic", "out.jpg", ErrorCode::WriteFailed, "Cannot open file for writing", EISDIR, ""},
        {"an output on a full disk", photo, "in.heic", "/dev/full", ErrorCode::NoSpace, "Cannot write file", ENOSPC, ""},
        {"a conversion cancelled from its progress callback",
         [](const ScratchDirectory& scratch, Converter& converter) {
             WriteBytes(scratch / "in.heic", Photo());
             converter.SetProgressCallback([](double value, const std::string&) {
                 // Reports up to 0.3 pass, so the conversion is under way when the callback
                 // throws. The exception must reach the caller with its own code and message, not
                 // wrapped in another error.
                 if (value > 0.3)
                     throw HEIC::Error(ErrorCode::Cancelled, "Stopped by the caller");
             });
         },
         "in.heic", "out.jpg", ErrorCode::Cancelled, "Stopped by the caller", 0, ""},
        {"a conversion cancelled from its stop check on a decoding thread",
         [](const ScratchDirectory& scratch, Converter& converter) {
             // 128x64 in tiles of 32x32 gives 4 * 2 = 8 tiles, enough to occupy the four decoding
             // threads. The exception then has to cross from a decoding thread to the caller
             // unchanged.
             GridImage(128, 64, 32, 32).writer.Write(scratch / "in.heic");
             converter.SetDecodingThreads(4);
             converter.SetStopCheck([] { throw HEIC::Error(ErrorCode::Cancelled, "Stopped within a tile"); });
         },
         "in.heic", "out.jpg", ErrorCode::Cancelled, "Stopped within a tile", 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Directory and converter are new for each row, so limits, callbacks, wide mode and
        // leftover files of one row cannot reach the next.
        ScratchDirectory scratch;
        Converter converter;
        c.prepare(scratch, converter);
        // A leading slash marks an absolute path, used as it stands: "/dev/full" stays, "out.jpg"
        // goes into the scratch directory. An output must not be empty, since front() needs a
        // character.
        const std::string output = c.output.front() == '/' ? c.output : scratch / c.output;
        const Failure failure = FailureOf([&] {
            if (c.thumbnail)
                converter.ExtractThumbnail(Path(scratch / c.input), Path(output), JPEG, 90);
            else
                converter.Convert(Path(scratch / c.input), Path(output), JPEG, 90, false);
        });
        // A conversion that succeeds ends the whole test here, as there is no failure to compare
        // and the rows after it are not run.
        ASSERT_TRUE(failure.thrown);
        EXPECT_EQ(failure.code, c.code) << (failure.code ? HEIC::ErrorCodeName(*failure.code) : "no code");
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(failure.systemError, c.systemError);
        if (!c.causeWords.empty())
        {
            // front() on an empty list is undefined, so this has to stop the test rather than
            // merely record a failure.
            ASSERT_FALSE(failure.causes.empty());
            EXPECT_THAT(failure.causes.front(), ::testing::HasSubstr(c.causeWords));
        }
        // Whatever failed, no output was left behind.
        if (c.output.front() != '/' && c.code != ErrorCode::WriteFailed)
        {
            // Two kinds of row are left out: an absolute output such as /dev/full exists anyway,
            // and among the WriteFailed rows one puts a directory at the output's path itself.
            EXPECT_FALSE(std::filesystem::exists(output));
        }
    }
}

TEST(ErrorCodes, AnInputThatMayNotBeReadIsTold)
{
    ScratchDirectory scratch;
    WriteBytes(scratch / "in.heic", Photo());
    std::filesystem::permissions(scratch / "in.heic", std::filesystem::perms::none);
    // Folds message, system error and code into one integer, because the child process below can
    // hand back only a small exit status. 0 means that something did not match; it is not the
    // value of a named code.
    const auto code = [&] {
        const Failure failure = FailureOf([&] { Converter().Convert(Path(scratch / "in.heic"), Path(scratch / "out.jpg"), JPEG, 90, false); });
        const bool told = failure.message == "File is not a valid HEIC file" && failure.systemError == EACCES;
        return told && failure.code ? static_cast<int>(*failure.code) : 0;
    };
    if (geteuid() != 0)
    {
        EXPECT_EQ(code(), static_cast<int>(ErrorCode::PermissionDenied));
        return;
    }
    // Root reads every file: the conversion runs in a child as nobody, who may not.
    const pid_t child = fork();
    // The child's result travels as its exit status, since expectations failing there would not
    // reach the parent. It leaves through _exit, so it neither runs the parent's exit handlers nor
    // goes on to other tests. The group is changed before the user, because giving up root first
    // would forbid it. 255 reports that the identity could not be changed.
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(setgid(65534) == 0 && setuid(65534) == 0 ? code() : 255);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so WEXITSTATUS means something only after this
    // check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ErrorCode::PermissionDenied));
}

TEST(ErrorCodes, CallsThatCannotBeMadeAreInvalidArguments)
{
    const Failure emptyBatch = FailureOf([] { Converter().Convert(std::map<Path, Path>(), JPEG, 90, false); });
    EXPECT_EQ(emptyBatch.code, ErrorCode::InvalidArgument);
    EXPECT_EQ(emptyBatch.message, "No HEIC files provided");

    // Construction and Run are both inside the lambda, so the test holds whichever of them throws.
    // The error must surface on the calling thread.
    const Failure taskWithoutFunction = FailureOf([] { HEIC::Task(std::function<void()>()).Run(); });
    EXPECT_EQ(taskWithoutFunction.code, ErrorCode::InvalidArgument);
    EXPECT_EQ(taskWithoutFunction.message, "No task function defined");
}

TEST(ErrorCodes, EveryCodeHasItsName)
{
    // Written out by hand: a new enumerator is not covered until it gets a row here.
    const std::pair<ErrorCode, const char*> names[] = {
        {ErrorCode::FileNotFound, "FileNotFound"}, {ErrorCode::PermissionDenied, "PermissionDenied"},
        {ErrorCode::ReadFailed, "ReadFailed"},     {ErrorCode::NotHEIF, "NotHEIF"},
        {ErrorCode::Unsupported, "Unsupported"},   {ErrorCode::CorruptData, "CorruptData"},
        {ErrorCode::LimitExceeded, "LimitExceeded"}, {ErrorCode::NoSuchItem, "NoSuchItem"},
        {ErrorCode::WriteFailed, "WriteFailed"},   {ErrorCode::NoSpace, "NoSpace"},
        {ErrorCode::Cancelled, "Cancelled"},       {ErrorCode::InvalidArgument, "InvalidArgument"},
        {ErrorCode::Internal, "Internal"},
    };
    for (const auto& [code, name] : names)
    {
        EXPECT_STREQ(HEIC::ErrorCodeName(code), name);
        const HEIC::Error error(code, "message");
        EXPECT_EQ(error.Code(), code);
        // what() is the bare message, without the name of the code in front.
        EXPECT_STREQ(error.what(), "message");
    }
    // A value outside the enumerators gets a fallback name instead of a null pointer.
    EXPECT_STREQ(HEIC::ErrorCodeName(static_cast<ErrorCode>(0)), "Unknown");
}

namespace
{
    // A conversion inside a Task, with its log lines, its result and its failure.
    struct WarnedRun
    {
        std::vector<std::string> log;
        HEIC::ConversionResult result;
        // Stays empty when the conversion returns normally, so comparing it with "" checks for
        // success.
        std::string error;
    };

    // Runs the conversion in a Task because the log lines are collected through the task's
    // callback. The result is passed by reference, so warnings gathered before an exception are
    // still there afterwards.
    WarnedRun ConvertInTask(const Converter& converter, const std::function<void(const Converter&, HEIC::ConversionResult&)>& conversion)
    {
        WarnedRun run;
        // A stale entry put in on purpose: the conversion must clear the result first, or the
        // tests that expect no warnings, or an exact list, find this one.
        run.result.warnings.push_back({Warning::Code::XMPLeftOut, "left from before"});
        HEIC::Task task([&] {
            try
            {
                conversion(converter, run.result);
            }
            catch (const std::runtime_error& error)
            {
                run.error = error.what();
            }
        });
        // Set before Run, so that no early line is missed.
        task.SetLogMessageCallback([&run](const std::string& line) { run.log.push_back(line); });
        task.Run();
        // The task and its callback write into the local run, so it may be returned only once they
        // have finished.
        task.WaitUntilFinished();
        return run;
    }

    std::vector<std::string> Texts(const std::vector<Warning>& warnings)
    {
        std::vector<std::string> texts;
        for (const Warning& warning : warnings)
            texts.push_back(warning.text);
        return texts;
    }

    // Keeps the log's order and its repeats, so comparing the outcome with texts checks presence,
    // order and count at once. With texts {w1, w2}, a log of a, w1, b, w2 gives {w1, w2}; were w1
    // logged twice, the lists would differ.
    std::vector<std::string> WarningLines(const std::vector<std::string>& log, const std::vector<std::string>& texts)
    {
        std::vector<std::string> lines;
        for (const std::string& line : log)
            if (std::find(texts.begin(), texts.end(), line) != texts.end())
                lines.push_back(line);
        return lines;
    }
}

TEST(ConversionWarnings, EachWarningIsOnTheResultWithItsCodeAndItsLogLine)
{
    ScratchDirectory scratch;
    ImageFixture fixture = SingleImage(64, 48);
    fixture.Rotate(3);
    EXIFSpec spec;
    // A JPEG segment stores its length in 16 bits, at most 65535 bytes including the length field,
    // so an embedded thumbnail of 70000 bytes makes the EXIF block too large for one.
    spec.thumbnailSize = 70000;
    AddExif(fixture, EXIFItemData(spec));
    fixture.writer.Write(scratch / "big.heic");
    const std::string exifSize = std::to_string(EXIFBlock(spec).size());

    struct WarningCase
    {
        const char* name;
        HEIC::MetadataMode mode;
        bool keepEXIF;
        bool thumbnail;
        std::vector<Warning::Code> codes;
        std::string firstText;  // its beginning
    };
    // The rows share one input file; the metadata mode, keepEXIF and the kind of call alone decide
    // whether the oversized block is left out, trimmed or not mentioned.
    const WarningCase cases[] = {
        {"documented, keepEXIF's block too large for a segment", HEIC::MetadataMode::Documented, true, false, {Warning::Code::EXIFLeftOut},
         "EXIF data of " + exifSize + " bytes is too large for a JPEG segment and is left out"},
        {"carried and trimmed", HEIC::MetadataMode::Carry, false, false, {Warning::Code::EXIFTrimmed}, "Warning: EXIF data of " + exifSize + " bytes is trimmed to"},
        {"nothing to warn of", HEIC::MetadataMode::Documented, false, false, {}, ""},
        {"a thumbnail, which carries no EXIF", HEIC::MetadataMode::Carry, false, true, {}, ""},
    };
    for (const WarningCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Converter converter;
        converter.SetMetadataMode(c.mode);
        // The fixture stores no thumbnail image, and without a fallback extraction fails with "Bad
        // item ID", as the failure table shows. This lets the thumbnail row succeed.
        converter.SetThumbnailFallback(16);
        const WarnedRun run = ConvertInTask(converter, [&](const Converter& used, HEIC::ConversionResult& result) {
            if (c.thumbnail)
                used.ExtractThumbnail(Path(scratch / "big.heic"), Path(scratch / "out.jpg"), JPEG, 90, result);
            else
                used.Convert(Path(scratch / "big.heic"), Path(scratch / "out.jpg"), JPEG, 90, c.keepEXIF, result);
        });
        ASSERT_EQ(run.error, "");
        std::vector<Warning::Code> codes;
        for (const Warning& warning : run.result.warnings)
            codes.push_back(warning.code);
        EXPECT_EQ(codes, c.codes);
        if (!c.codes.empty())
        {
            // rfind with position 0 can match only at the very start, so a result of 0 means
            // "begins with". The rest of the text is left open, such as the size after "is trimmed
            // to".
            EXPECT_EQ(run.result.warnings.front().text.rfind(c.firstText, 0), 0u) << run.result.warnings.front().text;
        }
        // The same words as the log lines, in their order.
        const std::vector<std::string> texts = Texts(run.result.warnings);
        EXPECT_EQ(WarningLines(run.log, texts), texts);
    }
}

TEST(ConversionWarnings, AFailedConversionKeepsTheWarningsLoggedBeforeItsFailure)
{
    ScratchDirectory scratch;
    ImageFixture fixture = SingleImage(64, 48);
    EXIFSpec spec;
    spec.thumbnailSize = 70000;
    AddExif(fixture, EXIFItemData(spec));
    fixture.writer.Write(scratch / "big.heic");
    Converter converter;
    const WarnedRun run = ConvertInTask(converter, [&](const Converter& used, HEIC::ConversionResult& result) {
        // The input is fine and the output's directory is missing, so the failure comes after the
        // EXIF warning has been issued.
        used.Convert(Path(scratch / "big.heic"), Path(scratch / "absent/out.jpg"), JPEG, 90, true, result);
    });
    EXPECT_EQ(run.error, "Cannot open file for writing");
    // Exactly one also proves that the stale entry from ConvertInTask is gone, even though the
    // conversion failed.
    ASSERT_EQ(run.result.warnings.size(), 1u);
    EXPECT_EQ(run.result.warnings.front().code, Warning::Code::EXIFLeftOut);
    EXPECT_THAT(run.log, ::testing::Contains(run.result.warnings.front().text));

    // A conversion that fails before its metadata stage has logged none.
    const WarnedRun missing = ConvertInTask(converter, [&](const Converter& used, HEIC::ConversionResult& result) {
        used.Convert(Path(scratch / "missing.heic"), Path(scratch / "out.jpg"), JPEG, 90, true, result);
    });
    EXPECT_EQ(missing.error, "File is not a valid HEIC file");
    // The result is cleared even when the input cannot be opened, otherwise the stale entry would
    // still be here.
    EXPECT_TRUE(missing.result.warnings.empty());
}

// Metadata whose orientation cannot be read or set is left out of upright pixels under Carry:
// an EXIF block behind a broken TIFF header, an XMP packet that is not well-formed.
TEST(ConversionWarnings, MetadataThatCannotBeSetUprightIsLeftOutWithItsCode)
{
    ScratchDirectory scratch;
    ImageFixture fixture = SingleImage(64, 48);
    fixture.Rotate(3);
    Bytes exif = EXIFItemData(EXIFSpec());
    // Four bytes are copied, the string's terminating zero included: 4D 4D 2A 00. "MM" announces
    // big-endian order, in which the magic number 42 must be 00 2A, so the header is invalid.
    std::copy_n("MM*", 4, exif.begin() + 10);  // the TIFF header, after the offset field and "Exif\0\0"
    AddExif(fixture, exif);
    // Neither element is closed, so an XML parser must reject the packet.
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF>";
    const std::uint32_t xmp = fixture.writer.AddItem("mime", Bytes(packet.begin(), packet.end()));
    // The content type marks the mime item as XMP, and the cdsc reference below ties it to the
    // primary image as its description.
    fixture.writer.Item(xmp).contentType = "application/rdf+xml";
    fixture.writer.AddReference("cdsc", xmp, {fixture.primaryID});
    fixture.writer.Write(scratch / "broken.heic");
    Converter converter;
    converter.SetMetadataMode(HEIC::MetadataMode::Carry);
    const WarnedRun run = ConvertInTask(converter, [&](const Converter& used, HEIC::ConversionResult& result) {
        used.Convert(Path(scratch / "broken.heic"), Path(scratch / "out.jpg"), JPEG, 90, false, result);
    });
    ASSERT_EQ(run.error, "");
    // One warning for each piece of metadata, EXIF before XMP; the indexes below rely on both the
    // count and the order.
    ASSERT_EQ(run.result.warnings.size(), 2u);
    EXPECT_EQ(run.result.warnings[0].code, Warning::Code::EXIFLeftOut);
    EXPECT_EQ(run.result.warnings[0].text, "Warning: EXIF data has no valid TIFF header and is left out");
    EXPECT_EQ(run.result.warnings[1].code, Warning::Code::XMPLeftOut);
    EXPECT_EQ(run.result.warnings[1].text.rfind("Warning: XMP data is not well-formed XML and is left out: ", 0), 0u) << run.result.warnings[1].text;
    const std::vector<std::string> texts = Texts(run.result.warnings);
    EXPECT_EQ(WarningLines(run.log, texts), texts);
}
