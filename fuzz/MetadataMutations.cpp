/*
 * Makes random changes to the Exif and XMP items of a file description held by the writer, so that
 * metadata readers meet damaged or unusual input. Both entry points look for suitable items, add
 * one with a cdsc reference when there is none (and now and then anyway), and otherwise replace or
 * alter the data of one picked item. For Exif, a bounds-checked view over the item's bytes walks
 * the IFDs, and the offsets it collects are where counts and entries are then overwritten. For
 * XMP, the text is built anew in one of several RDF/XML forms, prefixed, or disturbed near the
 * orientation. Changes are made in place on the caller's writer, and the random source drives
 * every choice.
 */
#include "MetadataMutations.hpp"

#include <algorithm>
#include <set>

#include "support/EXIFWriter.hpp"

#include "ModelMutations.hpp"

using namespace std::string_literals;
using TessalumeTest::Bytes;
using TessalumeTest::HEICWriter;
using TessalumeTest::ItemSpec;

namespace MetadataMutations
{
    // A const at namespace scope is local to its file by default; the extern declaration in the
    // header included above is what lets other files link to this one.
    const char* const XMPContentType = "application/rdf+xml";

    namespace
    {
        // These two limits keep the walk in Entries short on damaged data, where a 16-bit count
        // can claim 65535 entries and pointers can lead to many directories.
        constexpr std::size_t MaxIFDs = 8;
        constexpr std::size_t MaxEntries = 256;

        // The TIFF structure inside an Exif item: after the 4-byte offset field and what it skips.
        class TIFFView
        {
        public:
            // Reads data[start], so the caller must have checked that start lies inside the data.
            // The byte order is fixed here: overwriting the mark later does not change how this
            // view reads and writes. The view refers to the caller's bytes and must not outlive
            // them.
            TIFFView(Bytes& data, std::size_t start) : data(data), start(start), big(data[start] == 'M') {}

            // Reads an integer of up to 4 bytes at an offset from the TIFF header. Bytes past the
            // end count as zero, so callers may follow damaged offsets without checking them
            // first.
            std::uint32_t Get(std::size_t at, unsigned size) const
            {
                std::uint32_t value = 0;
                for (unsigned i = 0; i < size; ++i)
                {
                    // Visits the most significant byte first in either order: for size 2,
                    // big-endian 01 12 is read at 0 then 1, little-endian 12 01 at 1 then 0, and
                    // both give 0x0112.
                    const std::size_t position = start + at + (big ? i : size - 1 - i);
                    value = value << 8 | (position < data.size() ? data[position] : 0);
                }
                return value;
            }
            // The counterpart of Get. Only the low `size` bytes of value are stored, which lets
            // callers pass a full 32-bit random number for a 16-bit field, and bytes that would
            // fall past the end are dropped, so the data never grows.
            void Put(std::size_t at, unsigned size, std::uint32_t value)
            {
                for (unsigned i = 0; i < size; ++i)
                {
                    const std::size_t position = start + at + (big ? size - 1 - i : i);
                    if (position < data.size())
                        data[position] = static_cast<std::uint8_t>(value >> (8 * i));
                }
            }
            std::size_t Size() const { return data.size() - start; }

            // Where every IFD entry lies (offsets from the TIFF header), following the Exif,
            // GPS and interoperability pointers and the chain of IFDs, each IFD once.
            std::vector<std::size_t> Entries(std::vector<std::size_t>& directories) const
            {
                // The walk starts at the first IFD's offset, bytes 4 to 7 of the header. Pending
                // offsets form a stack, so the one pushed last is visited next.
                std::vector<std::size_t> entries, pending = {Get(4, 4)};
                std::set<std::size_t> visited;
                while (!pending.empty() && directories.size() < MaxIFDs)
                {
                    const std::size_t directory = pending.back();
                    pending.pop_back();
                    // A directory needs room for at least its 2-byte count. The visited set ends
                    // loops, as when an IFD's next pointer leads back to itself.
                    if (directory + 2 > Size() || !visited.insert(directory).second)
                        continue;
                    directories.push_back(directory);
                    const std::size_t count = Get(directory, 2);
                    for (std::size_t k = 0; k < count && entries.size() < MaxEntries; ++k)
                    {
                        // Entries are 12 bytes each and follow the count: a directory at 8 has
                        // them at 10, 22, 34 and so on.
                        const std::size_t entry = directory + 2 + 12 * k;
                        if (entry + 12 > Size())
                            break;
                        entries.push_back(entry);
                        const std::uint32_t tag = Get(entry, 2);
                        if (tag == 0x8769 || tag == 0x8825 || tag == 0xA005)
                            pending.push_back(Get(entry + 8, 4));
                    }
                    // The next IFD's offset follows the last entry the count claims, even if the
                    // loop stopped earlier: a directory at 8 with 2 entries has it at 34. A count
                    // too large for the data leaves no such field to read.
                    if (directory + 2 + 12 * count + 4 <= Size())
                        pending.push_back(Get(directory + 2 + 12 * count, 4));
                }
                return entries;
            }

        private:
            Bytes& data;
            std::size_t start;
            bool big;
        };

        // Builds a fresh Exif item with random features. Orientations run from 0 to 9, so that the
        // values just outside the defined 1 to 8 occur too, and one item in six is given none.
        Bytes RandomEXIFItem(MutationRandom& random)
        {
            TessalumeTest::EXIFSpec spec;
            spec.bigEndian = random.OneIn(2);
            spec.orientation = random.OneIn(6) ? std::nullopt : std::optional<std::uint16_t>(static_cast<std::uint16_t>(random.Below(10)));
            spec.gps = random.OneIn(2);
            spec.makerNoteSize = random.OneIn(2) ? 0 : random.Below(400);
            spec.thumbnailSize = random.OneIn(2) ? 0 : 2 + random.Below(400);
            spec.thumbnailFirst = random.OneIn(3);
            spec.trailingPadding = random.OneIn(4) ? random.Below(32) : 0;
            return TessalumeTest::EXIFItemData(spec);
        }

        // A payload that holds no TIFF structure at all.
        Bytes NotTIFF(MutationRandom& random)
        {
            // The s suffix keeps the embedded zero bytes; a plain literal would end at the first
            // one. The text with offset 6 skips "Exif\0\0" properly but then has just two bytes
            // left, too few for a TIFF header.
            static const std::vector<std::string> texts = {"", "Exif", "Exif\0\0"s, "Exif\0\0hello"s, "\0\0\0\0"s, "\0\0\0\6Exif\0\0MM"s,
                                                           "not a TIFF structure at all"};
            const std::string text = random.Pick(texts);
            return Bytes(text.begin(), text.end());
        }

        // Changes one field of a 12-byte entry: tag at 0, type at 2, count at 4, value or offset
        // at 8. The entry offset must come from the same view's Entries.
        void MutateEntry(TIFFView& tiff, std::size_t entry, MutationRandom& random)
        {
            // Includes the three pointer tags that Entries follows, so an ordinary entry can
            // become a pointer whose value is then taken for an IFD offset.
            static const std::vector<std::uint32_t> tags = {0x0112, 0x8769, 0x8825, 0xA005, 0x927C, 0x0201, 0x0202, 0x0103, 0x010F, 0x0132};
            switch (random.Below(5))
            {
            case 0: tiff.Put(entry, 2, random.OneIn(4) ? random.Bits32() : random.Pick(tags)); break;
            case 1: tiff.Put(entry + 2, 2, random.OneIn(4) ? random.Bits32() : static_cast<std::uint32_t>(random.Below(14))); break;
            case 2: tiff.Put(entry + 4, 4, random.Interesting32(tiff.Get(entry + 4, 4))); break;
            case 3:
            {
                static const std::vector<std::uint32_t> offsets = {0, 1, 8, 0xFFFFFFFF};
                const std::uint32_t self = static_cast<std::uint32_t>(entry);
                const std::uint32_t end = static_cast<std::uint32_t>(tiff.Size());
                // Offsets that point back at the entry itself, or at and just before the end of
                // the data, where a value of more than a few bytes runs over.
                tiff.Put(entry + 8, 4, random.OneIn(2) ? random.Pick(std::vector<std::uint32_t>{self, end, end - 1, end - 4})
                                                       : random.OneIn(2) ? random.Pick(offsets) : random.Interesting32(tiff.Get(entry + 8, 4)));
                break;
            }
            default:
                // An orientation of any value, a SHORT in the value field.
                tiff.Put(entry, 2, 0x0112);
                tiff.Put(entry + 2, 2, 3);
                tiff.Put(entry + 4, 4, random.OneIn(8) ? 2 : 1);
                // A SHORT sits in the first two bytes of the 4-byte value field. In big-endian
                // data, writing 6 with size 4 would store 00 00 00 06 and a reader of the SHORT
                // would see 0.
                tiff.Put(entry + 8, 2, random.OneIn(8) ? random.Bits32() : static_cast<std::uint32_t>(random.Below(10)));
            }
        }

        // Damages one part of the TIFF structure and leaves the rest as it was. Answers false,
        // with the data unchanged, when there is no room for a header or the part chosen does not
        // exist; MutateEXIF then puts in a new item.
        bool MutateTIFF(Bytes& data, MutationRandom& random)
        {
            if (data.size() < 4)
                return false;
            const std::size_t start = 4 + std::size_t(ModelMutations::GetU32(data, 0));
            // The header takes 8 bytes: an offset field of 6 puts the start at 10, so the item
            // must hold at least 18 bytes. The view's constructor relies on this check.
            if (start < 4 || start + 8 > data.size())
                return false;
            TIFFView tiff(data, start);
            std::vector<std::size_t> directories;
            const std::vector<std::size_t> entries = tiff.Entries(directories);
            switch (random.Below(6))
            {
            case 0:
            {
                // A broken or swapped byte order mark; "MM*\0" is the one viewers still read.
                static const std::vector<std::string> marks = {"MM*\0"s, "II\0*"s, "MM\0+"s, "XX\0*"s, "II*\0"s, "MM\0*"s};
                const std::string mark = random.Pick(marks);
                std::copy(mark.begin(), mark.end(), data.begin() + std::ptrdiff_t(start));
                break;
            }
            // The values around 6 start the TIFF structure a byte too early or too late when
            // "Exif\0\0" precedes it; the last two point beyond the item.
            case 1: ModelMutations::PutU32(data, 0, random.Pick(std::vector<std::uint32_t>{0, 2, 5, 6, 7, 0xFFFFFFFF, static_cast<std::uint32_t>(data.size())})); break;
            case 2: tiff.Put(4, 4, random.Interesting32(tiff.Get(4, 4))); break;
            case 3:
                if (directories.empty())
                    return false;
                {
                    const std::size_t directory = random.Pick(directories);
                    const std::uint32_t count = tiff.Get(directory, 2);
                    // One entry too many makes a reader take the next IFD's offset for the start
                    // of an entry. A count of 0 less 1 wraps, and its low 16 bits are stored as
                    // 0xFFFF.
                    tiff.Put(directory, 2, random.Pick(std::vector<std::uint32_t>{0, count + 1, count - 1, 0xFFFF}));
                }
                break;
            // Two of the six draws land here, so entries are changed more often than any other
            // part.
            default:
                if (entries.empty())
                    return false;
                MutateEntry(tiff, random.Pick(entries), random);
            }
            return true;
        }

        // The primary image, or any item: what a new metadata item describes.
        std::uint32_t DescribedItem(const HEICWriter& writer, MutationRandom& random)
        {
            // AnyItemID may give 0 or an ID that no item has, so some references lead nowhere.
            return random.OneIn(4) ? ModelMutations::AnyItemID(writer, random) : writer.primaryItemID;
        }

        // Writes each byte as an XML character reference: "6" becomes "&#54;", or "&#x36;" in
        // hexadecimal. The loop variable is unsigned so that bytes from 0x80 up still index the
        // digit table correctly.
        std::string CharacterReferences(const std::string& value, bool hexadecimal)
        {
            static const char digits[] = "0123456789abcdef";
            std::string text;
            for (unsigned char c : value)
                text += hexadecimal ? "&#x"s + digits[c >> 4] + digits[c & 15] + ";" : "&#" + std::to_string(c) + ";";
            return text;
        }

        // Makes one small edit to the packet's text, or cuts it short at a random length. Edits
        // aim at the few characters after the first "Orientation", where the syntax that carries
        // the value lies; text without that word is edited anywhere.
        std::string TweakText(std::string text, MutationRandom& random)
        {
            const std::size_t found = text.find("Orientation");
            // The name has 11 characters, so in Orientation="6" the edit falls from the '=' at 11
            // onwards, with the digit at 13. The minimum keeps the position within the text when
            // it ends soon after the name.
            const std::size_t near = found == std::string::npos ? random.Below(text.size() + 1)
                                                                : std::min(text.size(), found + 11 + random.Below(6));
            static const std::vector<std::string> pieces = {" ", "\n", "\t", "\r\n", "=", "\"", "'", "&", "&#54;", "<", ">", "/", ":",
                                                            "6", "1", "", "<!-- -->", "<![CDATA[6]]>"};
            switch (random.Below(3))
            {
            case 0: text.insert(near, random.Pick(pieces)); break;
            case 1: if (near < text.size()) text[near] = random.Pick(pieces).empty() ? ' ' : random.Pick(pieces).front(); break;
            default: text.resize(random.Below(text.size() + 1));
            }
            return text;
        }
    }

    // Always answers true, since a file without an Exif item is given one.
    bool MutateEXIF(HEICWriter& writer, MutationRandom& random)
    {
        std::vector<std::size_t> items = ModelMutations::ItemsOfType(writer, {"Exif"});
        if (items.empty() || random.OneIn(8))
        {
            const std::uint32_t id = writer.AddItem("Exif", RandomEXIFItem(random));
            writer.items.back().hidden = random.OneIn(2);
            writer.AddReference("cdsc", id, {DescribedItem(writer, random)});
            // If the box were still marked as omitted, the new cdsc reference would not reach the
            // file.
            writer.omittedBoxes.erase("iref");
            return true;
        }
        ItemSpec& item = writer.items[random.Pick(items)];
        // Extent sizes set for the old data would no longer add up once the data changes length.
        item.extentSizes.clear();
        switch (random.Below(8))
        {
        case 0: item.data = RandomEXIFItem(random); break;
        case 1: item.data = NotTIFF(random); break;
        case 2: if (!item.data.empty()) item.data.resize(random.Below(item.data.size())); break;
        // Five of the eight draws damage the existing structure. An item that cannot be damaged
        // that way, perhaps because an earlier mutation left no TIFF in it, gets fresh data
        // instead.
        default:
            if (!MutateTIFF(item.data, random))
                item.data = RandomEXIFItem(random);
        }
        return true;
    }

    // Works as MutateEXIF does, on mime items, and likewise always answers true.
    bool MutateXMP(HEICWriter& writer, MutationRandom& random)
    {
        std::vector<std::size_t> items;
        // Items whose content type does not mention xml are still taken one time in four, so one
        // whose type was changed below can be picked again.
        for (std::size_t index : ModelMutations::ItemsOfType(writer, {"mime"}))
            if (writer.items[index].contentType.find("xml") != std::string::npos || random.OneIn(4))
                items.push_back(index);
        const auto packet = [&] {
            // Listing "6" twice makes it likelier. The others include values outside 1 to 8, an
            // empty one, and text that a strict and a lenient number parser treat differently;
            // 65536 becomes 0 if cut to 16 bits.
            static const std::vector<std::string> values = {"6", "6", "1", "8", "3", "0", "9", "", " 6 ", "06", "6x", "-1", "65536"};
            const std::string text = XMPPacket(static_cast<unsigned>(random.Below(XMPFormCount)), random.Pick(values));
            return Bytes(text.begin(), text.end());
        };
        if (items.empty() || random.OneIn(8))
        {
            const std::uint32_t id = writer.AddItem("mime", packet());
            writer.items.back().contentType = XMPContentType;
            writer.items.back().hidden = random.OneIn(2);
            writer.AddReference("cdsc", id, {DescribedItem(writer, random)});
            writer.omittedBoxes.erase("iref");
            return true;
        }
        ItemSpec& item = writer.items[random.Pick(items)];
        item.extentSizes.clear();
        switch (random.Below(6))
        {
        case 0:
        case 1: item.data = packet(); break;
        case 2:
        {
            static const std::vector<std::string> types = {XMPContentType, "application/xml", "text/xml", "", "application/octet-stream"};
            item.contentType = random.Pick(types);
            break;
        }
        case 3:
        {
            // Byte order marks, an XML declaration, blanks or a zero byte ahead of the packet. In
            // front of a packet that already has something before its root element, the
            // declaration or blanks also test the order of the prolog.
            static const std::vector<std::string> prefixes = {"\xEF\xBB\xBF", "\xFF\xFE", "<?xml version=\"1.0\"?>", "   ", "\0"s};
            const std::string prefix = random.Pick(prefixes);
            item.data.insert(item.data.begin(), prefix.begin(), prefix.end());
            break;
        }
        default:
        {
            const std::string text = TweakText(std::string(item.data.begin(), item.data.end()), random);
            item.data.assign(text.begin(), text.end());
        }
        }
        return true;
    }

    // Chooses the form by the remainder, so any number is accepted. Apart from the two
    // character-reference forms, value goes in unescaped: a caller that wants well-formed XML must
    // keep markup characters and the enclosing quote out of it.
    std::string XMPPacket(unsigned form, const std::string& value)
    {
        const std::string tiff = "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"";
        const std::string open = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
        const std::string close = "</rdf:RDF></x:xmpmeta>";
        const std::string about = "<rdf:Description rdf:about=\"\" ";
        std::string body;
        switch (form % XMPFormCount)
        {
        case 0: body = about + tiff + " tiff:Orientation=\"" + value + "\"/>"; break;
        case 1: body = about + tiff + " tiff:Orientation = \"" + value + "\"/>"; break;
        case 2: body = about + tiff + "\n  tiff:Orientation\n=\n'" + value + "'/>"; break;
        // The prefix t is bound to the same namespace URI, so a reader that looks for the literal
        // text "tiff:" misses this orientation.
        case 3: body = about + "xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"" + value + "\"/>"; break;
        case 4: body = about + tiff + " tiff:Orientation=\"" + CharacterReferences(value, false) + "\"/>"; break;
        case 5: body = about + tiff + " tiff:Orientation=\"" + CharacterReferences(value, true) + "\"/>"; break;
        case 6: body = about + tiff + "><tiff:Orientation>" + value + "</tiff:Orientation></rdf:Description>"; break;
        case 7:
            body = about + tiff + "><tiff:Orientation rdf:parseType=\"Resource\"><rdf:value>" + value +
                   "</rdf:value></tiff:Orientation></rdf:Description>";
            break;
        case 8: body = about + tiff + "><tiff:Orientation><![CDATA[" + value + "]]></tiff:Orientation></rdf:Description>"; break;
        case 9: body = about + "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:Orientation=\"" + value + "\"/>"; break;
        // Two descriptions, with the orientation in the second, so a reader that stops after the
        // first does not find it.
        case 10:
            body = about + "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"Fixture\"/>" + about + tiff +
                   " tiff:Orientation=\"" + value + "\"/>";
            break;
        // The last form, 11, returns by itself because the xpacket instructions must stand outside
        // the root element. The spaces before the end marker are padding, which lets an editor
        // change the packet's length in place.
        default:
            return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + open + about + tiff +
                   " tiff:Orientation=\"" + value + "\"/>" + close + "\n" + std::string(64, ' ') + "\n<?xpacket end=\"w\"?>";
        }
        return open + body + close;
    }
}
