/*
 * Builds the parts of an Ultra HDR JPEG and joins them byte by byte. The order of calls matters:
 * the map is encoded first, because PrimaryXMP states its length; the primary must then hold its
 * final XMP, which WithXMPPacket can swap in without encoding again, before JoinUltraHDR, because
 * the index written there fixes the sizes and offsets of both images. Metadata is written twice in
 * the map's JPEG, as XMP text and as a binary ISO segment, while the primary gets only the
 * versions. Failures are thrown as Error.
 */
#include "hdr/UltraHDR.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Tessalume/Error.hpp"
#include "encoding/jpeg/JPEGCompression.hpp"
#include "metadata/XMPGainMap.hpp"

namespace HEIC
{
    namespace HDR
    {
        namespace
        {
            [[noreturn]] void ThrowConversionFailed() { throw Error(ErrorCode::Internal, "JPEG conversion failed"); }

            // Six decimals, whatever the process's locale.
            std::string Decimal(double value)
            {
                // Works on whole millionths, because printing a double directly would use the
                // locale's decimal separator. For example, -0.25 becomes -250000 and prints as
                // "-0.25".
                const long long millionths = std::llround(value * 1e6);
                const unsigned long long magnitude = static_cast<unsigned long long>(std::llabs(millionths));
                std::string fraction = std::to_string(magnitude % 1000000);
                // Restores the leading zeros that to_string drops: 0.05 leaves 50000, padded to
                // "050000" and then trimmed to "05". One digit is kept, so 1 prints as "1.0".
                fraction.insert(0, 6 - fraction.size(), '0');
                while (fraction.size() > 1 && fraction.back() == '0')
                    fraction.pop_back();
                // The sign comes from the rounded integer, so a tiny negative value prints "0.0"
                // without a minus, and -0.25 keeps its minus although its whole part is 0.
                return (millionths < 0 ? "-" : "") + std::to_string(magnitude / 1000000) + "." + fraction;
            }

            // A per-channel hdrgm value: an attribute for one channel, else an element holding a Seq.
            struct ChannelValue
            {
                const char* name;
                double (*of)(const GainMapChannel&);
            };
            // GainMapXMP writes the values in this order. The base image's offset goes out under
            // the SDR name and the alternate's under the HDR name.
            const ChannelValue channelValues[] = {
                {"GainMapMin", [](const GainMapChannel& c) { return c.gainMapMin.Value(); }},
                {"GainMapMax", [](const GainMapChannel& c) { return c.gainMapMax.Value(); }},
                {"Gamma", [](const GainMapChannel& c) { return c.gamma.Value(); }},
                {"OffsetSDR", [](const GainMapChannel& c) { return c.baseOffset.Value(); }},
                {"OffsetHDR", [](const GainMapChannel& c) { return c.alternateOffset.Value(); }},
            };

            // Joins a segment's identifying name and its payload, without marker or length.
            // Callers pass sizeof the name, so its terminating zero byte is included, as the
            // format needs.
            std::vector<std::uint8_t> Segment(const char* name, std::size_t nameLength, const std::vector<std::uint8_t>& payload)
            {
                std::vector<std::uint8_t> bytes(name, name + nameLength);
                bytes.insert(bytes.end(), payload.begin(), payload.end());
                return bytes;
            }

            void Put(std::vector<std::uint8_t>& out, std::uint32_t value, unsigned length)
            {
                // Most significant byte first, and only the low `length` bytes: 0xB001 with length
                // 2 gives B0 01.
                for (unsigned i = length; i-- > 0;)
                    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }

            // A whole marker segment: FF, the marker, its length and the bytes.
            std::vector<std::uint8_t> MarkerSegment(std::uint8_t marker, const std::vector<std::uint8_t>& bytes)
            {
                std::vector<std::uint8_t> segment = {0xFF, marker};
                // The length counts its own two bytes but not the marker. As it is a 16-bit field,
                // `bytes` can hold at most 65533.
                Put(segment, static_cast<std::uint32_t>(bytes.size() + 2), 2);
                segment.insert(segment.end(), bytes.begin(), bytes.end());
                return segment;
            }

            constexpr std::uint8_t APP1 = 0xE1;
            constexpr std::uint8_t APP2 = 0xE2;
            constexpr char XMPSignature[] = "http://ns.adobe.com/xap/1.0/";  // with its zero byte
            // 2 + 2 + 4 + 8 + 42 + 32 = 90. JoinUltraHDR counts on this before the segment exists,
            // so a change to what MPFSegment writes must change it too.
            constexpr std::size_t MPFSegmentSize = 90;  // marker, length, "MPF\0", a TIFF header, one IFD of 3 entries, 2 MP entries

            // The MPF index of two images (CIPA DC-007), big-endian, offsets from its TIFF header.
            std::vector<std::uint8_t> MPFSegment(std::uint32_t primarySize, std::uint32_t mapSize, std::uint32_t mapOffset)
            {
                std::vector<std::uint8_t> bytes = {'M', 'P', 'F', 0, 'M', 'M', 0, 0x2A};
                Put(bytes, 8, 4);   // the index IFD follows the header
                Put(bytes, 3, 2);   // entries
                Put(bytes, 0xB000, 2), Put(bytes, 7, 2), Put(bytes, 4, 4);  // MPFVersion, undefined, "0100"
                bytes.insert(bytes.end(), {'0', '1', '0', '0'});
                Put(bytes, 0xB001, 2), Put(bytes, 4, 2), Put(bytes, 1, 4), Put(bytes, 2, 4);  // NumberOfImages
                // Two entries of 16 bytes are 32, too long to sit in the IFD entry, so an offset
                // is given: header 8 + count 2 + three 12-byte entries + next-IFD link 4 = 50.
                Put(bytes, 0xB002, 2), Put(bytes, 7, 2), Put(bytes, 32, 4), Put(bytes, 50, 4);  // MPEntry, at 50
                Put(bytes, 0, 4);  // no next IFD
                Put(bytes, 0x20030000, 4), Put(bytes, primarySize, 4), Put(bytes, 0, 4), Put(bytes, 0, 2), Put(bytes, 0, 2);  // representative baseline primary
                // The second image's offset counts from the TIFF header, not from the start of the
                // file; the first image's is 0 by convention.
                Put(bytes, 0, 4), Put(bytes, mapSize, 4), Put(bytes, mapOffset, 4), Put(bytes, 0, 2), Put(bytes, 0, 2);
                return MarkerSegment(APP2, bytes);
            }

            // Where the primary's leading application segments end (its first other marker).
            std::size_t EndOfApplicationSegments(const std::vector<std::uint8_t>& jpeg)
            {
                if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
                    throw Error(ErrorCode::Internal, "JPEG conversion failed");
                std::size_t at = 2;
                // Each step skips the two marker bytes plus the stated length: an APP0 of length
                // 16 at offset 2 moves on to 20. The size test comes first so that the length
                // bytes can be read.
                while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF)
                    at += 2 + ((static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3]);
                // A segment whose length runs past the end of the data is refused here, so callers
                // can use the result as an insertion point or a loop bound.
                if (at > jpeg.size())
                    throw Error(ErrorCode::Internal, "JPEG conversion failed");
                return at;
            }
        }

        std::vector<std::uint8_t> GainMapXMP(const GainMapMetadata& metadata)
        {
            // The start tag is left open, so that attributes can still be appended to it below.
            std::string description = std::string("<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"") + XMP::HDRGainMapNamespace + "\" hdrgm:Version=\"1.0\"";
            std::string elements;
            for (const ChannelValue& value : channelValues)
                if (!metadata.multichannel)
                    description += std::string(" hdrgm:") + value.name + "=\"" + Decimal(value.of(metadata.channels[0])) + "\"";
                else
                {
                    // Child elements are collected apart, because the headroom attributes that
                    // follow still belong inside the start tag.
                    elements += std::string(" <hdrgm:") + value.name + ">\n  <rdf:Seq>\n";
                    for (const GainMapChannel& channel : metadata.channels)
                        elements += "   <rdf:li>" + Decimal(value.of(channel)) + "</rdf:li>\n";
                    elements += std::string("  </rdf:Seq>\n </hdrgm:") + value.name + ">\n";
                }
            description += " hdrgm:HDRCapacityMin=\"" + Decimal(metadata.baseHeadroom.Value()) + "\" hdrgm:HDRCapacityMax=\"" +
                           Decimal(metadata.alternateHeadroom.Value()) + "\" hdrgm:BaseRenditionIsHDR=\"" + (metadata.BaseIsHDR() ? "True" : "False") + "\"";
            // With no child elements the tag closes itself; otherwise it is ended, and the
            // elements and a closing tag follow.
            description += elements.empty() ? "/>" : ">\n" + elements + "</rdf:Description>";
            return XMP::PacketOf(description);
        }

        std::vector<std::uint8_t> EncodeGainMapJPEG(const GainMapImage& image, const GainMapMetadata& metadata, unsigned int quality)
        {
            JPEGCompression compression;
            const std::vector<std::uint8_t> iso = Segment(ISOSegmentName, sizeof(ISOSegmentName), SerializeMetadata(metadata));
            // The steps run in this order and stop at the first failure. Application segments must
            // be written after the start and before the first scanline. Rows are packed, one byte
            // per sample, so the stride is width times channels.
            if (!compression.Create(image.size.width, image.size.height, image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB) ||
                !compression.Start(quality, {}, {}, GainMapXMP(metadata)) || !compression.WriteSegment(JPEG_APP0 + 2, iso) ||
                !compression.WriteScanlines(PlaneView{image.data.data(), static_cast<std::ptrdiff_t>(image.size.width * image.channels)}) ||
                !compression.Finish())
                ThrowConversionFailed();
            compression.Destroy();
            // Read only after Destroy, so the finished bytes must outlive the compressor's state;
            // they are then copied into the returned vector.
            if (compression.Data() == nullptr || compression.Size() == 0)
                ThrowConversionFailed();
            return std::vector<std::uint8_t>(compression.Data(), compression.Data() + compression.Size());
        }

        std::vector<std::uint8_t> PrimaryXMP(const std::vector<std::uint8_t>& carried, std::uint64_t mapLength, std::uint64_t maxPacket, bool& replaced)
        {
            const std::string description = XMP::PrimaryGainMapDescription(mapLength);
            replaced = false;
            if (!carried.empty())
            {
                std::optional<std::vector<std::uint8_t>> joined = XMP::WithDescription(carried, description);
                // The size limit applies to the joined packet. The move avoids a copy, which
                // returning *joined by itself would make.
                if (joined && joined->size() <= maxPacket)
                    return std::move(*joined);
                // Reached only when something was carried and could not be kept, so an empty
                // `carried` never reports a loss.
                replaced = true;
            }
            return XMP::PacketOf(description);
        }

        std::vector<std::uint8_t> WithXMPPacket(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& written,
                                                const std::vector<std::uint8_t>& packet)
        {
            // Rebuilds the whole segment as it should stand in the file, length included, so a
            // packet that merely begins with `written` does not match.
            const std::vector<std::uint8_t> old = MarkerSegment(APP1, Segment(XMPSignature, sizeof(XMPSignature), written));
            const std::size_t end = EndOfApplicationSegments(jpeg);
            // Takes the same steps as EndOfApplicationSegments, which has already checked that
            // these segments lie inside the data, so the length bytes can be read without another
            // test.
            for (std::size_t at = 2; at < end; at += 2 + ((static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3]))
            {
                // The room left is tested before the comparison, which would otherwise read past
                // the end of the application segments.
                if (jpeg[at + 1] != APP1 || end - at < old.size() || !std::equal(old.begin(), old.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at)))
                    continue;
                std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
                if (!packet.empty())
                {
                    const std::vector<std::uint8_t> segment = MarkerSegment(APP1, Segment(XMPSignature, sizeof(XMPSignature), packet));
                    out.insert(out.end(), segment.begin(), segment.end());
                }
                // Skips the old segment by its own size, so the new packet may be shorter or
                // longer. Only the first match is replaced.
                out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at + old.size()), jpeg.end());
                return out;
            }
            throw Error(ErrorCode::Internal, "JPEG conversion failed");
        }

        std::vector<std::uint8_t> JoinUltraHDR(const std::vector<std::uint8_t>& primary, const std::vector<std::uint8_t>& map, const GainMapMetadata& metadata)
        {
            const std::size_t insertAt = EndOfApplicationSegments(primary);
            const std::vector<std::uint8_t> iso = MarkerSegment(APP2, Segment(ISOSegmentName, sizeof(ISOSegmentName), SerializeVersions(metadata)));
            // Size of the primary once both segments are inserted. The index has to state a size
            // that includes itself, which works because its own length is constant.
            const std::uint64_t primarySize = primary.size() + iso.size() + MPFSegmentSize;
            // The MPF offsets count from its TIFF header, 8 bytes into the segment.
            const std::uint64_t headerAt = insertAt + iso.size() + 8;
            // The index stores 32-bit sizes and offsets, so the 64-bit sum is tested before the
            // casts below can cut anything off.
            if (primarySize + map.size() > UINT32_MAX)
                throw Error(ErrorCode::LimitExceeded, "Ultra HDR file is larger than 4 GB");
            // With a 1000-byte primary, insertion at 20 and a 40-byte ISO segment, primarySize is
            // 1130 and headerAt 68; the map's offset is 1062, and 68 + 1062 = 1130 is where it
            // starts.
            const std::vector<std::uint8_t> mpf =
                MPFSegment(static_cast<std::uint32_t>(primarySize), static_cast<std::uint32_t>(map.size()), static_cast<std::uint32_t>(primarySize - headerAt));
            std::vector<std::uint8_t> joined;
            joined.reserve(static_cast<std::size_t>(primarySize + map.size()));
            joined.insert(joined.end(), primary.begin(), primary.begin() + static_cast<std::ptrdiff_t>(insertAt));
            joined.insert(joined.end(), iso.begin(), iso.end());
            joined.insert(joined.end(), mpf.begin(), mpf.end());
            joined.insert(joined.end(), primary.begin() + static_cast<std::ptrdiff_t>(insertAt), primary.end());
            // Follows the primary directly; any padding between them would make the offset in the
            // index wrong.
            joined.insert(joined.end(), map.begin(), map.end());
            return joined;
        }
    }
}
