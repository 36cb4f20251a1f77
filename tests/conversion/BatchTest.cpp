// Batches of files, the copy rules of Converter, the plain progress export and concurrent use.
#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Tessalume/Converter.h"
#include "Tessalume/Converter.hpp"
#include "support/ImageDecoding.hpp"
#include "ConversionHelpers.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Converter;
using HEIC::Path;
using namespace TessalumeTest;

namespace
{
    constexpr Converter::OutputFormat JPEG = Converter::OutputFormat::JPEG;
    constexpr Converter::OutputFormat PNG = Converter::OutputFormat::PNG;

    // Photos told apart by their pixels.
    RGBImage WritePhoto(const std::string& path, std::uint32_t seed, unsigned width = 32, unsigned height = 32)
    {
        // The seed decides the pixels, so two photos with different seeds can be told apart after
        // conversion. The returned picture is what the tests compare the decoded output with.
        ImageFixture fixture = SingleImage(width, height, seed);
        fixture.writer.Write(path);
        return fixture.stored;
    }

    // PNG is lossless, so its pixels can be compared for equality. The JPEG tests check sizes or a
    // mean difference instead.
    Bytes PNGPixels(const std::string& path) { return DecodePNG(ReadFileBytes(path)).pixels; }

    // The first list is taken by value and extended, so calls can be nested to chain the reports
    // of three files.
    std::vector<Report> Concatenate(std::vector<Report> a, const std::vector<Report>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
}

TEST(ConvertBatch, AListConvertsInPathOrderWithProgressSpreadOverIt)
{
    ScratchDirectory scratch;
    ASSERT_EQ(mkdir((scratch / "out").c_str(), 0755), 0);
    const RGBImage a = WritePhoto(scratch / "a.heic", 1);
    const RGBImage b = WritePhoto(scratch / "b.heic", 2);
    const Outcome outcome = RunConversion([&](const Converter& converter) {
        // The list is given as b, a, while the reports below are expected for a first: the order
        // of the list does not count.
        converter.Convert(std::vector<Path>{Path(scratch / "b.heic"), Path(scratch / "a.heic")}, Path(scratch / "out"), PNG, 90, false);
    });
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.reports, Concatenate(ExpectedReports("a.heic", false, false, 0, 2), ExpectedReports("b.heic", false, false, 1, 2)));
    // An assertion, not an expectation, because the lines below index into the reports and must
    // not run on a shorter list.
    ASSERT_EQ(outcome.reports.size(), 14u);
    // Each file takes seven reports, from step 0 to step 6, so two files span 12 steps. Report 6
    // ends the first file at 6/12 and report 7 starts the second at the same 6/12, which a double
    // holds exactly.
    EXPECT_EQ(outcome.reports[6].first, 0.5);
    EXPECT_EQ(outcome.reports[7].first, 0.5);
    EXPECT_EQ(outcome.reports.back().first, 1.0);
    EXPECT_EQ(PNGPixels(scratch / "out/a.png"), a.pixels);
    EXPECT_EQ(PNGPixels(scratch / "out/b.png"), b.pixels);
}

// The map is keyed by input path, and the outputs are numbered the other way round: B goes to
// 3.jpg and c to 1.jpg. Ordering by output would therefore give c, a, B and fail the comparison of
// reports.
TEST(ConvertBatch, AMapConvertsInPathOrderWhateverTheOutputs)
{
    ScratchDirectory scratch;
    WritePhoto(scratch / "B.heic", 1);
    WritePhoto(scratch / "a.heic", 2);
    WritePhoto(scratch / "c.heic", 3);
    // Upper case orders before lower case: B, a, c.
    const std::map<Path, Path> files = {{Path(scratch / "c.heic"), Path(scratch / "1.jpg")},
                                        {Path(scratch / "a.heic"), Path(scratch / "2.jpg")},
                                        {Path(scratch / "B.heic"), Path(scratch / "3.jpg")}};
    const Outcome outcome = RunConversion([&](const Converter& converter) { converter.Convert(files, JPEG, 80, false); });
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.reports, Concatenate(Concatenate(ExpectedReports("B.heic", false, true, 0, 3), ExpectedReports("a.heic", false, true, 1, 3)),
                                           ExpectedReports("c.heic", false, true, 2, 3)));
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
        EXPECT_EQ(DecodeJPEG(ReadFileBytes(scratch / name)).width, 32u) << name;
}

TEST(ConvertBatch, AnInputListedTwiceIsConvertedOnce)
{
    ScratchDirectory scratch;
    WritePhoto(scratch / "a.heic", 1);
    const Outcome outcome = RunConversion([&](const Converter& converter) {
        // The output directory is the scratch directory itself, so a.png lands beside its input.
        converter.Convert(std::vector<Path>{Path(scratch / "a.heic"), Path(scratch / "a.heic")}, Path(scratch.Path()), PNG, 90, false);
    });
    EXPECT_EQ(outcome.error, "");
    // The same reports as for a single file: the duplicate adds no second run and does not stretch
    // the progress scale to two files.
    EXPECT_EQ(outcome.reports, ExpectedReports("a.heic", false, false));
}

TEST(ConvertBatch, InputsOfOneNameWriteOneOutputTheLastWins)
{
    ScratchDirectory scratch;
    ASSERT_EQ(mkdir((scratch / "x").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((scratch / "y").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((scratch / "out").c_str(), 0755), 0);
    WritePhoto(scratch / "x/a.heic", 1);
    const RGBImage second = WritePhoto(scratch / "y/a.heic", 2);
    const Outcome outcome = RunConversion([&](const Converter& converter) {
        // y/a.heic is listed first but sorts after x/a.heic, so it is converted last and its
        // pixels are the ones left in out/a.png.
        converter.Convert(std::vector<Path>{Path(scratch / "y/a.heic"), Path(scratch / "x/a.heic")}, Path(scratch / "out"), PNG, 90, false);
    });
    EXPECT_EQ(outcome.error, "");
    // Two times seven reports: both inputs are converted although they share an output. Only equal
    // input paths are merged, not equal file names.
    EXPECT_EQ(outcome.reports.size(), 14u);
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"out", "x", "y"}));
    EXPECT_EQ(PNGPixels(scratch / "out/a.png"), second.pixels);
}

TEST(ConvertBatch, EmptyBatchesAndEmptyNamesFailBeforeAnything)
{
    ScratchDirectory scratch;
    WritePhoto(scratch / "a.heic", 1);
    // One failing call with the exact error text it must give; the description only labels a
    // failed expectation.
    struct Case
    {
        const char* what;
        std::function<void(const Converter&)> conversion;
        const char* message;
    };
    // Lists and maps, conversions and thumbnails are each tried empty. The empty names stand
    // beside a valid photo, once after it and once before it, so an output or a report would show
    // if the valid one were started.
    const Case cases[] = {
        {"empty list", [&](const Converter& c) { c.Convert(std::vector<Path>{}, Path(scratch.Path()), JPEG, 90, false); }, "No HEIC files provided"},
        {"empty map", [&](const Converter& c) { c.Convert(std::map<Path, Path>{}, JPEG, 90, false); }, "No HEIC files provided"},
        {"empty thumbnail list", [&](const Converter& c) { c.ExtractThumbnail(std::vector<Path>{}, Path(scratch.Path()), JPEG, 90); },
         "No HEIC files provided"},
        {"empty thumbnail map", [&](const Converter& c) { c.ExtractThumbnail(std::map<Path, Path>{}, PNG, 90); }, "No HEIC files provided"},
        {"empty name after a valid one",
         [&](const Converter& c) { c.Convert(std::vector<Path>{Path(scratch / "a.heic"), Path("")}, Path(scratch.Path()), JPEG, 90, false); },
         "Empty file name"},
        {"empty thumbnail name",
         [&](const Converter& c) { c.ExtractThumbnail(std::vector<Path>{Path(), Path(scratch / "a.heic")}, Path(scratch.Path()), JPEG, 90); },
         "Empty file name"},
    };
    for (const Case& c : cases)
    {
        const Outcome outcome = RunConversion(c.conversion);
        EXPECT_EQ(outcome.error, c.message) << c.what;
        EXPECT_TRUE(outcome.reports.empty()) << c.what;
    }
    // Checked once after all the cases: the input is still the sole entry, so no case left an
    // output behind.
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"a.heic"}));
}

TEST(ConvertBatch, TheFirstFailureEndsTheBatchAndEarlierOutputsStay)
{
    ScratchDirectory scratch;
    WritePhoto(scratch / "1.heic", 1);
    // Eight bytes of plain text, enough for the file to exist and be read but not to pass as HEIC.
    WriteFileBytes(scratch / "2.heic", {'n', 'o', 't', ' ', 'H', 'E', 'I', 'C'});
    WritePhoto(scratch / "3.heic", 3);
    const std::map<Path, Path> files = {{Path(scratch / "1.heic"), Path(scratch / "1.png")},
                                        {Path(scratch / "2.heic"), Path(scratch / "2.png")},
                                        {Path(scratch / "3.heic"), Path(scratch / "3.png")}};
    const Outcome outcome = RunConversion([&](const Converter& converter) { converter.Convert(files, PNG, 90, false); });
    EXPECT_EQ(outcome.error, "File is not a valid HEIC file");
    // Three files of six steps make 18. The first file uses up steps 0 to 6, so the second opens
    // at 6/18, and that opening report is the last one before the error.
    EXPECT_EQ(outcome.reports, Concatenate(ExpectedReports("1.heic", false, false, 0, 3), {{6.0 / 18.0, "2.heic - Reading HEIC file"}}));
    EXPECT_TRUE(Exists(scratch / "1.png"));
    EXPECT_FALSE(Exists(scratch / "2.png"));
    // 3.heic is a valid photo, so its missing output shows that the batch stopped rather than
    // skipped the bad file.
    EXPECT_FALSE(Exists(scratch / "3.png"));
}

TEST(ConvertBatch, ThumbnailBatchesAreUprightAndCarryNoEXIF)
{
    ScratchDirectory scratch;
    ASSERT_EQ(mkdir((scratch / "thumbs").c_str(), 0755), 0);
    std::map<std::string, RGBImage> thumbnails;
    for (const char* name : {"p.heic", "q.heic"})
    {
        ImageFixture fixture = SingleImage(64, 48);
        fixture.Rotate(1);
        // The thumbnail is stored as 32x24 and the fixture is rotated by one quarter turn, so the
        // expected picture is turned the same way and becomes 24x32.
        thumbnails[name] = TurnAnticlockwise(AddThumbnail(fixture, 32, 24, 1), 1);
        // The source does carry EXIF; without it the check for an empty EXIF block below would
        // prove nothing.
        AddExif(fixture, ExifItemData(true));
        fixture.writer.Write(scratch / name);
    }
    const Outcome list = RunConversion([&](const Converter& converter) {
        converter.ExtractThumbnail(std::vector<Path>{Path(scratch / "q.heic"), Path(scratch / "p.heic")}, Path(scratch / "thumbs"), JPEG, 90);
    });
    EXPECT_EQ(list.error, "");
    EXPECT_EQ(list.reports, Concatenate(ExpectedReports("p.heic", false, true, 0, 2), ExpectedReports("q.heic", false, true, 1, 2)));
    for (const char* name : {"p", "q"})
    {
        // With an output directory the name comes from the input: p.heic becomes thumbs/p.jpg.
        const Bytes jpeg = ReadFileBytes(scratch / "thumbs" + "/" + name + ".jpg");
        const DecodedJPEG image = DecodeJPEG(jpeg);
        EXPECT_EQ(image.width, 24u);
        EXPECT_EQ(image.height, 32u);
        EXPECT_TRUE(ExtractEXIFBlock(ListJPEGSegments(jpeg)).empty());
        // A small picture with sharp edges: most of it is edges for the 4:2:0 chroma.
        EXPECT_LT(MeanAbsoluteDifference(image.pixels, thumbnails[std::string(name) + ".heic"].pixels), 8.0);
    }

    const std::map<Path, Path> files = {{Path(scratch / "p.heic"), Path(scratch / "p.png")}};
    // The map form names its output itself, and PNG allows the exact comparison that JPEG did not.
    Converter().ExtractThumbnail(files, PNG, 90);
    EXPECT_EQ(PNGPixels(scratch / "p.png"), thumbnails["p.heic"].pixels);
}

// Copying and assigning leave the callback behind, while moving takes it along. One conversion
// makes seven reports, so the counter shows which callback ran, if any.
TEST(ConverterCopies, NeverCarryTheProgressCallback)
{
    ScratchDirectory scratch;
    WritePhoto(scratch / "a.heic", 1);
    int reports = 0;
    Converter original;
    original.SetProgressCallback([&reports](double, const std::string&) { ++reports; });
    const auto convert = [&](const Converter& converter) { converter.Convert(Path(scratch / "a.heic"), Path(scratch / "a.png"), PNG, 90, false); };

    Converter copy(original);
    convert(copy);
    EXPECT_EQ(reports, 0);

    Converter assigned;
    // Counts in hundreds to tell the two possible mistakes apart: 700 would mean the target kept
    // its old callback, 7 that it took over the source's.
    assigned.SetProgressCallback([&reports](double, const std::string&) { reports += 100; });
    assigned = original;
    convert(assigned);
    EXPECT_EQ(reports, 0);

    Converter& self = original;
    original = self;  // an assignment, even from itself, removes the callback
    convert(original);
    EXPECT_EQ(reports, 0);

    Converter moved;
    moved.SetProgressCallback([&reports](double, const std::string&) { ++reports; });
    Converter target(std::move(moved));
    convert(target);
    // The first conversion here that reports at all, so the count goes from 0 to 7.
    EXPECT_EQ(reports, 7);

    target.SetProgressCallback(nullptr);
    convert(target);
    EXPECT_EQ(reports, 7);
}

namespace
{
    // A plain function pointer cannot capture anything, so the reports are collected in a variable
    // outside the test. It outlives each test run and has to be cleared before use.
    std::vector<Report> plainReports;
    void PlainCallback(double value, const char* text) { plainReports.emplace_back(value, text); }
}

TEST(ConverterPlainExport, SetsAndRemovesAFunctionPointer)
{
    ScratchDirectory scratch;
    WritePhoto(scratch / "a.heic", 1);
    Converter converter;
    const auto convert = [&] { converter.Convert(Path(scratch / "a.heic"), Path(scratch / "a.jpg"), JPEG, 90, false); };

    plainReports.clear();
    HEIC_Converter_SetProgressCallback(&converter, PlainCallback);
    convert();
    EXPECT_EQ(plainReports, ExpectedReports("a.heic", false, true));

    HEIC_Converter_SetProgressCallback(nullptr, PlainCallback);  // ignored
    // Drops the reports of the first conversion, so that the final check sees just what arrives
    // after the callback was removed.
    plainReports.clear();
    HEIC_Converter_SetProgressCallback(&converter, nullptr);
    convert();
    EXPECT_TRUE(plainReports.empty());
}

TEST(ConverterProgress, AFailingCallbackEndsTheConversion)
{
    ScratchDirectory scratch;
    WritePhoto(scratch / "a.heic", 1);
    Converter converter;
    int calls = 0;
    // Throws at a given text rather than a given count; the number of calls is then checked
    // separately.
    converter.SetProgressCallback([&calls](double, const std::string& text) {
        ++calls;
        if (text == "a.heic - Writing bitmap image")
            throw std::runtime_error("stopped by the caller");
    });
    try
    {
        converter.Convert(Path(scratch / "a.heic"), Path(scratch / "a.jpg"), JPEG, 90, false);
        // Reached only if the exception was swallowed on its way through Convert.
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "stopped by the caller");
    }
    // The bitmap report is the fourth, and the call that throws is counted too because the counter
    // is raised first.
    EXPECT_EQ(calls, 4);
    // The conversion ended before any output appeared, not even a partial one.
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"a.heic"}));
    // The lock was released: the callback can be replaced and reports again.
    converter.SetProgressCallback([&calls](double, const std::string&) { ++calls; });
    converter.Convert(Path(scratch / "a.heic"), Path(scratch / "a.jpg"), JPEG, 90, false);
    // Four calls from the stopped conversion plus seven from the complete one.
    EXPECT_EQ(calls, 11);
}

TEST(ConverterConcurrent, ThreadsShareOneConverterAndItsCallback)
{
    ScratchDirectory scratch;
    // Each thread gets its own input, output and seed, so pixels mixed up between threads would
    // show in the final comparison.
    constexpr int threads = 4;
    std::vector<RGBImage> photos;
    for (int i = 0; i < threads; ++i)
        photos.push_back(WritePhoto(scratch / ("in" + std::to_string(i) + ".heic"), static_cast<std::uint32_t>(i + 1), 64, 48));

    Converter converter;
    // Atomic, so that the check for overlapping calls is not itself a data race. The increment
    // returns the previous value: anything but 0 means another thread is still inside the
    // callback.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<Report> reports;  // guarded by the converter's lock
    converter.SetProgressCallback([&](double value, const std::string& text) {
        if (inside++ != 0)
            overlapped = true;
        reports.emplace_back(value, text);
        --inside;
    });
    std::vector<std::thread> workers;
    // Sized before the threads start. Each thread writes just its own element, so the vector needs
    // no lock.
    std::vector<std::string> errors(threads);
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            // An exception leaving a thread's function would terminate the whole test program, so
            // it is kept as text and checked after the join.
            try
            {
                converter.Convert(Path(scratch / ("in" + std::to_string(i) + ".heic")), Path(scratch / ("out" + std::to_string(i) + ".png")), PNG, 90, false);
            }
            catch (const std::exception& error)
            {
                errors[i] = error.what();
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_FALSE(overlapped);
    // Seven reports for each of four threads, 28 in all. Just the number is checked, since the
    // threads may interleave their reports in any order.
    EXPECT_EQ(reports.size(), 7u * threads);
    for (int i = 0; i < threads; ++i)
    {
        EXPECT_EQ(errors[i], "");
        EXPECT_EQ(PNGPixels(scratch / ("out" + std::to_string(i) + ".png")), photos[i].pixels);
    }
}
