// What the tool takes a file for, from its first bytes: HEIF by its brands, and the files
// that sit beside photos (sidecars, movies, other images) for what they are.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileKind.hpp"

namespace
{
    // Builds the first bytes of many kinds of file in memory and checks what KindOfBytes makes of
    // them, then gives KindOfFile paths that are no regular files. Bytes copies a string by its
    // length, so NULs inside a header survive, and Ftyp composes the box by whose brands HEIF is
    // told from movies and raw images.
    std::vector<std::uint8_t> Bytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

    std::string Ftyp(const std::string& major, const std::vector<std::string>& compatible)
    {
        // Four zero bytes for the minor version stand between the major brand and the compatible
        // ones.
        std::string box = major + std::string(4, '\0');
        for (const std::string& brand : compatible)
            box += brand;
        // The 8 bytes added are the size field and the type: "heic" with two compatible brands
        // gives 4 + 4 + 8 + 8 = 24.
        const std::size_t size = box.size() + 8;
        // Only the lowest byte of the big-endian size is filled, so a box must stay under 256
        // bytes. The braces keep the leading NULs, which a literal would lose.
        return std::string{'\0', '\0', '\0', static_cast<char>(size)} + "ftyp" + box;
    }
}

TEST(FileKind, TellsHEIFFromWhatSitsBesideIt)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool heif;
        const char* other;
    };
    // Headers with NULs inside carry their length. Where a letter after a hex escape is itself a
    // hex digit, as in "\x10" "Exif", the literal is split, or the escape would swallow it. The
    // blanks in "qt  " and "crx " belong to the four-byte brand.
    const Case cases[] = {
        {"phone HEIC", Ftyp("heic", {"mif1", "heic"}) + "\0\0\0\x08meta", true, ""},
        {"HEIF by a compatible brand only", Ftyp("abcd", {"mif1"}), true, ""},
        {"HEIF sequence", Ftyp("msf1", {"hevc"}), true, ""},
        {"AVIF is HEIF too", Ftyp("avif", {"mif1", "miaf"}), true, ""},
        {"QuickTime movie", Ftyp("qt  ", {"qt  "}), false, "a QuickTime movie"},
        {"MP4 video", Ftyp("isom", {"isom", "mp41"}), false, "an MP4 video"},
        {"3GP video", Ftyp("3gp4", {"3gp4"}), false, "a 3GP video"},
        {"Canon raw", Ftyp("crx ", {"crx "}), false, "a Canon raw image"},
        {"other ISO media", Ftyp("zzzz", {"zzzz"}), false, "an ISO media file of brand 'zzzz'"},
        {"old QuickTime without ftyp", std::string("\0\0\0\x08wide\0\0\0\x10mdat", 16), false, "a QuickTime movie"},
        {"JPEG", std::string("\xFF\xD8\xFF\xE1\x00\x10" "Exif", 10), false, "a JPEG image"},
        {"PNG", "\x89PNG\r\n\x1A\n", false, "a PNG image"},
        {"GIF", "GIF89a......", false, "a GIF image"},
        {"TIFF (and DNG)", std::string("II*\0\x08\0\0\0", 8), false, "a TIFF image"},
        {"WebP", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), false, "a WebP image"},
        {"PDF", "%PDF-1.7\n", false, "a PDF document"},
        {"ZIP", "PK\x03\x04", false, "a ZIP archive"},
        {"AAE sidecar", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">", false, "an XML document"},
        {"plist after a BOM and blanks", "\xEF\xBB\xBF  \n<plist version=\"1.0\"><dict/></plist>", false, "an XML document"},
        {"text", "these are notes about the photos\n", false, "a text file"},
        {"empty", "", false, "an empty file"},
        // Too little, or nothing known: not taken for anything, so the library has its say.
        {"four letters", "nope", false, ""},
        {"binary noise", std::string("\x01\x02\x03\x00\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0\xD0", 17), false, ""},
        {"a truncated ftyp header", std::string("\0\0\0\x18" "ftyp", 8), false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> bytes = Bytes(c.bytes);
        // For the empty row data() may be null, with a size of 0.
        const Tool::FileKind kind = Tool::KindOfBytes(bytes.data(), bytes.size());
        // Bytes in memory count as regular even when empty or unknown; only the other two members
        // tell the kinds apart.
        EXPECT_TRUE(kind.regular);
        EXPECT_EQ(kind.heif, c.heif);
        EXPECT_EQ(kind.other, c.other);
    }
}

// A plain open of the FIFO would hang this test rather than fail it.
TEST(FileKind, NeverOpensWhatIsNoRegularFileForReading)
{
    // A directory and a missing file are neither HEIF nor anything else; a FIFO without a
    // writer would block a plain open.
    char directory[] = "/tmp/tessalume-kind-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string fifo = std::string(directory) + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string(directory), fifo, std::string(directory) + "/missing"})
    {
        SCOPED_TRACE(path);
        const Tool::FileKind kind = Tool::KindOfFile(path);
        EXPECT_FALSE(kind.regular);
        EXPECT_FALSE(kind.heif);
        EXPECT_EQ(kind.other, "");
    }
    // The FIFO goes first, as rmdir removes only an empty directory; failed expectations in the
    // loop do not skip this.
    unlink(fifo.c_str());
    rmdir(directory);
}
