/*
 * Checks that a path is handled as plain bytes: the text is kept as given, and name parts are cut
 * from it at separators and dots. Joining, ordering and equality work on the same bytes, without
 * normalising separators or letter case. Wide text is converted to and from UTF-8, and bytes that
 * are not valid UTF-8 must survive the round trip. The last test covers copying, moving,
 * self-assignment and streaming.
 */
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/Path.hpp"

using HEIC::Path;

namespace
{
    // One input followed by the three results expected from it.
    struct NameCase
    {
        const char* text;
        const char* filename;
        const char* extension;
        const char* stem;
    };

    // The name starts after the last slash or backslash, whichever comes later, and the extension
    // after the last dot within that name. Dots in directories do not count: "/home/a/b.c/photo"
    // has no extension. A leading dot leaves the stem empty, and a trailing one leaves the
    // extension empty.
    const NameCase nameCases[] = {
        {"", "", "", ""},
        {"C:\\photos\\IMG_0001.HEIC", "IMG_0001.HEIC", "HEIC", "IMG_0001"},
        {"C:/photos/IMG_0001.HEIC", "IMG_0001.HEIC", "HEIC", "IMG_0001"},
        {"IMG_0001.HEIC", "IMG_0001.HEIC", "HEIC", "IMG_0001"},
        {"/home/a/b.c/photo", "photo", "", "photo"},
        {"C:\\photos\\archive.tar.gz", "archive.tar.gz", "gz", "archive.tar"},
        {"C:\\dir.d\\README", "README", "", "README"},
        {"C:\\x\\name.", "name.", "", "name"},
        {"C:\\x\\.profile", ".profile", "profile", ""},
        {"C:\\photos\\", "", "", ""},
        {"/photos/", "", "", ""},
        {"C:\\out/a.jpg", "a.jpg", "jpg", "a"},
        {"dir/sub\\mixed.png", "mixed.png", "png", "mixed"},
    };
}

TEST(Path, NameParts)
{
    for (const NameCase& c : nameCases)
    {
        SCOPED_TRACE(c.text);
        const Path path{std::string(c.text)};
        EXPECT_EQ(path.GetString(), c.text);
        EXPECT_EQ(static_cast<std::string>(path), c.text);
        EXPECT_EQ(path.GetFilename(), c.filename);
        EXPECT_EQ(path.GetExtension(), c.extension);
        EXPECT_EQ(path.GetFilenameWithoutExtension(), c.stem);
    }
    const Path empty;
    EXPECT_EQ(empty.GetString(), "");
    EXPECT_EQ(empty.GetFilename(), "");
    EXPECT_EQ(empty.GetFilenameWithoutExtension(), "");
}

TEST(Path, Joining)
{
    // A "/" is put between two non-empty parts unless one is already there. Only "/" counts, so a
    // base ending in a backslash still gets one, and two slashes that meet are both kept.
    const struct
    {
        const char* base;
        const char* component;
        const char* joined;
    } cases[] = {
        {"", "a.jpg", "a.jpg"},
        {"C:\\out", "", "C:\\out"},
        {"C:\\out", "a.jpg", "C:\\out/a.jpg"},
        {"C:\\out/", "a.jpg", "C:\\out/a.jpg"},
        {"C:\\out", "/a.jpg", "C:\\out/a.jpg"},
        {"C:\\out/", "/a.jpg", "C:\\out//a.jpg"},
        {"C:\\out\\", "a.jpg", "C:\\out\\/a.jpg"},
        {"/tmp/out", "b.png", "/tmp/out/b.png"},
    };
    for (const auto& c : cases)
    {
        const Path base{std::string(c.base)};
        const Path joined = base + c.component;
        EXPECT_EQ(joined.GetString(), c.joined) << c.base << " + " << c.component;
        // Joining makes a new path; the left operand must keep its text.
        EXPECT_EQ(base.GetString(), c.base);
    }
    EXPECT_EQ((Path("C:\\out") + "a.jpg").GetFilename(), "a.jpg");
    EXPECT_EQ((Path("C:\\out") + "a.jpg").GetExtension(), "jpg");
}

TEST(Path, OrderAndEqualityAreByteWise)
{
    EXPECT_TRUE(Path("C:\\a") < Path("C:\\a\\b"));
    EXPECT_TRUE(Path("C:\\B") < Path("C:\\a"));
    // Bytes compare as unsigned: 0xE9 is above 'z' (0x7A). As signed chars it would be negative
    // and the order would flip.
    EXPECT_TRUE(Path("z") < Path(std::string("\xE9")));
    EXPECT_FALSE(Path(std::string("\xE9")) < Path("z"));
    EXPECT_NE(Path("C:\\a"), Path("C:\\A"));
    EXPECT_NE(Path("C:\\a"), Path("C:/a"));
    EXPECT_EQ(Path("C:\\a"), Path("C:\\a"));

    std::map<Path, Path> map;
    map[Path("C:\\a")] = Path("1");
    map[Path("C:\\A")] = Path("2");
    map[Path("C:/a")] = Path("3");
    map[Path("C:\\a")] = Path("4");
    // Four assignments leave three keys, because the last one overwrites the first. "C:/a" comes
    // first since '/' (0x2F) is below the backslash (0x5C).
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.begin()->first.GetString(), "C:/a");
}

TEST(Path, WideTextRoundTrips)
{
    // The third text is not valid UTF-8: 0xFF never occurs there, and 0xC3 lacks its second byte.
    // The last one needs a surrogate pair where wchar_t has 16 bits.
    const std::string texts[] = {"/tmp/caf\xC3\xA9/\xE2\x82\xAC.heic", "plain", std::string("bad\xFF\xC3", 5), "\xF0\x9F\x93\xB7.heic"};
    for (const std::string& text : texts)
    {
        const std::wstring wide = ISOBMFF::StringToWideString(text);
        EXPECT_EQ(ISOBMFF::WideStringToString(wide), text);
        EXPECT_EQ(Path(wide).GetString(), text);
    }
    EXPECT_EQ(Path(std::wstring(L"/tmp/\u00e9t\u00e9.heic")).GetFilename(), "\xC3\xA9t\xC3\xA9.heic");
}

TEST(Path, HandleRules)
{
    Path a("C:\\photos\\one.heic");
    Path copy(a);
    EXPECT_EQ(copy, a);
    Path moved(std::move(copy));
    EXPECT_EQ(moved.GetFilename(), "one.heic");
    copy = Path("again.heic");  // a moved-from handle can be assigned and used
    EXPECT_EQ(copy.GetExtension(), "heic");
    // Going through a reference makes this a self-assignment, which must not lose the text.
    const Path& self = a;
    a = self;
    EXPECT_EQ(a.GetString(), "C:\\photos\\one.heic");

    std::ostringstream stream;
    // The width applies to the path as a whole: two characters in a field of eight get six fill
    // characters in front.
    stream.width(8);
    stream.fill('*');
    stream << Path("ab");
    EXPECT_EQ(stream.str(), "******ab");
}
