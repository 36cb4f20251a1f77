// What the tool adds to a library's message it reads from the failure's code, never from the
// message's words: the same words explained under different codes are explained differently.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "Commands.hpp"
#include "../conversion/ScratchDirectory.hpp"

using HEIC::ErrorCode;
using Tool::LibraryFailure;

// Puts a small JPEG under a HEIC name and a folder in a scratch directory, since the explanations
// depend on what the paths lead to as well as on the code. ReadFailure turns a caught exception
// into a LibraryFailure; ExplainFailure appends a parenthesis to its message, StateFailure words a
// line of its own, and FailureLine gives the one or the other with details. Each table holds the
// message fixed, so that a change in the text can come only from the code or the paths.
TEST(Explain, TheCodeDecidesWhatIsAddedToTheMessage)
{
    TessalumeTest::ScratchDirectory scratch;
    const std::string jpeg = scratch / "photo.heic";
    // The length 20 is given because the header contains NULs, at which a plain literal would end
    // after four bytes. The temporary stream closes at the end of the statement, so the bytes are
    // on disk before the path is used.
    std::ofstream(jpeg, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20);
    const std::string missing = scratch / "missing.heic";
    const std::string folder = scratch / "folder";
    std::filesystem::create_directory(folder);
    // Copied into a string at once, as a later strerror call may reuse its buffer; the expected
    // texts then follow the C library's own wording.
    const std::string noSuchFile = std::strerror(ENOENT);

    struct Case
    {
        const char* what;
        std::string input;
        std::string output;
        std::optional<ErrorCode> code;
        // Empty where the message has to stay bare.
        std::string explained;  // after the message "M"
    };
    // The photo gives "M (is a JPEG image, not a HEIF file)" under NotHEIF but plain "M" under
    // Internal. A failed write blames the path at fault: the absent directory for absent/out.jpg,
    // the output itself when that is a folder. NoSpace adds nothing even though that directory is
    // absent.
    const Case cases[] = {
        {"a missing input", missing, "", ErrorCode::FileNotFound, " (" + noSuchFile + ")"},
        {"an input that is a directory", folder, "", ErrorCode::ReadFailed, std::string(" (") + std::strerror(EISDIR) + ")"},
        {"a photo of another kind", jpeg, "", ErrorCode::NotHEIF, " (is a JPEG image, not a HEIF file)"},
        {"a limit, on a photo of another kind", jpeg, "", ErrorCode::LimitExceeded, " (is a JPEG image, not a HEIF file)"},
        {"a failure that is not the library's, on a photo of another kind", jpeg, "", std::nullopt, " (is a JPEG image, not a HEIF file)"},
        {"the library's own failure, on a photo of another kind", jpeg, "", ErrorCode::Internal, ""},
        {"a read failure, on a photo of another kind", jpeg, "", ErrorCode::ReadFailed, ""},
        {"an output in a missing directory", jpeg, scratch / "absent/out.jpg", ErrorCode::WriteFailed,
         " (" + scratch / "absent" + ": " + noSuchFile + ")"},
        {"an output that is a directory", jpeg, folder, ErrorCode::WriteFailed, " (" + folder + ": " + std::strerror(EISDIR) + ")"},
        {"no space for the output", jpeg, scratch / "absent/out.jpg", ErrorCode::NoSpace, ""},
        {"a damaged file, whose input is missing by now", missing, "", ErrorCode::CorruptData, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Made anew for each row, so that the cause set for the last check does not reach the next
        // row's first one.
        LibraryFailure failure;
        failure.message = "M";
        failure.code = c.code;
        EXPECT_EQ(Tool::ExplainFailure(c.input, c.output, failure, false), "M" + c.explained);
        // With -v the cause that the library kept is told instead, whatever the code.
        failure.cause = "the cause";
        EXPECT_EQ(Tool::ExplainFailure(c.input, c.output, failure, true), "M (the cause)");
    }
}

// The outer exception supplies message and code, the one nested in it the cause; neither text is
// mixed into the other.
TEST(Explain, AFailureIsReadWithItsCodeAndCauses)
{
    try
    {
        try
        {
            throw std::system_error(ENOENT, std::generic_category(), "in.heic");
        }
        catch (const std::system_error&)
        {
            // Has to be called inside the handler: it stores the exception being handled as the
            // nested one, here the system_error.
            std::throw_with_nested(HEIC::Error(ErrorCode::FileNotFound, "File is not a valid HEIC file"));
        }
    }
    catch (const std::exception& error)
    {
        // Caught by reference, so the object keeps its full type, and with it the code and the
        // nested exception.
        const LibraryFailure failure = Tool::ReadFailure(error);
        EXPECT_EQ(failure.message, "File is not a valid HEIC file");
        EXPECT_EQ(failure.code, ErrorCode::FileNotFound);
        EXPECT_EQ(failure.cause, "in.heic: " + std::string(std::strerror(ENOENT)));
    }
    // An exception from outside the library has no code, which is not the same as Internal, and
    // without nesting the cause is empty. The exception is gone after this statement, so the
    // result cannot lean on it.
    const LibraryFailure plain = Tool::ReadFailure(std::runtime_error("plain"));
    EXPECT_EQ(plain.message, "plain");
    EXPECT_FALSE(plain.code.has_value());
    EXPECT_EQ(plain.cause, "");
}

TEST(Explain, TheDefaultLineNamesTheCauseByTheCode)
{
    TessalumeTest::ScratchDirectory scratch;
    const std::string jpeg = scratch / "photo.heic";
    std::ofstream(jpeg, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20);
    const std::string folder = scratch / "folder";
    std::filesystem::create_directory(folder);
    struct Case
    {
        std::string input;
        std::string output;
        std::optional<ErrorCode> code;
        std::string line;
    };
    // The message is a decoder's words: only the codes that name their cause with it show it.
    const std::string decoder = "Error sending an AV packet: Invalid data found when processing input (-1094995529)";
    // NotHEIF names the kind only when the input shows one: the photo is told to be a JPEG, the
    // missing file is not. CorruptData on that photo also becomes "not a HEIF file", while
    // Unsupported and LimitExceeded keep the decoder's words for the same photo.
    const Case cases[] = {
        {scratch / "missing.heic", "", ErrorCode::FileNotFound, "no such file"},
        {jpeg, "", ErrorCode::PermissionDenied, "permission denied: the file may not be read"},
        {folder, "", ErrorCode::ReadFailed, "cannot be read: is a directory"},
        {jpeg, "", ErrorCode::NotHEIF, "not a HEIF file: is a JPEG image"},
        {scratch / "missing.heic", "", ErrorCode::NotHEIF, "not a HEIF file"},
        {scratch / "missing.heic", "", ErrorCode::CorruptData, "damaged data (-v tells more)"},
        {jpeg, "", ErrorCode::CorruptData, "not a HEIF file: is a JPEG image"},
        {jpeg, "", ErrorCode::Unsupported, "unsupported: " + decoder},
        {jpeg, "", ErrorCode::LimitExceeded, "over the limit: " + decoder},
        {jpeg, scratch / "absent/out.jpg", ErrorCode::WriteFailed, "cannot write " + scratch / "absent/out.jpg" + ": " + scratch / "absent" + ": no such file or directory"},
        {jpeg, folder, ErrorCode::WriteFailed, "cannot write " + folder + ": is a directory"},
        {jpeg, scratch / "out.jpg", ErrorCode::NoSpace, "no space left on the device for " + scratch / "out.jpg"},
        {jpeg, "", std::nullopt, decoder},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        LibraryFailure failure;
        failure.message = decoder;
        failure.code = c.code;
        failure.cause = "beneath";
        EXPECT_EQ(Tool::StateFailure(c.input, c.output, failure), c.line);
        // With the fourth argument true, the line is ExplainFailure's, without the cause.
        EXPECT_EQ(Tool::FailureLine(c.input, c.output, failure, true, false), Tool::ExplainFailure(c.input, c.output, failure, false));
        // The row without a code is left out, since its line is already the message; for the
        // others the fifth argument adds message and cause in brackets after the short line.
        if (c.line != decoder)
        {
            EXPECT_EQ(Tool::FailureLine(c.input, c.output, failure, false, true), c.line + " [" + decoder + " (beneath)]");
        }
    }
}
