// Photos held in memory: File over bytes, and Converter from bytes to bytes. Each must behave
// as the same bytes in a file do: the same answers, output, failures and bounds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/File.hpp"
#include "ConversionHelpers.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"
#include "support/Causes.hpp"

using HEIC::Converter;
using HEIC::ErrorCode;
using HEIC::File;
using HEIC::FileOptions;
using HEIC::Path;
using namespace TessalumeTest;

namespace
{
    constexpr Converter::OutputFormat JPEG = Converter::OutputFormat::JPEG;
    constexpr Converter::OutputFormat PNG = Converter::OutputFormat::PNG;

    // The grid's sides, 100 and 70, are no multiples of 32, and the photo has both a quarter turn
    // and a thumbnail, so the tests built on it compare more than a plain upright image would.
    ImageFixture GridWithThumbnail()
    {
        ImageFixture fixture = GridImage(100, 70, 32, 32);
        fixture.Rotate(1);
        AddThumbnail(fixture, 32, 24);
        return fixture;
    }

    // The count is capped at the size, so a count that is too large gives the whole input and
    // never reads past its end. The subtraction in a call such as photo.size() - 100 is unsigned:
    // the photo must be longer than 100 bytes for that case to cut anything.
    Bytes Prefix(const Bytes& bytes, std::size_t count) { return Bytes(bytes.begin(), bytes.begin() + std::min(count, bytes.size())); }
}

TEST(MemoryFile, AnswersAsTheSameBytesInAFile)
{
    ScratchDirectory scratch;
    const Bytes bytes = GridWithThumbnail().writer.Build();
    WriteFileBytes(scratch / "photo.heic", bytes);
    const File onDisk{Path(scratch / "photo.heic")};
    const File inMemory(bytes, FileOptions());
    const File copy(inMemory);  // shares the bytes, opens nothing
    // The loop goes over pointers, so the copy made above is the object that is checked, not a
    // further copy made by the loop.
    for (const File* file : {&inMemory, &copy})
    {
        EXPECT_EQ(file->GetPath(), "");
        EXPECT_EQ(file->GetPrimaryItemID(), onDisk.GetPrimaryItemID());
        EXPECT_EQ(file->GetPrimaryThumbnailID(), onDisk.GetPrimaryThumbnailID());
        EXPECT_EQ(file->GetAllItemIDs(), onDisk.GetAllItemIDs());
        for (unsigned int id : onDisk.GetAllItemIDs())
        {
            SCOPED_TRACE(id);
            Bytes fromDisk, fromMemory;
            onDisk.GetItemData(id, fromDisk);
            file->GetItemData(id, fromMemory);
            EXPECT_EQ(fromMemory, fromDisk);
            // The grid's sides differ, so the width alone tells whether the quarter turn was
            // counted: 70 when it was, 100 when not.
            EXPECT_EQ(file->GetItemUprightSize(id).width, onDisk.GetItemUprightSize(id).width);
        }
    }
}

// Bytes that do not make a HEIC file fail as a file of those bytes does, with its code and
// message: no bytes, text, the boxes cut short, the item data cut off.
TEST(MemoryFile, FailsAsAFileOfTheSameBytes)
{
    ScratchDirectory scratch;
    const Bytes photo = SingleImage(64, 48).writer.Build();
    const struct
    {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"no bytes", {}},
        {"text", Bytes{'n', 'o', 't', ' ', 'H', 'E', 'I', 'C'}},
        {"the first 40 bytes", Prefix(photo, 40)},
        {"all but the last 100 bytes", Prefix(photo, photo.size() - 100)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one file name, so the bytes have to be written before the file is opened
        // in the same round.
        WriteFileBytes(scratch / "cut.heic", c.bytes);
        // The File is built in the argument, inside the lambda given to FailureOf. A failure on
        // opening and one on reading the primary item are therefore caught alike, whichever step
        // notices the damage first.
        const auto openAndRead = [](const File& file) {
            Bytes data;
            file.GetItemData(file.GetPrimaryItemID(), data);
        };
        const Failure fromDisk = FailureOf([&] { openAndRead(File(Path(scratch / "cut.heic"))); });
        const Failure fromMemory = FailureOf([&] { openAndRead(File(c.bytes, FileOptions())); });
        // The file's failure is the yardstick for the message and the code. If the file did not
        // fail, two empty results could agree below, so the test stops here.
        ASSERT_TRUE(fromDisk.thrown);
        EXPECT_TRUE(fromMemory.thrown);
        EXPECT_EQ(fromMemory.message, fromDisk.message);
        EXPECT_EQ(fromMemory.code, fromDisk.code);
    }
}

// From bytes to bytes: the very bytes that the conversion of the same file writes, for each
// format and for the thumbnail, under the converter's settings.
TEST(MemoryConversion, GivesTheBytesOfTheFileConversion)
{
    ScratchDirectory scratch;
    const Bytes photo = GridWithThumbnail().writer.Build();
    WriteFileBytes(scratch / "photo.heic", photo);
    const struct
    {
        const char* what;
        Converter::OutputFormat format;
        bool thumbnail;
        int pngLevel;
    } cases[] = {
        {"JPEG", JPEG, false, Converter::DocumentedPNG},
        {"PNG", PNG, false, Converter::DocumentedPNG},
        {"PNG deflated in bands", PNG, false, 6},
        {"thumbnail JPEG", JPEG, true, Converter::DocumentedPNG},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new converter for each case keeps the PNG level of one case from reaching the next.
        Converter converter;
        converter.SetPNGCompressionLevel(c.pngLevel);
        Bytes inMemory;
        if (c.thumbnail)
        {
            converter.ExtractThumbnail(Path(scratch / "photo.heic"), Path(scratch / "out"), c.format, 80);
            converter.ExtractThumbnail(photo, inMemory, c.format, 80);
        }
        else
        {
            converter.Convert(Path(scratch / "photo.heic"), Path(scratch / "out"), c.format, 80, false);
            converter.Convert(photo, inMemory, c.format, 80, false);
        }
        // This compares whole files, so the encoders must give the same bytes for the same pixels
        // and settings on both runs. The scratch output has one name for all cases and is read
        // before the next case writes it.
        EXPECT_EQ(inMemory, ReadFileBytes(scratch / "out"));
    }
}

TEST(MemoryConversion, ReportsProgressWithoutAName)
{
    const Bytes photo = SingleImage(64, 48).writer.Build();
    Bytes output;
    const Outcome outcome = RunConversion([&](const Converter& converter) { converter.Convert(photo, output, JPEG, 90, false); });
    ASSERT_EQ(outcome.error, "");
    // Two reports at least make the first and the last distinct, and front() and back() need a
    // list that is not empty.
    ASSERT_GE(outcome.reports.size(), 2u);
    // The text is compared literally. It starts at the separator because there is no file name to
    // put before it.
    EXPECT_EQ(outcome.reports.front(), Report(0.0, " - Reading HEIC file"));
    EXPECT_EQ(outcome.reports.back(), Report(1.0, " - Conversion successfull"));
}

// A failure leaves the output as it was; the converter's limits bound bytes as they bound files.
TEST(MemoryConversion, AFailureLeavesTheOutputAlone)
{
    const Bytes photo = SingleImage(64, 48).writer.Build();
    HEIC::LimitSettings small;
    // The 64x48 photo has 3072 pixels, far over this bound of 100, while the other two cases keep
    // the default limits and fail for their own reasons.
    small.maxImageArea = 100;
    const struct
    {
        const char* what;
        Bytes input;
        HEIC::LimitSettings limits;
        ErrorCode code;
    } cases[] = {
        {"no bytes", {}, HEIC::LimitSettings(), ErrorCode::NotHEIF},
        {"cut short", Prefix(photo, photo.size() / 2), HEIC::LimitSettings(), ErrorCode::CorruptData},
        {"over the area bound", photo, small, ErrorCode::LimitExceeded},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Converter converter;
        converter.SetLimits(c.limits);
        // Three known bytes go in beforehand, so an output that was cleared or partly written
        // shows as a difference.
        Bytes output{1, 2, 3};
        const Failure failure = FailureOf([&] { converter.Convert(c.input, output, PNG, 90, false); });
        EXPECT_TRUE(failure.thrown);
        EXPECT_EQ(failure.code, c.code) << failure.message;
        EXPECT_EQ(output, (Bytes{1, 2, 3}));
    }
}
