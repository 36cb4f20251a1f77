/*
 * Checks how Path reads and sets file times on Linux by comparing it with what stat, statx and
 * utimensat report directly. Each test works on files in its own ScratchDirectory, sets a time
 * through Path or the system, then reads it back by the other route. Path deals in whole seconds,
 * while the direct reads keep nanoseconds, so changes too small for the getters still show. What a
 * creation time should be depends on the file system, so two tests branch on KeepsBirthTime. The
 * last test covers copying a modification time between files, fraction included.
 */
#include <ctime>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "Tessalume/Path.hpp"
#include "foundation/Platform.hpp"
#include "ScratchDirectory.hpp"

using HEIC::Path;
using TessalumeTest::ScratchDirectory;

namespace
{
    // Follows symbolic links, as stat does. If stat fails, the expectation is recorded but the
    // test goes on with a zeroed time.
    struct timespec ModificationOf(const std::string& path)
    {
        struct stat attributes {};
        EXPECT_EQ(stat(path.c_str(), &attributes), 0) << path;
        return attributes.st_mtim;
    }

    struct timespec AccessOf(const std::string& path)
    {
        struct stat attributes {};
        EXPECT_EQ(stat(path.c_str(), &attributes), 0) << path;
        return attributes.st_atim;
    }

    // A successful statx is not enough: the call may succeed on a file system without birth times,
    // and only the returned mask tells whether the field was filled.
    bool KeepsBirthTime(const std::string& path)
    {
        struct statx attributes {};
        return statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &attributes) == 0 && (attributes.stx_mask & STATX_BTIME);
    }
}

TEST(FileTimes, UnreadableNamesGiveZero)
{
    ScratchDirectory scratch;
    // Covers a default Path, an empty name, a missing file in an existing directory and a file
    // whose parent directories are missing too.
    for (const Path& path : {Path(), Path(""), Path(scratch / "missing.heic"), Path(scratch / "missing/dir/file")})
    {
        EXPECT_EQ(path.GetCreationTime(), 0) << path;
        EXPECT_EQ(path.GetModificationTime(), 0) << path;
    }
}

TEST(FileTimes, SettersOnMissingFilesCreateNothing)
{
    ScratchDirectory scratch;
    const Path missing(scratch / "missing.jpg");
    missing.SetCreationTime(1600000000);
    missing.SetModificationTime(1600000000);
    Path().SetModificationTime(1600000000);
    Path().SetCreationTime(1600000000);
    EXPECT_FALSE(TessalumeTest::Exists(missing.GetString()));
    EXPECT_TRUE(scratch.Entries().empty());
}

TEST(FileTimes, ModificationTimeReadsBackAsSet)
{
    ScratchDirectory scratch;
    const Path file(scratch / "file.jpg");
    TessalumeTest::WriteFileBytes(file.GetString(), {1, 2, 3});
    // Past the end of 32-bit seconds (2038-01-19 03:14:07 UTC) too, and before 1970; ext4
    // keeps times up to the year 2446.
    const std::time_t times[] = {0, 1, 1600000000, 2147483647, 2147483648LL, 4102444800LL, -86400};
    // The same file takes each value in turn, so a set that does nothing shows as the previous
    // time. For the value 0 the getter alone proves little, since it also gives 0 for unreadable
    // names; the direct stat settles it.
    for (const std::time_t time : times)
    {
        file.SetModificationTime(time);
        EXPECT_EQ(file.GetModificationTime(), time);
        EXPECT_EQ(ModificationOf(file.GetString()).tv_sec, time);
        // Writing the file left some fraction of a second behind; setting whole seconds must clear
        // it.
        EXPECT_EQ(ModificationOf(file.GetString()).tv_nsec, 0);
    }
}

TEST(FileTimes, SettingModificationTimeLeavesOtherTimes)
{
    ScratchDirectory scratch;
    const Path file(scratch / "file.jpg");
    TessalumeTest::WriteFileBytes(file.GetString(), {1});
    // Both times are taken before the set, and nothing reads the file's contents in between, so a
    // changed access time can only come from the setter.
    const struct timespec access = AccessOf(file.GetString());
    const std::time_t creation = file.GetCreationTime();
    file.SetModificationTime(1000000000);
    EXPECT_EQ(AccessOf(file.GetString()).tv_sec, access.tv_sec);
    EXPECT_EQ(AccessOf(file.GetString()).tv_nsec, access.tv_nsec);
    if (KeepsBirthTime(file.GetString()))
        EXPECT_EQ(file.GetCreationTime(), creation);
    else
        EXPECT_EQ(file.GetCreationTime(), 1000000000);  // falls back to the modification time
}

TEST(FileTimes, CreationTimeIsBirthTimeOrModificationTime)
{
    ScratchDirectory scratch;
    const Path file(scratch / "file.jpg");
    // File times come from the kernel's coarse clock, which may lag time() by a tick.
    const std::time_t before = std::time(nullptr) - 1;
    TessalumeTest::WriteFileBytes(file.GetString(), {1});
    const std::time_t after = std::time(nullptr);
    EXPECT_GE(file.GetCreationTime(), before);
    EXPECT_LE(file.GetCreationTime(), after);
    // The start of the year 2100 lies far beyond the window above, so a birth time and a
    // modification time cannot be mistaken for each other.
    file.SetModificationTime(4102444800LL);
    if (KeepsBirthTime(file.GetString()))
    {
        EXPECT_GE(file.GetCreationTime(), before);
        EXPECT_LE(file.GetCreationTime(), after);
    }
    else
        EXPECT_EQ(file.GetCreationTime(), 4102444800LL);
}

TEST(FileTimes, CreationTimeCannotBeSetOnLinux)
{
    ScratchDirectory scratch;
    const Path file(scratch / "file.jpg");
    TessalumeTest::WriteFileBytes(file.GetString(), {1});
    // Set first so that both outcomes are distinct: where creation falls back to modification, a
    // setter that wrote 1200000000 there would fail both checks below.
    file.SetModificationTime(1500000000);
    const std::time_t creation = file.GetCreationTime();
    file.SetCreationTime(1200000000);
    EXPECT_EQ(file.GetCreationTime(), creation);
    EXPECT_EQ(file.GetModificationTime(), 1500000000);
}

TEST(FileTimes, DirectoriesReportTimesAndAreNotChanged)
{
    ScratchDirectory scratch;
    const Path directory(scratch.Path());
    const struct timespec modification = ModificationOf(directory.GetString());
    EXPECT_EQ(directory.GetModificationTime(), modification.tv_sec);
    EXPECT_NE(directory.GetCreationTime(), 0);
    // Both setters must leave a directory alone, though its times can be read.
    directory.SetModificationTime(1000000000);
    directory.SetCreationTime(1000000000);
    EXPECT_EQ(ModificationOf(directory.GetString()).tv_sec, modification.tv_sec);
    EXPECT_EQ(ModificationOf(directory.GetString()).tv_nsec, modification.tv_nsec);
}

TEST(FileTimes, SymbolicLinksReachTheirTarget)
{
    ScratchDirectory scratch;
    const std::string target = scratch / "target.jpg";
    TessalumeTest::WriteFileBytes(target, {1});
    ASSERT_EQ(symlink(target.c_str(), (scratch / "link.jpg").c_str()), 0);
    const Path link(scratch / "link.jpg");
    // Setting through the link must land on the target; a change to the link's own time would
    // leave the target at the moment it was written.
    link.SetModificationTime(1300000000);
    EXPECT_EQ(Path(target).GetModificationTime(), 1300000000);
    EXPECT_EQ(link.GetModificationTime(), 1300000000);
}

TEST(FileTimes, AModificationTimeIsCopiedToTheNanosecond)
{
    ScratchDirectory scratch;
    const std::string from = scratch / "photo.heic", to = scratch / "photo.jpg";
    TessalumeTest::WriteFileBytes(from, {1});
    TessalumeTest::WriteFileBytes(to, {2});
    // The first entry is the access time, left as it is by UTIME_OMIT, and the second the
    // modification time. Cut to microseconds, the fraction is off by 789 ns and passes the
    // tolerance below; cut to milliseconds, it is off by 456789 ns and fails.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1500000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
    const struct timespec access = AccessOf(to);
    EXPECT_TRUE(HEIC::Platform::CopyModificationTime(from, to));
    const struct timespec copied = ModificationOf(to);
    EXPECT_EQ(copied.tv_sec, 1500000000);
    // File systems keep at least microseconds; tmpfs and ext4 keep nanoseconds.
    EXPECT_NEAR(static_cast<double>(copied.tv_nsec), 123456789.0, 1000.0);
    EXPECT_EQ(AccessOf(to).tv_sec, access.tv_sec);
    // Nothing to copy from, or nothing to copy to: nothing changes, nothing is made.
    EXPECT_FALSE(HEIC::Platform::CopyModificationTime(scratch / "missing.heic", to));
    EXPECT_EQ(ModificationOf(to).tv_sec, 1500000000);
    EXPECT_FALSE(HEIC::Platform::CopyModificationTime(from, scratch / "missing.jpg"));
    EXPECT_FALSE(TessalumeTest::Exists(scratch / "missing.jpg"));
    // A directory is refused as a destination, just as the setters leave directories unchanged.
    EXPECT_FALSE(HEIC::Platform::CopyModificationTime(from, scratch.Path()));
}
