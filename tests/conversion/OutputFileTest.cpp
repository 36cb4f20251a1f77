/*
 * Checks how output paths are built and how bytes reach them, against a real file system. The
 * naming tests are tables of input and expected path; the writing tests set up a scratch
 * directory, write, then compare the file's bytes and the directory's listing, so a leftover
 * temporary shows up as an extra name. Failures are turned into plain values, first as a message,
 * later with the system error and causes too, so that tables can compare them. Some tests change
 * state of the whole process, such as the file-size limit, a signal handler, the umask or the
 * working directory, and put it back before they check results. Others fork children, and those
 * leave through _exit or are killed, never returning into the test framework.
 */
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "conversion/OutputFile.hpp"
#include "foundation/PathText.hpp"
#include "foundation/Platform.hpp"
#include "ScratchDirectory.hpp"
#include "support/Causes.hpp"

using HEIC::Converter;
using HEIC::MakeOutputPath;
using HEIC::WriteOutputFile;
using TessalumeTest::ReadFileBytes;
using TessalumeTest::ScratchDirectory;
using TessalumeTest::WriteFileBytes;

namespace
{
    // One row of a naming table: what goes in and the whole path that has to come out. Both tables
    // below share it.
    struct NamingCase
    {
        const char* input;
        const char* directory;
        Converter::OutputFormat format;
        const char* expected;
    };

    // The name is what follows the last separator, and its last extension is swapped for the
    // format's: archive.tar.heic gives archive.tar.jpg, README just gains .jpg, and .hidden counts
    // as all extension, which leaves .png. A slash joins directory and name unless the directory
    // is empty or already ends in a forward slash; a closing backslash does not count, hence
    // D:\out\/IMG_0001.png. A format outside the enumeration adds no extension at all.
    const NamingCase namingCases[] = {
        {"C:\\photos\\IMG_0001.HEIC", "D:\\out", Converter::OutputFormat::JPEG, "D:\\out/IMG_0001.jpg"},
        {"C:\\photos\\IMG_0001.HEIC", "D:\\out\\", Converter::OutputFormat::PNG, "D:\\out\\/IMG_0001.png"},
        {"C:\\photos\\IMG_0001.HEIC", "", Converter::OutputFormat::JPEG, "IMG_0001.jpg"},
        {"C:\\photos\\archive.tar.heic", "out", Converter::OutputFormat::JPEG, "out/archive.tar.jpg"},
        {"C:\\photos\\README", "out", Converter::OutputFormat::JPEG, "out/README.jpg"},
        // Forward slashes separate too, so a bare name or a Unix path keeps its name.
        {"IMG_0001.HEIC", "D:\\out", Converter::OutputFormat::JPEG, "D:\\out/IMG_0001.jpg"},
        {"/home/u/photos/IMG_0002.heic", "/tmp/out/", Converter::OutputFormat::PNG, "/tmp/out/IMG_0002.png"},
        {"photo.heic", "/", Converter::OutputFormat::JPEG, "/photo.jpg"},
        {"/home/u/photos/", "out", Converter::OutputFormat::JPEG, "out/.jpg"},
        {"/x/.hidden", "out", Converter::OutputFormat::PNG, "out/.png"},
        {"/x/name.", "out", Converter::OutputFormat::PNG, "out/name.png"},
        {"/x/photo.heic", "out", static_cast<Converter::OutputFormat>(7), "out/photo"},
    };
}

TEST(MakeOutputPath, NamesOutputsInTheDirectory)
{
    // The suffix and the separator rule are left at their defaults here, so these rows also pin
    // down that backslashes separate unless the caller says otherwise.
    for (const NamingCase& c : namingCases)
        EXPECT_EQ(MakeOutputPath(c.input, c.directory, c.format), c.expected) << c.input << " in " << c.directory;
}

// As Linux names files: a backslash is part of the name, and the rest is named alike.
TEST(MakeOutputPath, NamesAfterTheLastSlashOnlyWhenAsked)
{
    // With slashes alone separating, C:\photos\IMG_0001.HEIC is one long name and is kept whole up
    // to its extension, while in/a\x.heic loses only the part before the slash.
    const NamingCase cases[] = {
        {"C:\\photos\\IMG_0001.HEIC", "out", Converter::OutputFormat::JPEG, "out/C:\\photos\\IMG_0001.jpg"},
        {"in/a\\x.heic", "out", Converter::OutputFormat::PNG, "out/a\\x.png"},
        {"/home/u/photos/archive.tar.heic", "/tmp/out/", Converter::OutputFormat::JPEG, "/tmp/out/archive.tar.jpg"},
        {"README", "", Converter::OutputFormat::JPEG, "README.jpg"},
        {"/home/u/photos/", "out", Converter::OutputFormat::JPEG, "out/.jpg"},
        {"/x/.hidden", "out", Converter::OutputFormat::PNG, "out/.png"},
    };
    for (const NamingCase& c : cases)
        EXPECT_EQ(MakeOutputPath(c.input, c.directory, c.format, "", HEIC::NameSeparators::SlashOnly), c.expected) << c.input << " in " << c.directory;
    // The fourth argument goes between the stem and the new extension: a\b, then .thumb, then
    // .jpg.
    EXPECT_EQ(MakeOutputPath("a\\b.heic", "t", Converter::OutputFormat::JPEG, ".thumb", HEIC::NameSeparators::SlashOnly), "t/a\\b.thumb.jpg");
}

TEST(MakeOutputPath, RefusesAnEmptyInput)
{
    try
    {
        // The result is dropped because the call has to throw. An exception of another type passes
        // the handler below and fails the test as uncaught.
        MakeOutputPath("", "out", Converter::OutputFormat::JPEG);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Empty file name");
    }
}

namespace
{
    // Folds the outcome of a write into one string: the exception's message, or "no exception"
    // when the write succeeds. A write that wrongly succeeds thus shows up as an ordinary
    // mismatch. Only std::runtime_error and types derived from it are caught.
    std::string WriteFailure(const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        try
        {
            WriteOutputFile(path, bytes);
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "no exception";
    }

    // Makes contents that can be told apart by seed and length. Byte i is seed + 7i modulo 256, so
    // Pattern(10, 2) starts 2, 9, 16. Two different seeds differ at every index, which means a
    // file mixed from two patterns equals neither.
    std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed)
    {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
        return bytes;
    }
}

TEST(WriteOutputFile, EmptyArgumentsFailBeforeTouchingTheFile)
{
    ScratchDirectory scratch;
    const std::string existing = scratch / "existing.jpg";
    // An existing file is needed to show that refused data neither empties nor removes it.
    WriteFileBytes(existing, {9, 9, 9});
    struct Case
    {
        std::string path;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // In the first row both arguments are empty and the message is about the path, so the path has
    // to be checked before the data.
    const Case cases[] = {
        {"", {}, "Empty file path"},
        {"", {1}, "Empty file path"},
        {existing, {}, "Empty file data"},
        {scratch / "new.jpg", {}, "Empty file data"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteFailure(c.path, c.bytes), c.message) << c.path;
    EXPECT_EQ(ReadFileBytes(existing), (std::vector<std::uint8_t>{9, 9, 9}));
    // The listing also proves that new.jpg was not created by the refused write.
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"existing.jpg"}));
}

TEST(WriteOutputFile, CreatesAndReplacesFilesWithNothingLeftBeside)
{
    ScratchDirectory scratch;
    const std::string output = scratch / "out.jpg";
    // The first write creates the file; the second, 10 bytes over 1000, would leave 990 old bytes
    // at the end if the file were not replaced or cut.
    WriteOutputFile(output, Pattern(1000, 1));
    EXPECT_EQ(ReadFileBytes(output), Pattern(1000, 1));
    // A longer old file is replaced whole, not overwritten in part.
    WriteOutputFile(output, Pattern(10, 2));
    EXPECT_EQ(ReadFileBytes(output), Pattern(10, 2));
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"out.jpg"}));
}

TEST(WriteOutputFile, RelativeNamesLandInTheWorkingDirectory)
{
    ScratchDirectory scratch;
    char previous[4096];
    // The working directory belongs to the whole process, so it is saved here and restored before
    // the file is read. The scratch path then resolves as it did before, and later tests start
    // where they expect to.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(scratch.Path().c_str()), 0);
    WriteOutputFile("relative.png", {1, 2});
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(ReadFileBytes(scratch / "relative.png"), (std::vector<std::uint8_t>{1, 2}));
}

TEST(WriteOutputFile, UncreatableFilesFailWithoutTrace)
{
    ScratchDirectory scratch;
    ASSERT_EQ(mkdir((scratch / "directory").c_str(), 0755), 0);
    WriteFileBytes(scratch / "directory/inside.txt", {5});
    // These are only strings so far: file.txt is created just after the table, and has to exist
    // before the loop for the last row to meet a file in place of a directory.
    const std::string cases[] = {
        scratch / "missing/out.jpg",  // the directory must exist
        scratch / "directory",        // a directory is in the way
        scratch / "directory/",
        scratch / "file.txt/out.jpg",  // a file where a directory should be
    };
    WriteFileBytes(scratch / "file.txt", {6});
    for (const std::string& path : cases)
        EXPECT_EQ(WriteFailure(path, {1, 2, 3}), "Cannot open file for writing") << path;
    // A name longer than the file system allows is an invalid name too.
    EXPECT_EQ(WriteFailure(scratch / (std::string(300, 'n') + ".jpg"), {1}), "Cannot open file for writing");
    // Only the top level is listed, so the file inside the directory is read separately to show it
    // survived.
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"directory", "file.txt"}));
    EXPECT_EQ(ReadFileBytes(scratch / "directory/inside.txt"), (std::vector<std::uint8_t>{5}));
    EXPECT_EQ(ReadFileBytes(scratch / "file.txt"), (std::vector<std::uint8_t>{6}));
}

TEST(WriteOutputFile, AFailedWriteKeepsTheExistingOutput)
{
    ScratchDirectory scratch;
    const std::string output = scratch / "out.jpg";
    WriteFileBytes(output, Pattern(100, 3));

    // A file-size limit makes the write fail part-way, as a full disk would.
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Once it is ignored,
    // the write call fails with EFBIG instead, so this has to come before the limit is lowered.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, which lets a process without
    // privileges raise the soft one again afterwards.
    struct rlimit limited = previous;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Of 100000 bytes at most 4096 fit, so the failure comes after part of the data is written.
    // The message is only stored here: the limit holds for every file this process writes, so the
    // checks wait until it is lifted.
    const std::string message = WriteFailure(output, Pattern(100000, 4));
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(message, "Cannot write file");
    // The old 100 bytes are still there, so the partial data never went into the output itself.
    EXPECT_EQ(ReadFileBytes(output), Pattern(100, 3));
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"out.jpg"}));
}

// Beneath the fixed message lies the system's error code, about the name it concerns.
TEST(WriteOutputFile, AFailureKeepsTheSystemErrorAsItsCause)
{
    ScratchDirectory scratch;
    ASSERT_EQ(mkdir((scratch / "directory").c_str(), 0755), 0);
    WriteFileBytes(scratch / "file.txt", {6});
    // Two links that name each other, so following either one never reaches a file and the system
    // gives up with ELOOP.
    ASSERT_EQ(symlink("loop-b", (scratch / "loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (scratch / "loop-b").c_str()), 0);
    // The name has 304 bytes, above the 255 that Linux file systems commonly allow. A temporary's
    // name is cut to 200 characters and could fit, so the error expected below has to concern the
    // output's own name.
    const std::string tooLong = scratch / (std::string(300, 'n') + ".jpg");
    struct Case
    {
        std::string path;
        int systemError;
        std::string cause;
    };
    // The cause names the part of the path that is wrong, not always the path asked for: a missing
    // parent is reported as the parent, while a directory, a loop or an overlong name in the last
    // place is reported as itself.
    const Case cases[] = {
        {scratch / "missing/out.jpg", ENOENT, scratch / "missing: No such file or directory"},
        {scratch / "directory", EISDIR, scratch / "directory: Is a directory"},
        {scratch / "file.txt/out.jpg", ENOTDIR, scratch / "file.txt: Not a directory"},
        {scratch / "loop-a", ELOOP, scratch / "loop-a: Too many levels of symbolic links"},
        {tooLong, ENAMETOOLONG, tooLong + ": File name too long"},
    };
    for (const Case& c : cases)
    {
        // The message is the same for the whole table; only the code and the single cause beneath
        // it tell the cases apart.
        const TessalumeTest::Failure failure = TessalumeTest::FailureOf([&] { WriteOutputFile(c.path, {1, 2, 3}); });
        EXPECT_EQ(failure.message, "Cannot open file for writing") << c.path;
        EXPECT_EQ(failure.systemError, c.systemError) << c.path;
        EXPECT_EQ(failure.causes, std::vector<std::string>{c.cause}) << c.path;
    }

    // A write that the file-size limit stops part-way says so.
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Here the output does not exist beforehand, so a failed write has to leave no big.jpg at all,
    // as the listing at the end checks.
    const TessalumeTest::Failure failure = TessalumeTest::FailureOf([&] { WriteOutputFile(scratch / "big.jpg", Pattern(100000, 4)); });
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(failure.message, "Cannot write file");
    EXPECT_EQ(failure.systemError, EFBIG);
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"directory", "file.txt", "loop-a", "loop-b"}));
}

TEST(WriteOutputFile, AReplacedFileKeepsItsPermissions)
{
    ScratchDirectory scratch;
    const std::string output = scratch / "out.jpg";
    WriteFileBytes(output, {1});
    // The mode is set explicitly because the mode a file is created with is cut by the umask.
    ASSERT_EQ(chmod(output.c_str(), 0640), 0);
    WriteOutputFile(output, {2, 3});
    struct stat attributes;
    ASSERT_EQ(stat(output.c_str(), &attributes), 0);
    // The mask drops the file type bits and keeps the permissions together with the setuid, setgid
    // and sticky bits.
    EXPECT_EQ(attributes.st_mode & 07777, 0640u);
}

TEST(WriteOutputFile, AReplacedFileKeepsItsOwner)
{
    // Only the superuser can give a file away: a user's own file stays theirs anyway.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the superuser";
    ScratchDirectory scratch;
    const std::string output = scratch / "theirs.jpg";
    WriteFileBytes(output, {1});
    // The owner and group are now different from those of the running superuser, so a new file put
    // in place of the old one would show root's ids unless they were carried over.
    ASSERT_EQ(chown(output.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(output.c_str(), 0600), 0);
    WriteOutputFile(output, {2, 3});
    struct stat attributes;
    ASSERT_EQ(stat(output.c_str(), &attributes), 0);
    EXPECT_EQ(attributes.st_uid, 65534u);
    EXPECT_EQ(attributes.st_gid, 65534u);
    EXPECT_EQ(attributes.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFileBytes(output), (std::vector<std::uint8_t>{2, 3}));
}

TEST(WriteOutputFile, NewFilesFollowTheUmask)
{
    ScratchDirectory scratch;
    // The umask is shared by the whole process, so it is restored right after the write. With 022,
    // a file asked for as 0666 ends up as 0666 & ~022 = 0644.
    const mode_t previous = umask(022);
    WriteOutputFile(scratch / "out.jpg", {1});
    umask(previous);
    struct stat attributes;
    ASSERT_EQ(stat((scratch / "out.jpg").c_str(), &attributes), 0);
    EXPECT_EQ(attributes.st_mode & 07777, 0644u);
}

TEST(WriteOutputFile, WritesThroughASymbolicLink)
{
    ScratchDirectory scratch;
    ASSERT_EQ(mkdir((scratch / "real").c_str(), 0755), 0);
    WriteFileBytes(scratch / "real/target.jpg", {1});
    ASSERT_EQ(symlink((scratch / "real/target.jpg").c_str(), (scratch / "link.jpg").c_str()), 0);
    WriteOutputFile(scratch / "link.jpg", {7, 8});
    struct stat attributes;
    // lstat looks at the link itself. Had the new file been renamed over the path as given, a
    // regular file would stand here and the target would still hold its old byte.
    ASSERT_EQ(lstat((scratch / "link.jpg").c_str(), &attributes), 0);
    EXPECT_TRUE(S_ISLNK(attributes.st_mode));
    EXPECT_EQ(ReadFileBytes(scratch / "real/target.jpg"), (std::vector<std::uint8_t>{7, 8}));
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"link.jpg", "real"}));
}

TEST(WriteOutputFile, WritesThroughADanglingLinkToItsTarget)
{
    // Opening such a link for writing creates its target; the link itself stays a link.
    ScratchDirectory scratch;
    ASSERT_EQ(mkdir((scratch / "real").c_str(), 0755), 0);
    // A relative target is resolved from the directory that holds the link, not from the working
    // directory, so this one leads to real/relative.jpg inside the scratch directory.
    ASSERT_EQ(symlink("real/relative.jpg", (scratch / "relative.jpg").c_str()), 0);
    ASSERT_EQ(symlink((scratch / "real/absolute.jpg").c_str(), (scratch / "absolute.jpg").c_str()), 0);
    // This link leads to another link: chain.jpg, then relative.jpg, then real/relative.jpg. The
    // third write therefore replaces the 1 from the first, and the target is expected to hold 3.
    ASSERT_EQ(symlink("relative.jpg", (scratch / "chain.jpg").c_str()), 0);
    WriteOutputFile(scratch / "relative.jpg", {1});
    WriteOutputFile(scratch / "absolute.jpg", {2});
    WriteOutputFile(scratch / "chain.jpg", {3});
    for (const char* name : {"relative.jpg", "absolute.jpg", "chain.jpg"})
    {
        struct stat attributes;
        ASSERT_EQ(lstat((scratch / name).c_str(), &attributes), 0) << name;
        EXPECT_TRUE(S_ISLNK(attributes.st_mode)) << name;
    }
    EXPECT_EQ(ReadFileBytes(scratch / "real/relative.jpg"), (std::vector<std::uint8_t>{3}));
    EXPECT_EQ(ReadFileBytes(scratch / "real/absolute.jpg"), (std::vector<std::uint8_t>{2}));
    // Exactly the two targets: no temporary stays in the directory they are written to.
    EXPECT_EQ(ScratchDirectory::Count(scratch / "real"), 2u);

    // A link into a missing directory cannot be written, like any name there, and neither
    // can a loop of links, which stays as it was.
    ASSERT_EQ(symlink("missing/out.jpg", (scratch / "nowhere.jpg").c_str()), 0);
    EXPECT_EQ(WriteFailure(scratch / "nowhere.jpg", {4}), "Cannot open file for writing");
    ASSERT_EQ(symlink("loop-b.jpg", (scratch / "loop-a.jpg").c_str()), 0);
    ASSERT_EQ(symlink("loop-a.jpg", (scratch / "loop-b.jpg").c_str()), 0);
    EXPECT_EQ(WriteFailure(scratch / "loop-a.jpg", {5}), "Cannot open file for writing");
    struct stat attributes;
    ASSERT_EQ(lstat((scratch / "loop-a.jpg").c_str(), &attributes), 0);
    EXPECT_TRUE(S_ISLNK(attributes.st_mode));
    ASSERT_EQ(lstat((scratch / "loop-b.jpg").c_str(), &attributes), 0);
    EXPECT_TRUE(S_ISLNK(attributes.st_mode));
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"absolute.jpg", "chain.jpg", "loop-a.jpg", "loop-b.jpg", "nowhere.jpg", "real", "relative.jpg"}));
}

TEST(WriteOutputFile, AnOpenPipeIsReachedThroughItsProcessLink)
{
    // /dev/stdout and /proc/self/fd/N lead to a pipe whose link text names no file.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    WriteOutputFile("/proc/self/fd/" + std::to_string(ends[1]), {1, 2, 3});
    // With the write end closed, the read below returns end of file if nothing was written,
    // instead of waiting forever.
    close(ends[1]);
    std::uint8_t received[8];
    // The buffer has room for more than the three bytes sent, so surplus output would show up as a
    // larger count.
    EXPECT_EQ(read(ends[0], received, sizeof received), 3);
    close(ends[0]);
    EXPECT_EQ(std::vector<std::uint8_t>(received, received + 3), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(WriteOutputFile, AFileThatMayNotBeWrittenIsNotReplaced)
{
    // A read-only file, and a file of another user, in a directory open to everyone: renaming
    // over them would succeed, opening them for writing does not.
    ScratchDirectory scratch;
    // Everyone may create and rename in this directory, so a refusal can only come from the
    // permissions of the files themselves. An explicit chmod is not cut by the umask.
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0777), 0);
    const std::string readOnly = scratch / "read-only.jpg";
    const std::string othersFile = scratch / "others.jpg";
    WriteFileBytes(readOnly, {1, 1});
    WriteFileBytes(othersFile, {2, 2});
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(chmod(othersFile.c_str(), 0644), 0);
    // Without superuser rights, others.jpg belongs to the very user running the test, who may
    // write it, so it takes part only when the writes are made under another id.
    const std::vector<std::string> protectedFiles = geteuid() == 0 ? std::vector<std::string>{readOnly, othersFile} : std::vector<std::string>{readOnly};

    // The superuser may write anything: the writes are tried as an ordinary user.
    const auto tryAll = [&protectedFiles] {
        // Counts the files that were not refused in the expected way. Zero means all were
        // protected, and as the child's exit status the count of at most 2 cannot be confused with
        // the 100 used below.
        int failures = 0;
        for (const std::string& path : protectedFiles)
            failures += WriteFailure(path, {9}) != "Cannot open file for writing";
        return failures;
    };
    if (geteuid() == 0)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The group has to change first: after setuid the process no longer has the right to
            // change it.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(100);
            // _exit runs no destructors or exit handlers, so the child does not tear down the
            // scratch directory or the test framework state that the parent still uses.
            _exit(tryAll());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit status to read, so this is checked before the
        // status is used.
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 100)
            GTEST_SKIP() << "cannot become an ordinary user";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    else
        EXPECT_EQ(tryAll(), 0);

    EXPECT_EQ(ReadFileBytes(readOnly), (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(ReadFileBytes(othersFile), (std::vector<std::uint8_t>{2, 2}));
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"read-only.jpg", "others.jpg"}));
}

TEST(WriteOutputFile, ConcurrentWritersLeaveOneWholeFile)
{
    ScratchDirectory scratch;
    const std::string output = scratch / "out.jpg";
    std::vector<std::vector<std::uint8_t>> contents;
    // Eight contents of 200000 to 207000 bytes, each with its own seed and length. The vector is
    // complete before the threads start, because they hold references to its elements and a later
    // push_back could move them.
    for (int i = 0; i < 8; ++i)
        contents.push_back(Pattern(200000 + i * 1000, static_cast<std::uint8_t>(i)));
    std::vector<std::thread> writers;
    for (const auto& bytes : contents)
        writers.emplace_back([&output, &bytes] {
            for (int round = 0; round < 5; ++round)
                WriteOutputFile(output, bytes);
        });
    // All writers have to finish before the file is read; which content wins is left open.
    for (std::thread& writer : writers)
        writer.join();
    // The file has to equal one of the contents exactly, so a blend of two writers or a shortened
    // file matches none.
    EXPECT_THAT(contents, ::testing::Contains(ReadFileBytes(output)));
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"out.jpg"}));
}

TEST(WriteOutputFile, ADeviceIsWrittenIntoNotReplaced)
{
    WriteOutputFile("/dev/null", Pattern(5000, 9));
    struct stat attributes;
    ASSERT_EQ(stat("/dev/null", &attributes), 0);
    // It is still a character device; a rename over the name would have left a regular file here.
    EXPECT_TRUE(S_ISCHR(attributes.st_mode));
}

// A writer killed at any moment of its write leaves no temporary behind, whether it creates
// the output or replaces one; an output that exists afterwards is whole.
TEST(WriteOutputFile, AWriterKilledMidWriteLeavesNothingBehind)
{
    // 32u << 20 is 33554432 bytes.
    const std::vector<std::uint8_t> bytes = Pattern(32u << 20, 5);  // long enough to be caught writing
    const std::vector<std::uint8_t> old = Pattern(1000, 1);
    // The kills land at points spread over the time that one write takes here.
    std::chrono::microseconds writing{0};
    {
        // The timing run has a directory of its own, so the trials below start from clean ones.
        ScratchDirectory probe;
        const auto start = std::chrono::steady_clock::now();
        WriteOutputFile(probe / "probe.jpg", bytes);
        writing = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    }
    constexpr int trials = 6;
    for (const bool replacing : {false, true})
        for (int trial = 0; trial < trials; ++trial)
        {
            SCOPED_TRACE((replacing ? "replacing, trial " : "creating, trial ") + std::to_string(trial));
            ScratchDirectory scratch;
            const std::string output = scratch / "out.jpg";
            if (replacing)
                WriteFileBytes(output, old);
            // The pipe tells the parent when the child is about to write, so the time taken by the
            // fork does not shift the moment of the kill.
            int started[2];
            ASSERT_EQ(pipe(started), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0)
            {
                close(started[0]);
                const char go = 'w';
                if (write(started[1], &go, 1) != 1)
                    _exit(1);
                WriteOutputFile(output, bytes);
                _exit(0);
            }
            // Without this the parent would itself keep the pipe open, and the read would never
            // end if the child died before sending its byte.
            close(started[1]);
            char go = 0;
            ASSERT_EQ(read(started[0], &go, 1), 1);
            close(started[0]);
            // The kill falls in the middle of one of six equal slices of the measured time. If a
            // write takes 12 ms, the waits are 1, 3, 5, 7, 9 and 11 ms.
            usleep(static_cast<useconds_t>(writing.count() * (2 * trial + 1) / (2 * trials)));
            // SIGKILL cannot be caught, so the child gets no chance to clean up. A child that has
            // already finished remains until waitpid collects it, so its number cannot belong to
            // another process here.
            kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);

            const std::set<std::string> entries = scratch.Entries();
            // When replacing, the output has to exist whatever the moment of the kill. When
            // creating, it may be absent, but then the directory has to be empty.
            if (replacing || entries.count("out.jpg"))
            {
                EXPECT_EQ(entries, (std::set<std::string>{"out.jpg"}));
                const std::vector<std::uint8_t> now = ReadFileBytes(output);
                EXPECT_TRUE(now == bytes || (replacing && now == old)) << now.size() << " bytes";
            }
            else
                EXPECT_TRUE(entries.empty());
        }
}

// The named temporary that stands in where the file system offers no unnamed files keeps the
// same guarantees: whole replacement, nothing left beside, the old file kept on failure, mode
// kept, the same messages.
TEST(WriteOutputFile, BothKindsOfTemporaryKeepEveryGuarantee)
{
    for (const bool unnamed : {true, false})
    {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        ScratchDirectory scratch;
        const std::string output = scratch / "out.jpg";
        // Calls the platform layer directly, because its last argument chooses the kind of
        // temporary and so both can be tried on the same file system.
        HEIC::Platform::ReplaceFile(output, Pattern(1000, 1), unnamed);
        EXPECT_EQ(ReadFileBytes(output), Pattern(1000, 1));
        // The usual umasks of 022 and 077 give new files 0644 and 0600, so 0604 after the
        // replacement points to the old file's mode.
        ASSERT_EQ(chmod(output.c_str(), 0604), 0);
        HEIC::Platform::ReplaceFile(output, Pattern(10, 2), unnamed);
        EXPECT_EQ(ReadFileBytes(output), Pattern(10, 2));
        struct stat attributes;
        ASSERT_EQ(stat(output.c_str(), &attributes), 0);
        EXPECT_EQ(attributes.st_mode & 07777, 0604u);

        struct rlimit previous;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = previous;
        limited.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        // Both failures are provoked under one lowered limit: one over an existing file, which has
        // to keep its 10 bytes, and one for a new name, which must not appear in the final
        // listing.
        const TessalumeTest::Failure tooLarge = TessalumeTest::FailureOf([&] { HEIC::Platform::ReplaceFile(output, Pattern(100000, 4), unnamed); });
        const TessalumeTest::Failure tooLargeNew =
            TessalumeTest::FailureOf([&] { HEIC::Platform::ReplaceFile(scratch / "new.jpg", Pattern(100000, 4), unnamed); });
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_EQ(tooLarge.message, "Cannot write file");
        EXPECT_EQ(tooLarge.systemError, EFBIG);
        EXPECT_EQ(tooLargeNew.message, "Cannot write file");
        EXPECT_EQ(ReadFileBytes(output), Pattern(10, 2));

        const TessalumeTest::Failure missing = TessalumeTest::FailureOf([&] { HEIC::Platform::ReplaceFile(scratch / "missing/out.jpg", {1}, unnamed); });
        EXPECT_EQ(missing.message, "Cannot open file for writing");
        EXPECT_EQ(missing.causes, std::vector<std::string>{scratch / "missing: No such file or directory"});
        const std::string tooLong = scratch / (std::string(300, 'n') + ".jpg");
        EXPECT_EQ(TessalumeTest::FailureOf([&] { HEIC::Platform::ReplaceFile(tooLong, {1}, unnamed); }).message, "Cannot open file for writing");
        EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"out.jpg"}));
    }
}

// The name of a temporary and its reading back: only the exact form, with the numbers as the
// writer writes them, names a process.
TEST(TemporaryName, OnlyTheExactFormNamesAProcess)
{
    // The form is a dot, the output's name, .tmp-, the process number and a hyphen; the writer
    // appends a counter.
    const std::string prefix = HEIC::PathText::TemporaryNamePrefix("IMG_0001.jpg", 4242);
    EXPECT_EQ(prefix, ".IMG_0001.jpg.tmp-4242-");
    // The name part is cut to 200 characters so that the whole fits the usual limit of 255. With a
    // process number of seven digits the prefix takes 1 + 200 + 5 + 7 + 1 = 214, which leaves 41
    // for the counter.
    EXPECT_EQ(HEIC::PathText::TemporaryNamePrefix(std::string(300, 'n'), 7), "." + std::string(200, 'n') + ".tmp-7-");
    // Zero means that the name is not a temporary's. The numbers are taken from the end: in
    // .a.tmp-5.tmp-6-0 the last .tmp- counts, which gives process 6 and the name a.tmp-5.
    // Strictness matters because the sweep tested below deletes files by these names, so a near
    // miss has to be left alone.
    const std::pair<std::string, long> cases[] = {
        {prefix + "0", 4242},
        {prefix + "17", 4242},
        {"." + std::string(200, 'n') + ".tmp-7-3", 7},
        {".a.tmp-5.tmp-6-0", 6},  // a name that looks like a temporary's, itself replaced
        {".a.tmp-1-2", 1},
        {prefix, 0},                                     // no counter
        {prefix + "01", 0},                              // not as written
        {prefix + "1x", 0},
        {".IMG_0001.jpg.tmp-04242-0", 0},
        {".IMG_0001.jpg.tmp--0", 0},
        {".IMG_0001.jpg.tmp-0-0", 0},
        {".IMG_0001.jpg.tmp-99999999999-0", 0},          // beyond any process number
        {".IMG_0001.jpg.tmp-4242", 0},
        {"IMG_0001.jpg.tmp-4242-0", 0},                  // not hidden
        {".tmp-4242-0", 0},                              // no name
        {"." + std::string(201, 'n') + ".tmp-7-3", 0},  // longer than a writer makes
        {".IMG_0001.jpg.TMP-4242-0", 0},
        {".", 0},
        {"..", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HEIC::PathText::TemporaryNameProcess(c.first), c.second) << c.first;
}

namespace
{
    // A process that lives until it is ended; with `locked`, holding that file locked as a
    // writer holds its temporary.
    class LiveProcess
    {
    public:
        // Returns only once the child has reported over a pipe that it runs and, if asked to,
        // holds the lock. Tests can therefore rely on both without sleeping.
        explicit LiveProcess(const std::string& locked = {})
        {
            int ready[2];
            if (pipe(ready) != 0)
                throw std::runtime_error("pipe");
            // If the fork fails, pid stays -1 and no child holds the pipe, so the read below ends
            // at once and the constructor throws. The destructor then does not run, which matters
            // because kill with -1 would signal every process it may.
            pid = fork();
            if (pid == 0)
            {
                const int file = locked.empty() ? -1 : open(locked.c_str(), O_WRONLY);
                // With no file to lock the answer is y straight away. With one, it is y only if
                // both the open and the lock succeed, and n otherwise.
                const char done = file >= 0 || locked.empty() ? (file < 0 || flock(file, LOCK_EX) == 0 ? 'y' : 'n') : 'n';
                if (write(ready[1], &done, 1) != 1)
                    _exit(1);
                // pause returns after a handled signal, hence the loop. The child never leaves the
                // constructor, so it cannot run the rest of the test a second time.
                for (;;)
                    pause();
            }
            // Leaves the child as the only writer, so its early death ends the read instead of
            // blocking it.
            close(ready[1]);
            char done = 0;
            const bool started = read(ready[0], &done, 1) == 1 && done == 'y';
            close(ready[0]);
            if (!started)
                throw std::runtime_error("the process did not start");
        }
        // A copy would end and reap the same process number twice, the second time perhaps hitting
        // a stranger.
        LiveProcess(const LiveProcess&) = delete;
        LiveProcess& operator=(const LiveProcess&) = delete;
        ~LiveProcess()
        {
            kill(pid, SIGKILL);
            // Reaping waits until the process is really gone, and with it its open file and the
            // lock on it.
            waitpid(pid, nullptr, 0);
        }

        pid_t pid = -1;
    };

    // The number of a process that has ended.
    pid_t EndedProcess()
    {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(0);
        // Until it is collected, an ended child still occupies its number and would look alive to
        // a probe with kill, so the wait is what makes the number count as gone.
        waitpid(pid, nullptr, 0);
        return pid;
    }
}

// What a writer killed between the link and the rename leaves is removed by the next write
// into that directory, and only that: a file whose process lives, or that a live writer holds
// locked (the name's number says nothing on another machine), another user's file, a link, a
// directory and every other name stay.
TEST(WriteOutputFile, TheNextWriteRemovesTemporariesOfWritersThatAreGone)
{
    ScratchDirectory scratch;
    const pid_t ended = EndedProcess();
    const LiveProcess live;
    const auto temporary = [](const std::string& name, pid_t pid, int counter) {
        return HEIC::PathText::TemporaryNamePrefix(name, pid) + std::to_string(counter);
    };
    // Only these two are to disappear: right form, ended process, own regular file, no lock.
    const std::string stale = temporary("a.jpg", ended, 0), staleToo = temporary("b.png", ended, 12);
    // The test's own process number stands for a writer in another thread of the same process,
    // whose temporary must not be swept.
    const std::string living = temporary("a.jpg", live.pid, 1), mine = temporary("c.jpg", getpid(), 0);
    // All three carry the ended process number, so the number alone would condemn them; the lock,
    // the link and the directory are what has to save them.
    const std::string locked = temporary("d.jpg", ended, 2), link = temporary("e.jpg", ended, 3), directory = temporary("f.jpg", ended, 4);
    const std::string foreign = temporary("g.jpg", ended, 5);
    // Near misses built with the ended number: no leading dot, no counter, something after the
    // counter, and a plain output name.
    const std::vector<std::string> otherNames = {"a.jpg.tmp-" + std::to_string(ended) + "-0", ".a.jpg.tmp-" + std::to_string(ended),
                                                 ".a.jpg.tmp-" + std::to_string(ended) + "-0.bak", "a.jpg"};
    // Everything has to be in place before the first WriteOutputFile into this directory, since a
    // process sweeps a directory only once.
    for (const std::string& name : {stale, staleToo, living, mine, locked, foreign})
        WriteFileBytes(scratch / name, {1, 2, 3});
    for (const std::string& name : otherNames)
        WriteFileBytes(scratch / name, {4});
    ASSERT_EQ(symlink("a.jpg", (scratch / link).c_str()), 0);
    ASSERT_EQ(mkdir((scratch / directory).c_str(), 0755), 0);
    const bool root = geteuid() == 0;
    // Only the superuser can give the file to someone else, and could also delete it, so it
    // survives only if the sweep compares owners. In a run by an ordinary user the file stays the
    // user's own and is swept with the stale ones.
    if (root)
    {
        ASSERT_EQ(chown((scratch / foreign).c_str(), 65534, 65534), 0);
    }
    // Started after the files are written, because the child opens the file without creating it.
    // Being declared later than the scratch directory, it is also ended before that is destroyed.
    const LiveProcess holder(scratch / locked);

    std::set<std::string> kept = {living, mine, locked, link, directory, "out.jpg"};
    kept.insert(otherNames.begin(), otherNames.end());
    if (root)
        kept.insert(foreign);
    WriteOutputFile(scratch / "out.jpg", Pattern(100, 1));
    // An exact match tests both directions: nothing stale remains and nothing else was removed.
    EXPECT_EQ(scratch.Entries(), kept);
    EXPECT_EQ(ReadFileBytes(scratch / "a.jpg"), std::vector<std::uint8_t>{4});  // the link's target
}

// One sweep for each directory in a process, however many files are written into it.
TEST(WriteOutputFile, EachDirectoryIsSweptOnce)
{
    ScratchDirectory scratch;
    const pid_t ended = EndedProcess();
    const std::string first = HEIC::PathText::TemporaryNamePrefix("x.jpg", ended) + "0";
    WriteFileBytes(scratch / first, {1});
    // The return value is the number of files removed.
    EXPECT_EQ(HEIC::Platform::RemoveStaleTemporariesOnce(scratch.Path()), 1u);
    // The same stale name is put back, so only the memory of the earlier sweep can explain the
    // zero that follows.
    WriteFileBytes(scratch / first, {1});
    EXPECT_EQ(HEIC::Platform::RemoveStaleTemporariesOnce(scratch.Path()), 0u);
    // The write shares that memory: it does not sweep again, and the stale file is still listed
    // afterwards.
    WriteOutputFile(scratch / "x.jpg", Pattern(10, 1));
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{first, "x.jpg"}));
    // The sweep itself, asked again, still finds it.
    EXPECT_EQ(HEIC::Platform::RemoveStaleTemporaries(scratch.Path()), 1u);
    // A directory that does not exist counts as nothing removed rather than as an error.
    EXPECT_EQ(HEIC::Platform::RemoveStaleTemporaries(scratch / "missing"), 0u);
}
