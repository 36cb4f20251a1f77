/*
 * Judges a file by at most its first 512 bytes. KindOfFile opens the path, turns away what is not
 * a regular file, reads the beginning and hands it to KindOfBytes. That tries its tests in a fixed
 * order and the first match decides: ftyp brands, older QuickTime atoms, fixed signatures, WebP,
 * and text last, as the loosest test. Content that matches none leaves heif false and other empty,
 * which means unknown rather than plainly something else. SizeOfFile stands apart and asks the
 * file system alone.
 */
#include "FileKind.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tool
{
    namespace
    {
        // Room for an ftyp box with (512 - 16) / 4 = 124 compatible brands; brands beyond that are
        // not looked at.
        constexpr std::size_t sniffSize = 512;

        // Each shifted byte is widened to an unsigned type first: a byte of 0x80 or more, promoted
        // to int and shifted by 24, would run into the sign bit.
        std::uint32_t BigEndian32(const std::uint8_t* bytes)
        {
            return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
        }

        bool StartsWith(const std::uint8_t* bytes, std::size_t count, const char* prefix, std::size_t length)
        {
            // The length test comes first, so that memcmp never reads beyond the count bytes that
            // are there.
            return count >= length && std::memcmp(bytes, prefix, length) == 0;
        }

        // Brands that a HEIF reader may take: HEIF's own, and the image brands built on it.
        bool IsHEIFBrand(const std::string& brand)
        {
            static const char* const brands[] = {"mif1", "mif2", "msf1", "miaf", "heic", "heix", "heim", "heis", "hevc",
                                                 "hevx", "hevm", "hevs", "avif", "avis", "avci", "jpeg", "jpgs"};
            return std::find_if(std::begin(brands), std::end(brands), [&](const char* b) { return brand == b; }) != std::end(brands);
        }

        // The kind an ftyp box without a HEIF brand names, by its major brand.
        std::string KindOfBrand(const std::string& brand)
        {
            if (brand == "qt  ")
                return "a QuickTime movie";
            // Only three characters count, so "3gp4" and "3gp5" both match. A brand is four
            // characters here, shorter names padded with spaces, hence "qt  " above.
            if (brand.compare(0, 3, "3gp") == 0 || brand.compare(0, 3, "3g2") == 0)
                return "a 3GP video";
            if (brand == "M4A " || brand == "M4B ")
                return "an MPEG-4 audio file";
            if (brand == "crx ")
                return "a Canon raw image";
            if (brand.compare(0, 3, "iso") == 0 || brand.compare(0, 3, "mp4") == 0 || brand == "avc1" || brand == "M4V " || brand == "dash")
                return "an MP4 video";
            return "an ISO media file of brand '" + brand + "'";
        }

        bool LooksLikeText(const std::uint8_t* bytes, std::size_t count)
        {
            for (std::size_t i = 0; i < count; ++i)
            {
                // Unsigned, so bytes from 0x80 up are not below 0x20 and pass as parts of UTF-8
                // sequences; their order is not checked.
                const std::uint8_t c = bytes[i];
                // UTF-8 beyond ASCII is text too; control characters other than white space are not.
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f')
                    return false;
                if (c == 0x7F)
                    return false;
            }
            return true;
        }
    }

    FileKind KindOfBytes(const std::uint8_t* bytes, std::size_t count)
    {
        FileKind kind;
        // Set for any bytes given. KindOfFile relies on it, since it replaces its own result with
        // this one.
        kind.regular = true;
        if (count == 0)
        {
            kind.other = "an empty file";
            return kind;
        }
        // Twelve bytes hold the box size, the type "ftyp" and the major brand.
        if (count >= 12 && std::memcmp(bytes + 4, "ftyp", 4) == 0)
        {
            // Capped at count, so the brand loop stays inside the buffer even if the box claims
            // more. Bytes 12 to 15 are the minor version, so compatible brands start at 16: a box
            // of 24 bytes has two, at 16 and 20. One HEIF brand is enough, so major "isom" with
            // compatible "mif1" counts as HEIF.
            const std::size_t boxSize = std::min<std::size_t>(BigEndian32(bytes), count);
            const std::string major(reinterpret_cast<const char*>(bytes + 8), 4);
            bool heif = IsHEIFBrand(major);
            for (std::size_t at = 16; !heif && at + 4 <= boxSize; at += 4)
                heif = IsHEIFBrand(std::string(reinterpret_cast<const char*>(bytes + at), 4));
            if (heif)
                kind.heif = true;
            else
                kind.other = KindOfBrand(major);
            return kind;
        }
        // Movies that begin without ftyp, as old QuickTime files do.
        if (count >= 8)
            for (const char* atom : {"moov", "mdat", "wide", "free", "pnot"})
                if (std::memcmp(bytes + 4, atom, 4) == 0)
                {
                    kind.other = "a QuickTime movie";
                    return kind;
                }
        struct Signature
        {
            const char* bytes;
            std::size_t length;
            const char* kind;
        };
        // The lengths are written out because the TIFF signatures contain a zero byte, at which a
        // C string would end.
        static const Signature signatures[] = {
            {"\xFF\xD8\xFF", 3, "a JPEG image"},
            {"\x89PNG\r\n\x1A\n", 8, "a PNG image"},
            {"GIF87a", 6, "a GIF image"},
            {"GIF89a", 6, "a GIF image"},
            {"II*\0", 4, "a TIFF image"},
            {"MM\0*", 4, "a TIFF image"},
            {"%PDF-", 5, "a PDF document"},
            {"PK\3\4", 4, "a ZIP archive"},
        };
        for (const Signature& signature : signatures)
            if (StartsWith(bytes, count, signature.bytes, signature.length))
            {
                kind.other = signature.kind;
                return kind;
            }
        if (count >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0)
        {
            kind.other = "a WebP image";
            return kind;
        }
        // Text, such as the XML edit sidecars (.AAE) that phones export beside their photos.
        // A few bytes are too few to tell text from anything else.
        std::size_t start = StartsWith(bytes, count, "\xEF\xBB\xBF", 3) ? 3 : 0;
        // The 16 bytes are counted after a byte order mark. The subtraction cannot wrap, as start
        // is 3 only when at least three bytes are there.
        if (count - start >= 16 && LooksLikeText(bytes + start, count - start))
        {
            // strchr also finds the terminating zero of its string, but LooksLikeText has already
            // ruled out zero bytes. If white space is all there is, start reaches count, the
            // prefix tests get a count of 0 and fail, and the result is "a text file".
            while (start < count && std::strchr(" \t\r\n", bytes[start]))
                ++start;
            const bool xml = StartsWith(bytes + start, count - start, "<?xml", 5) || StartsWith(bytes + start, count - start, "<plist", 6) ||
                             StartsWith(bytes + start, count - start, "<!DOCTYPE", 9);
            kind.other = xml ? "an XML document" : "a text file";
        }
        return kind;
    }

    FileKind KindOfFile(const std::string& path)
    {
        FileKind kind;
        // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
        // terminal from becoming the controlling one. Neither is read from: the check below closes
        // them first.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (descriptor < 0)
            return kind;
        struct stat status{};
        // Asked of the descriptor and not of the path, so the file checked is the file read, even
        // if the name is changed in between.
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        {
            ::close(descriptor);
            return kind;
        }
        std::uint8_t bytes[sniffSize];
        std::size_t count = 0;
        // A read may give fewer bytes than asked for, so it is repeated until the buffer is full
        // or read returns 0 or an error.
        while (count < sizeof bytes)
        {
            const ssize_t got = ::read(descriptor, bytes + count, sizeof bytes - count);
            if (got <= 0)
                break;
            count += static_cast<std::size_t>(got);
        }
        ::close(descriptor);
        kind = KindOfBytes(bytes, count);
        // Must follow the call above, which returns a fresh FileKind with size 0. This is the size
        // of the whole file, not of the bytes read.
        kind.size = static_cast<std::uint64_t>(status.st_size);
        return kind;
    }

    // An empty regular file gives 0 too, so 0 alone does not tell that the file is missing.
    std::uint64_t SizeOfFile(const std::string& path)
    {
        struct stat status{};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return 0;
        return static_cast<std::uint64_t>(status.st_size);
    }
}
