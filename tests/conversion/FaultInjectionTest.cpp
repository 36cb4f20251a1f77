// Faults of the disk and of the input, and load, during whole conversions: outputs that cannot
// be written, a full disk, inputs that change under an open File, eight conversions at once on
// one Converter, and a task destroyed mid-run. After each the process goes on, the error is the
// library's clear message, and an output that existed before is neither lost nor half-written.
//
// The tests run as root in CI, where permissions stop nothing: a read-only directory is made with
// the immutable attribute, a full disk with a file-size limit, a small tmpfs in a private mount
// namespace, or a copy of the /dev/full device node. Where a condition cannot be made, the test
// is skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Tessalume/Converter.hpp"
#include "Tessalume/File.hpp"
#include "Tessalume/Path.hpp"
#include "Tessalume/Task.hpp"
#include "support/HEICWriter.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"
#include "support/TIFFWebPDecoding.hpp"

using namespace TessalumeTest;
using Format = HEIC::Converter::OutputFormat;

namespace
{
    // A phone-like photo: a 160x120 grid of six 64x64 tiles turned a quarter (so 120x160
    // upright), with an ICC profile, EXIF data and a thumbnail. Made once per process.
    struct Sample
    {
        Bytes bytes;
        std::uint64_t mediaDataStart = 0;  // first byte of the mdat body
        std::uint64_t lastTileEnd = 0;     // one past the last byte of the last tile's data
    };

    const Sample& SamplePhotoFile()
    {
        static const Sample sample = [] {
            PhoneLayoutOptions options;
            options.width = 160;
            options.height = 120;
            options.tileWidth = 64;
            options.tileHeight = 64;
            options.thumbnailWidth = 32;
            options.thumbnailHeight = 24;
            options.rotation = 3;
            PhoneLayout phone = MakePhoneLayout(options);
            BuiltLayout layout;
            Sample made;
            made.bytes = phone.writer.Build(layout);
            made.mediaDataStart = layout.mediaDataStart;
            for (std::uint32_t tile : phone.tileIDs)
                for (const auto& piece : layout.pieces.at(tile))
                    made.lastTileEnd = std::max(made.lastTileEnd, piece.first + piece.second);
            return made;
        }();
        return sample;
    }
    const Bytes& SamplePhoto() { return SamplePhotoFile().bytes; }
    constexpr std::uint64_t UprightWidth = 120;
    constexpr std::uint64_t UprightHeight = 160;

    // What an output file held before the conversion that failed to replace it.
    const Bytes PreviousOutput = {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'o', 'u', 't', 'p', 'u', 't'};

    std::set<std::string> ListDirectory(const std::string& path)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The message of the std::runtime_error that `action` throws; fails the test when it
    // throws something else or nothing.
    std::string ErrorOf(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        catch (...)
        {
            ADD_FAILURE() << "threw something other than std::runtime_error";
            return "";
        }
        ADD_FAILURE() << "did not fail";
        return "";
    }

    void ExpectCompleteImage(const std::string& path, Format format)
    {
        ASSERT_TRUE(FileExists(path)) << path;
        const Bytes bytes = ReadFile(path);
        if (format == Format::JPEG)
        {
            DecodedJPEG image = DecodeJPEG(bytes);
            EXPECT_EQ(image.width, UprightWidth);
            EXPECT_EQ(image.height, UprightHeight);
        }
        else if (format == Format::PNG)
        {
            DecodedPNG image = DecodePNG(bytes);
            EXPECT_EQ(image.width, UprightWidth);
            EXPECT_EQ(image.height, UprightHeight);
        }
        else if (format == Format::TIFF)
        {
            DecodedTIFF image = DecodeTIFF(bytes);
            EXPECT_EQ(image.width, UprightWidth);
            EXPECT_EQ(image.height, UprightHeight);
        }
        else
        {
            DecodedWebP image = DecodeWebP(bytes);
            EXPECT_EQ(image.width, UprightWidth);
            EXPECT_EQ(image.height, UprightHeight);
        }
    }

    const Format EveryFormat[] = {Format::JPEG, Format::PNG, Format::TIFF, Format::WebP};

    bool IsRoot() { return geteuid() == 0; }

    // Makes a directory refuse new entries, also for root, while it lives; false when this
    // system offers no way.
    class ReadOnlyDirectory
    {
    public:
        explicit ReadOnlyDirectory(const std::string& path) : path(path)
        {
            if (!IsRoot())
            {
                made = chmod(path.c_str(), 0555) == 0;
                return;
            }
            descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            if (descriptor >= 0 && ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0)
            {
                flags |= FS_IMMUTABLE_FL;
                made = ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
            }
        }
        ~ReadOnlyDirectory()
        {
            if (!IsRoot())
                chmod(path.c_str(), 0755);
            else if (descriptor >= 0)
            {
                int flags = 0;
                if (ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0)
                {
                    flags &= ~FS_IMMUTABLE_FL;
                    ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
                }
                close(descriptor);
            }
        }
        bool made = false;

    private:
        std::string path;
        int descriptor = -1;
    };

    // Lets writes past `bytes` fail with EFBIG instead of ending the process, while it lives.
    class FileSizeLimit
    {
    public:
        explicit FileSizeLimit(rlim_t bytes)
        {
            previousHandler = signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &previous);
            struct rlimit limit = previous;
            limit.rlim_cur = bytes;
            made = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
        ~FileSizeLimit()
        {
            setrlimit(RLIMIT_FSIZE, &previous);
            signal(SIGXFSZ, previousHandler);
        }
        bool made = false;

    private:
        struct rlimit previous {};
        sighandler_t previousHandler;
    };

    // A tmpfs of `bytes` mounted at `path` in a mount namespace of this process alone, so that
    // nothing outside the test sees it and nothing is left mounted if the test dies.
    class SmallFileSystem
    {
    public:
        SmallFileSystem(const std::string& path, std::size_t bytes) : path(path)
        {
            if (!IsRoot() || unshare(CLONE_NEWNS) != 0)
                return;
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return;
            const std::string options = "size=" + std::to_string(bytes);
            made = mount("tessalume-test", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
        }
        ~SmallFileSystem()
        {
            if (made)
                umount2(path.c_str(), MNT_DETACH);
        }
        bool made = false;

    private:
        std::string path;
    };

    class FaultInjection : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            input = directory.File("photo.heic");
            WriteFile(input, SamplePhoto());
        }

        void Convert(const std::string& output, Format format = Format::JPEG) const
        {
            converter.Convert(HEIC::Path(input), HEIC::Path(output), format, 90, false);
        }

        TemporaryDirectory directory;
        std::string input;
        HEIC::Converter converter;
    };

    // ---- outputs that cannot be written ------------------------------------------------------

    TEST_F(FaultInjection, OutputInPlacesThatCannotHoldFiles)
    {
        struct Case
        {
            const char* what;
            std::string output;
        };
        const std::vector<Case> cases = {
            {"missing directory", directory.File("missing/out.jpg")},
            {"missing directories", directory.File("missing/deeper/out.jpg")},
            {"directory that is a regular file", input + "/out.jpg"},
            {"pseudo file system", "/proc/tessalume-fault-injection.jpg"},
            {"empty file name", directory.GetPath() + "/"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            for (Format format : {Format::JPEG, Format::PNG})
                EXPECT_EQ(ErrorOf([&] { Convert(c.output, format); }), "Cannot open file for writing");
        }
        EXPECT_EQ(ListDirectory(directory.GetPath()), (std::set<std::string>{"photo.heic"}));
        EXPECT_EQ(ReadFile(input), SamplePhoto());
        EXPECT_FALSE(FileExists("/proc/tessalume-fault-injection.jpg"));
    }

    TEST_F(FaultInjection, OutputPathThatIsADirectoryStaysOne)
    {
        const std::string output = directory.File("out.jpg");
        ASSERT_TRUE(std::filesystem::create_directory(output));
        WriteFile(output + "/kept.txt", PreviousOutput);
        for (Format format : {Format::JPEG, Format::PNG})
            EXPECT_EQ(ErrorOf([&] { Convert(output, format); }), "Cannot open file for writing");
        EXPECT_TRUE(std::filesystem::is_directory(output));
        EXPECT_EQ(ReadFile(output + "/kept.txt"), PreviousOutput);
        EXPECT_EQ(ListDirectory(directory.GetPath()), (std::set<std::string>{"photo.heic", "out.jpg"}));
    }

    TEST_F(FaultInjection, ReadOnlyDirectoryKeepsTheExistingOutput)
    {
        const std::string outputs = directory.File("outputs");
        ASSERT_TRUE(std::filesystem::create_directory(outputs));
        const std::string output = outputs + "/photo.jpg";
        WriteFile(output, PreviousOutput);
        {
            ReadOnlyDirectory readOnly(outputs);
            if (!readOnly.made)
                GTEST_SKIP() << "this file system cannot make a directory read-only for root";
            bool failed = false;
            std::string message;
            try
            {
                Convert(output);
            }
            catch (const std::runtime_error& error)
            {
                failed = true;
                message = error.what();
            }
            // Either the existing file is left exactly as it was, with the library's message,
            // or (when the library writes into the file it may still open) it is complete.
            if (failed)
            {
                EXPECT_EQ(message, "Cannot open file for writing");
                EXPECT_EQ(ReadFile(output), PreviousOutput);
            }
            else
                ExpectCompleteImage(output, Format::JPEG);
            EXPECT_EQ(ListDirectory(outputs), (std::set<std::string>{"photo.jpg"}));
        }
    }

    // ---- a full disk -------------------------------------------------------------------------

    // The disk fills in the middle of the file, whatever its format.
    TEST_F(FaultInjection, FileSizeLimitKeepsTheExistingOutput)
    {
        for (Format format : EveryFormat)
        {
            SCOPED_TRACE(static_cast<int>(format));
            const std::string output = directory.File("photo.jpg");
            WriteFile(output, PreviousOutput);
            std::string message;
            {
                FileSizeLimit limit(1024);  // each file is several kilobytes
                if (!limit.made)
                    GTEST_SKIP() << "cannot limit the file size";
                message = ErrorOf([&] { Convert(output, format); });
            }
            EXPECT_EQ(message, "Cannot write file");
            EXPECT_EQ(ReadFile(output), PreviousOutput);
            EXPECT_EQ(ListDirectory(directory.GetPath()), (std::set<std::string>{"photo.heic", "photo.jpg"}));

            // With room again the same conversion succeeds: nothing was left in a broken state.
            Convert(output, format);
            ExpectCompleteImage(output, format);
        }
    }

    TEST_F(FaultInjection, FullFileSystemKeepsTheExistingOutput)
    {
        const std::string mountPoint = directory.File("small");
        ASSERT_TRUE(std::filesystem::create_directory(mountPoint));
        SmallFileSystem fileSystem(mountPoint, 8192);
        if (!fileSystem.made)
            GTEST_SKIP() << "cannot mount a small tmpfs here";
        const std::string output = mountPoint + "/photo.png";
        WriteFile(output, PreviousOutput);
        // Fill what is left, so that not even the first block of the new file fits.
        {
            std::FILE* filler = std::fopen((mountPoint + "/filler").c_str(), "wb");
            ASSERT_NE(filler, nullptr);
            const std::vector<char> block(4096, 'x');
            while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0)
            {
            }
            std::fclose(filler);
        }
        for (Format format : EveryFormat)
        {
            const std::string message = ErrorOf([&] { Convert(output, format); });
            EXPECT_TRUE(message == "Cannot write file" || message == "Cannot open file for writing") << message;
            EXPECT_EQ(ReadFile(output), PreviousOutput);
            EXPECT_EQ(ListDirectory(mountPoint), (std::set<std::string>{"filler", "photo.png"}));
        }
    }

    // An output that names a device is written into, never replaced: /dev/full reports the full
    // disk, /dev/null takes the bytes, and both device nodes stay what they were. The nodes are
    // copies in the test's own directory, so a fault cannot harm the system's /dev.
    TEST_F(FaultInjection, DeviceOutputsAreWrittenIntoNotReplaced)
    {
        struct Case
        {
            const char* name;
            unsigned int minor;  // of the memory devices, major 1
            bool writable;
        };
        const std::vector<Case> cases = {{"full", 7, false}, {"null", 3, true}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::string node = directory.File(c.name);
            if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, c.minor)) != 0)
                GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);
            if (c.writable)
                EXPECT_NO_THROW(Convert(node));
            else
                EXPECT_EQ(ErrorOf([&] { Convert(node); }), "Cannot write file");
            struct stat attributes;
            ASSERT_EQ(stat(node.c_str(), &attributes), 0);
            EXPECT_TRUE(S_ISCHR(attributes.st_mode)) << "the device node was replaced";
        }
        EXPECT_EQ(ListDirectory(directory.GetPath()), (std::set<std::string>{"photo.heic", "full", "null"}));
    }

    // ---- inputs that change under an open File -----------------------------------------------

    // Changes of the input made after the File has parsed it and before its item data is read.
    struct InputChange
    {
        const char* what;
        std::function<void(const std::string& path)> apply;
        bool mustFail;  // false: the data can still be read (an open file outlives its name)
    };

    const std::vector<InputChange>& InputChanges()
    {
        auto cutTo = [](std::uint64_t size) {
            return [size](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0); };
        };
        const Sample& sample = SamplePhotoFile();
        static const std::vector<InputChange> changes = {
            {"removed", [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }, false},
            {"cut inside the last tile", cutTo(sample.lastTileEnd - 1), true},
            {"cut where the media data begins", cutTo(sample.mediaDataStart), true},
            {"truncated to nothing", cutTo(0), true},
        };
        return changes;
    }

    TEST_F(FaultInjection, InputChangedBetweenOpenAndRead)
    {
        for (const InputChange& change : InputChanges())
        {
            SCOPED_TRACE(change.what);
            WriteFile(input, SamplePhoto());
            HEIC::File file{HEIC::Path(input)};
            change.apply(input);
            std::vector<HEIC::Tile> tiles;
            if (change.mustFail)
                EXPECT_FALSE(ErrorOf([&] { file.GetItemHEVCTiles(file.GetPrimaryItemID(), tiles); }).empty());
            else
            {
                file.GetItemHEVCTiles(file.GetPrimaryItemID(), tiles);
                EXPECT_EQ(tiles.size(), 6u);
            }
            // Every item: data or a clear error, never a crash or a huge allocation.
            for (unsigned int id : file.GetAllItemIDs())
            {
                std::vector<std::uint8_t> data;
                try
                {
                    file.GetItemData(id, data);
                    EXPECT_LE(data.size(), SamplePhoto().size());
                }
                catch (const std::runtime_error& error)
                {
                    EXPECT_TRUE(change.mustFail);
                    EXPECT_STRNE(error.what(), "");
                }
            }
        }
    }

    // The same through a whole conversion: the input changes when the converter logs that it has
    // opened the file and picked the item, before it reads any tile.
    TEST_F(FaultInjection, InputChangedWhileTaskConverts)
    {
        const std::string output = directory.File("photo.jpg");
        for (const InputChange& change : InputChanges())
        {
            SCOPED_TRACE(change.what);
            WriteFile(input, SamplePhoto());
            WriteFile(output, PreviousOutput);
            bool changed = false;
            HEIC::Task task([&] { Convert(output); });
            task.SetLogMessageCallback([&](const std::string& line) {
                if (!changed && line.find(" - extracting item ID ") != std::string::npos)
                {
                    changed = true;
                    change.apply(input);
                }
            });
            task.Run();
            task.WaitUntilFinished();
            ASSERT_TRUE(changed) << "the conversion logged no item extraction";

            std::exception_ptr failure = task.GetLastRunException();
            if (change.mustFail)
            {
                ASSERT_NE(failure, nullptr);
            }
            if (failure)
            {
                EXPECT_FALSE(ErrorOf([&] { std::rethrow_exception(failure); }).empty());
                EXPECT_EQ(ReadFile(output), PreviousOutput);
            }
            else
                ExpectCompleteImage(output, Format::JPEG);
            std::set<std::string> expected = {"photo.jpg"};
            if (FileExists(input))
                expected.insert("photo.heic");
            EXPECT_EQ(ListDirectory(directory.GetPath()), expected);
        }
    }

    // ---- load --------------------------------------------------------------------------------

    TEST_F(FaultInjection, ConcurrentConversionsShareOneConverter)
    {
        constexpr int ThreadCount = 8;
        for (int i = 0; i < ThreadCount; ++i)
            WriteFile(directory.File("photo-" + std::to_string(i) + ".heic"), SamplePhoto());

        std::mutex reportsLock;
        std::map<std::string, std::vector<double>> reports;  // by file name
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        converter.SetProgressCallback([&](double value, const std::string& text) {
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            std::this_thread::yield();  // give an unguarded caller the chance to overlap
            {
                std::lock_guard<std::mutex> guard(reportsLock);
                reports[text.substr(0, text.find(" - "))].push_back(value);
            }
            inside.fetch_sub(1);
        });

        std::vector<std::string> failures(ThreadCount);
        std::vector<std::thread> threads;
        for (int i = 0; i < ThreadCount; ++i)
            threads.emplace_back([&, i] {
                const std::string name = "photo-" + std::to_string(i);
                const Format format = i % 2 == 0 ? Format::JPEG : Format::PNG;
                try
                {
                    converter.Convert(HEIC::Path(directory.File(name + ".heic")),
                                      HEIC::Path(directory.File(name + (i % 2 == 0 ? ".jpg" : ".png"))), format, 85,
                                      i % 4 == 0);
                }
                catch (const std::exception& error)
                {
                    failures[i] = error.what();
                }
            });
        for (auto& thread : threads)
            thread.join();

        EXPECT_FALSE(overlapped) << "the progress callback was entered by two threads at once";
        for (int i = 0; i < ThreadCount; ++i)
        {
            const std::string name = "photo-" + std::to_string(i);
            SCOPED_TRACE(name);
            EXPECT_EQ(failures[i], "");
            const std::vector<double>& values = reports[name + ".heic"];
            EXPECT_EQ(values, (std::vector<double>{0, 1 / 6.0, 2 / 6.0, 3 / 6.0, 4 / 6.0, 5 / 6.0, 1}));
            if (i % 4 == 0)
            {
                // Kept as stored (EXIF carries the orientation): 160x120.
                DecodedJPEG image = DecodeJPEG(ReadFile(directory.File(name + ".jpg")));
                EXPECT_EQ(image.width, 160u);
                EXPECT_EQ(image.height, 120u);
            }
            else
                ExpectCompleteImage(directory.File(name + (i % 2 == 0 ? ".jpg" : ".png")),
                                    i % 2 == 0 ? Format::JPEG : Format::PNG);
        }
        EXPECT_EQ(reports.size(), static_cast<std::size_t>(ThreadCount));
    }

    TEST_F(FaultInjection, ConcurrentConversionsToOneOutputLeaveOneWholeFile)
    {
        constexpr int ThreadCount = 8;
        const std::string output = directory.File("photo.png");
        WriteFile(output, PreviousOutput);
        std::vector<std::string> failures(ThreadCount);
        std::vector<std::thread> threads;
        for (int i = 0; i < ThreadCount; ++i)
            threads.emplace_back([&, i] {
                try
                {
                    Convert(output, Format::PNG);
                }
                catch (const std::exception& error)
                {
                    failures[i] = error.what();
                }
            });
        for (auto& thread : threads)
            thread.join();
        for (const auto& failure : failures)
            EXPECT_EQ(failure, "");
        ExpectCompleteImage(output, Format::PNG);
        EXPECT_EQ(ListDirectory(directory.GetPath()), (std::set<std::string>{"photo.heic", "photo.png"}));
    }

    // A task whose handle is destroyed while its conversion runs: the destruction waits for the
    // run, which completes; nothing that the run uses has gone away under it.
    TEST_F(FaultInjection, TaskDestroyedWhileItsConversionRuns)
    {
        struct Case
        {
            const char* what;
            bool validInput;
        };
        for (const Case& c : {Case{"conversion that succeeds", true}, Case{"conversion that fails", false}})
        {
            SCOPED_TRACE(c.what);
            const std::string source = directory.File(c.validInput ? "good.heic" : "bad.heic");
            Bytes bytes = SamplePhoto();
            if (!c.validInput)
                bytes.resize(bytes.size() / 2);
            WriteFile(source, bytes);
            const std::string output = directory.File(c.validInput ? "good.jpg" : "bad.jpg");

            std::mutex lock;
            std::condition_variable signal;
            bool started = false;
            std::atomic<bool> finished{false};
            std::vector<std::string> log;
            HEIC::Converter taskConverter;
            taskConverter.SetProgressCallback([&](double, const std::string&) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    started = true;
                }
                signal.notify_all();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            });
            {
                HEIC::Task task([&] {
                    try
                    {
                        taskConverter.Convert(HEIC::Path(source), HEIC::Path(output), Format::JPEG, 90, true);
                    }
                    catch (...)
                    {
                        finished = true;
                        throw;
                    }
                    finished = true;
                });
                task.SetLogMessageCallback([&](const std::string& line) {
                    std::lock_guard<std::mutex> guard(lock);
                    log.push_back(line);
                });
                task.Run();
                std::unique_lock<std::mutex> guard(lock);
                signal.wait(guard, [&] { return started; });
            }  // destroyed mid-run
            EXPECT_TRUE(finished) << "the task's handle was gone before its run ended";
            if (c.validInput)
            {
                DecodedJPEG image = DecodeJPEG(ReadFile(output));
                EXPECT_EQ(image.width, 160u);  // kept as stored
                EXPECT_FALSE(log.empty());
            }
            else
                EXPECT_FALSE(FileExists(output));
        }
    }
}
