/*
 * Splits a gain-map JPEG into its two images and computes the HDR picture they stand for.
 * ReadUltraHDR walks the primary's segments, follows the MPF index to the second image and walks
 * that one's segments too. The map's XMP text then goes through ReadHDRGainMapXMP, and its values
 * go to RebuildHDR together with pixels that the caller has already decoded, since no JPEG
 * decoding happens here. The functions share no state apart from constant names.
 */
#include "support/UltraHDRReader.hpp"

#include <cmath>
#include <cstring>
#include <regex>
#include <stdexcept>

namespace TessalumeTest
{
    namespace
    {
        using Bytes = std::vector<std::uint8_t>;
        // The explicit lengths (28 characters and a null, 27 and a null) keep the terminating null
        // in the string; built from the literal alone, the name would stop before it and the null
        // would end up at the front of the payload.
        const std::string xmpName("http://ns.adobe.com/xap/1.0/\0", 29);
        const std::string isoName("urn:iso:std:iso:ts:21496:-1\0", 28);

        // Reads `length` bytes, at most 4, most significant first: 01 2C gives 1 * 256 + 44 = 300.
        // The bounds check makes a bad offset in the file throw instead of reading past the
        // vector.
        std::uint32_t BigEndian(const Bytes& bytes, std::size_t at, unsigned length)
        {
            if (at + length > bytes.size())
                throw std::runtime_error("MPF index cut short");
            std::uint32_t value = 0;
            for (unsigned i = 0; i < length; ++i)
                value = (value << 8) | bytes[at + i];
            return value;
        }

        bool StartsWith(const Bytes& payload, const std::string& name)
        {
            return payload.size() >= name.size() && std::memcmp(payload.data(), name.data(), name.size()) == 0;
        }

        struct Segments
        {
            std::string xmp;
            Bytes iso;
            Bytes mpf;  // from its TIFF header on
            // Where that TIFF header stands in the file; the index counts its image offsets from
            // there, not from the start of the file.
            std::size_t mpfHeaderAt = 0;
        };

        // The application segments before the first scan.
        Segments ReadSegments(const Bytes& jpeg)
        {
            if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
                throw std::runtime_error("not a JPEG file");
            Segments segments;
            std::size_t at = 2;
            // Runs from marker to marker and ends at the start of scan (DA), at a byte that is not
            // FF, or when fewer than four bytes remain. If a kind of segment occurs twice, the
            // later one replaces the earlier.
            while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA)
            {
                // The length counts its own two bytes but not the marker, so the payload is length
                // - 2 bytes from at + 4, and the next marker is at at + 2 + length. A length below
                // 2 would give a payload that ends before it begins.
                const std::size_t length = BigEndian(jpeg, at + 2, 2);
                if (at + 2 + length > jpeg.size() || length < 2)
                    throw std::runtime_error("segment runs past the file");
                const Bytes payload(jpeg.begin() + static_cast<std::ptrdiff_t>(at + 4), jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
                if (jpeg[at + 1] == 0xE1 && StartsWith(payload, xmpName))
                    segments.xmp.assign(payload.begin() + static_cast<std::ptrdiff_t>(xmpName.size()), payload.end());
                if (jpeg[at + 1] == 0xE2 && StartsWith(payload, isoName))
                    segments.iso.assign(payload.begin() + static_cast<std::ptrdiff_t>(isoName.size()), payload.end());
                if (jpeg[at + 1] == 0xE2 && StartsWith(payload, std::string("MPF\0", 4)))
                {
                    segments.mpf.assign(payload.begin() + 4, payload.end());
                    // Two bytes of marker, two of length and four of "MPF\0" come before the TIFF
                    // header.
                    segments.mpfHeaderAt = at + 8;
                }
                at += 2 + length;
            }
            return segments;
        }

        double Number(const std::string& text)
        {
            std::size_t used = 0;
            const double value = std::stod(text, &used);
            if (used == 0)
                throw std::runtime_error("not a number: " + text);
            return value;
        }

        // A per-channel value: an attribute, or an element holding an rdf:Seq of three.
        std::array<double, 3> ChannelValues(const std::string& xmp, const std::string& name, double absent)
        {
            // The attribute form wins: hdrgm:Gamma="2" gives {2, 2, 2}. An empty attribute counts
            // as missing, so the search goes on to the element and then to the default.
            const std::string attribute = XMPAttribute(xmp, "hdrgm:" + name);
            if (!attribute.empty())
            {
                const double value = Number(attribute);
                return {value, value, value};
            }
            const std::regex element("<hdrgm:" + name + ">\\s*<rdf:Seq>\\s*<rdf:li>([^<]*)</rdf:li>\\s*<rdf:li>([^<]*)</rdf:li>\\s*<rdf:li>([^<]*)</rdf:li>");
            std::smatch match;
            if (std::regex_search(xmp, match, element))
                return {Number(match[1]), Number(match[2]), Number(match[3])};
            return {absent, absent, absent};
        }
    }

    std::string XMPAttribute(const std::string& xmp, const std::string& qualifiedName)
    {
        // The whitespace in front stops a match at the tail of a longer name. The name goes into
        // the pattern as it is, so regex characters in it would act as such.
        const std::regex attribute("[\\s]" + qualifiedName + "=\"([^\"]*)\"");
        std::smatch match;
        return std::regex_search(xmp, match, attribute) ? match[1].str() : std::string();
    }

    UltraHDRParts ReadUltraHDR(const std::vector<std::uint8_t>& file)
    {
        const Segments primary = ReadSegments(file);
        if (primary.mpf.empty())
            throw std::runtime_error("no MPF index");
        const Bytes& mpf = primary.mpf;
        // "MM" and 42, the big-endian TIFF header. The next four bytes give the directory's offset
        // from this header.
        if (BigEndian(mpf, 0, 4) != 0x4D4D002A)
            throw std::runtime_error("MPF index is not big-endian TIFF");
        const std::uint32_t ifd = BigEndian(mpf, 4, 4);
        const std::uint32_t count = BigEndian(mpf, ifd, 2);
        UltraHDRParts parts;
        std::uint32_t entries = 0;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // A directory is a two-byte count followed by 12-byte entries, each with its value or
            // offset in the last four bytes.
            const std::size_t entry = ifd + 2 + 12 * i;
            const std::uint32_t tag = BigEndian(mpf, entry, 2);
            if (tag == 0xB001)
                parts.imageCount = BigEndian(mpf, entry + 8, 4);
            // The image list does not fit in four bytes, so this value is its offset within the
            // MPF data.
            if (tag == 0xB002)
                entries = BigEndian(mpf, entry + 8, 4);
        }
        if (parts.imageCount < 2 || entries == 0)
            throw std::runtime_error("MPF index of fewer than two images");
        // Each image has a 16-byte record with its size at 4 and its offset at 8, so the map's
        // fields are 16 further on. With the header at 1000 and an offset of 5000, the map begins
        // at byte 6000 of the file.
        const std::uint32_t primarySize = BigEndian(mpf, entries + 4, 4);
        const std::uint32_t mapSize = BigEndian(mpf, entries + 16 + 4, 4);
        const std::uint64_t mapAt = primary.mpfHeaderAt + BigEndian(mpf, entries + 16 + 8, 4);
        // Must come before the copies below, whose iterators would otherwise run past the end. The
        // sum is 64-bit, so large 32-bit fields cannot wrap round.
        if (primarySize > file.size() || mapAt + mapSize > file.size())
            throw std::runtime_error("MPF index points past the file");
        parts.primary.assign(file.begin(), file.begin() + primarySize);
        parts.map.assign(file.begin() + static_cast<std::ptrdiff_t>(mapAt), file.begin() + static_cast<std::ptrdiff_t>(mapAt + mapSize));
        const Segments map = ReadSegments(parts.map);
        parts.primaryXMP = primary.xmp;
        parts.primaryISO = primary.iso;
        parts.mapXMP = map.xmp;
        parts.mapISO = map.iso;
        return parts;
    }

    HDRGainMapValues ReadHDRGainMapXMP(const std::string& xmp)
    {
        HDRGainMapValues values;
        // Absent values fall back to the defaults given here; only HDRCapacityMax has to be
        // present.
        values.gainMapMin = ChannelValues(xmp, "GainMapMin", 0);
        values.gainMapMax = ChannelValues(xmp, "GainMapMax", 1);
        values.gamma = ChannelValues(xmp, "Gamma", 1);
        values.offsetSDR = ChannelValues(xmp, "OffsetSDR", 1.0 / 64);
        values.offsetHDR = ChannelValues(xmp, "OffsetHDR", 1.0 / 64);
        const std::string capacityMax = XMPAttribute(xmp, "hdrgm:HDRCapacityMax");
        if (capacityMax.empty())
            throw std::runtime_error("no hdrgm:HDRCapacityMax");
        values.capacityMax = Number(capacityMax);
        const std::string capacityMin = XMPAttribute(xmp, "hdrgm:HDRCapacityMin");
        values.capacityMin = capacityMin.empty() ? 0 : Number(capacityMin);
        values.baseRenditionIsHDR = XMPAttribute(xmp, "hdrgm:BaseRenditionIsHDR");
        return values;
    }

    // The linear and power pieces meet at 0.04045, where both give about 0.0031.
    double SRGBToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

    double MapSample(const std::vector<std::uint8_t>& map, std::uint64_t mapWidth, std::uint64_t mapHeight, unsigned channels, unsigned channel,
                     std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height)
    {
        // Lines up pixel centres rather than corners. From a map 2 wide to a picture 4 wide, x = 1
        // gives 1.5 * 2 / 4 - 0.5 = 0.25, a quarter of the way from sample 0 to sample 1. For x =
        // 0 the result is -0.25, which is raised to 0 before the unsigned cast.
        const double fx = std::max(0.0, (x + 0.5) * mapWidth / width - 0.5), fy = std::max(0.0, (y + 0.5) * mapHeight / height - 0.5);
        const std::uint64_t x0 = std::min<std::uint64_t>(static_cast<std::uint64_t>(fx), mapWidth - 1), y0 = std::min<std::uint64_t>(static_cast<std::uint64_t>(fy), mapHeight - 1);
        // At the right and bottom edges both neighbours are the last sample, so the edge value is
        // held.
        const std::uint64_t x1 = std::min(x0 + 1, mapWidth - 1), y1 = std::min(y0 + 1, mapHeight - 1);
        const double ax = fx - x0, ay = fy - y0;
        const auto at = [&](std::uint64_t px, std::uint64_t py) { return map[(py * mapWidth + px) * channels + channel] / 255.0; };
        return (at(x0, y0) * (1 - ax) + at(x1, y0) * ax) * (1 - ay) + (at(x0, y1) * (1 - ax) + at(x1, y1) * ax) * ay;
    }

    std::vector<double> RebuildHDR(const std::vector<std::uint8_t>& sdr, std::uint64_t width, std::uint64_t height, const std::vector<std::uint8_t>& map,
                                   std::uint64_t mapWidth, std::uint64_t mapHeight, unsigned mapChannels, const HDRGainMapValues& values)
    {
        std::vector<double> hdr(static_cast<std::size_t>(width * height * 3));
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x)
                for (unsigned c = 0; c < 3; ++c)
                {
                    // A one-channel map serves all three colours from its channel 0.
                    const double g = MapSample(map, mapWidth, mapHeight, mapChannels, mapChannels == 3 ? c : 0, x, y, width, height);
                    // The map value, with its gamma undone, picks a point between the minimum and
                    // maximum, which are in stops. With 0 and 2, gamma 1 and g = 0.5 that is 1
                    // stop, so linear 0.5 with offsets of 1/64 becomes (0.5 + 1/64) * 2 - 1/64 =
                    // 1.015625. The capacities play no part, as the map is applied in full.
                    const double stops = values.gainMapMin[c] + (values.gainMapMax[c] - values.gainMapMin[c]) * std::pow(g, 1.0 / values.gamma[c]);
                    const std::size_t i = static_cast<std::size_t>((y * width + x) * 3 + c);
                    hdr[i] = (SRGBToLinear(sdr[i] / 255.0) + values.offsetSDR[c]) * std::exp2(stops) - values.offsetHDR[c];
                }
        return hdr;
    }
}
