/*
 * Parses the box structure of a HEIF file into a HEICWriter description, and converts grid and
 * overlay records to and from plain fields. FieldReader does the bounded big-endian reads and
 * ChildBoxes splits a byte range into boxes; the rest is built on these two. FileReader walks the
 * top-level boxes, then meta's children, and only notes where iloc and idat say the item data
 * lies. LocateItems copies that data into the items once the walk is over, so the boxes may come
 * in any order. A set of box types already seen, shared by these steps, decides which box counts
 * as the first of its kind and which ones the file lacks.
 */
#include "support/HEICReader.hpp"

#include <algorithm>
#include <map>

namespace TessalumeTest
{
    namespace
    {
        // Big-endian fields within [position, end); a read past the end gives 0 and marks
        // the reader exhausted.
        class FieldReader
        {
        public:
            // `begin` must not lie past `end`: the class computes `end - position` unsigned, and a
            // negative distance would wrap to a huge one. The bytes are held by reference and must
            // outlive the reader.
            FieldReader(const Bytes& bytes, std::size_t begin, std::size_t end) : bytes(bytes), position(begin), end(end) {}

            // Reads `size` bytes, 8 at most, as one big-endian number: 01 02 gives 258. A size of
            // 0 gives 0 without marking the reader exhausted, which ReadILOC relies on for fields
            // the file leaves out.
            std::uint64_t N(unsigned size)
            {
                if (end - position < size)
                {
                    // What is left is given up, so a shorter read after a failed one cannot
                    // succeed on bytes from the middle of a field. The exhausted mark is not
                    // cleared again, so callers can do several reads and check once.
                    position = end;
                    exhausted = true;
                    return 0;
                }
                std::uint64_t value = 0;
                for (unsigned i = 0; i < size; ++i)
                    value = value << 8 | bytes[position++];
                return value;
            }
            // Past the end this gives four NUL characters, not an empty string, because N returns
            // 0.
            std::string FourCC()
            {
                const std::uint64_t value = N(4);
                std::string text(4, ' ');
                for (unsigned i = 0; i < 4; ++i)
                    text[i] = static_cast<char>(value >> (8 * (3 - i)));
                return text;
            }
            // Reads up to a NUL and steps over it. A string cut off by the end is returned as it
            // stands and does not mark the reader exhausted, so infe boxes without a final NUL are
            // still accepted.
            std::string CString()
            {
                std::string text;
                while (position < end && bytes[position] != 0)
                    text.push_back(static_cast<char>(bytes[position++]));
                if (position < end)
                    ++position;
                return text;
            }
            std::size_t Position() const { return position; }
            std::size_t Remaining() const { return end - position; }
            bool Exhausted() const { return exhausted; }

        private:
            const Bytes& bytes;
            std::size_t position;
            std::size_t end;
            bool exhausted = false;
        };

        // The place of one box, as offsets from the start of the file rather than of its parent.
        // The body starts 8 bytes after `start`, or 16 when the size is stored in 64 bits.
        struct BoxView
        {
            std::string type;
            std::size_t start = 0;
            std::size_t bodyStart = 0;
            std::size_t end = 0;
            bool largeSize = false;
            bool sizeZero = false;

            // Copies the header too, so the result can be written back as a complete box. The size
            // field inside it is the one from the file, even where ChildBoxes cut the box.
            Bytes Whole(const Bytes& file) const { return Bytes(file.begin() + std::ptrdiff_t(start), file.begin() + std::ptrdiff_t(end)); }
        };

        // The boxes in [begin, end): a size beyond the end is cut there; a size smaller than
        // its header ends the list.
        std::vector<BoxView> ChildBoxes(const Bytes& file, std::size_t begin, std::size_t end)
        {
            std::vector<BoxView> boxes;
            std::size_t position = begin;
            while (end - position >= 8)
            {
                FieldReader header(file, position, end);
                std::uint64_t size = header.N(4);
                BoxView box;
                box.type = header.FourCC();
                box.start = position;
                std::uint64_t headerSize = 8;
                // A size of 1 means the real size follows the type as a 64-bit number; a size of 0
                // means the box runs to the end of its range.
                if (size == 1)
                {
                    size = header.N(8);
                    headerSize = 16;
                    box.largeSize = true;
                }
                else if (size == 0)
                {
                    size = end - position;
                    box.sizeZero = true;
                }
                // Both tests keep the body start within the box: the header was read whole, and
                // the size covers it. They also make each step at least 8 bytes long, so the loop
                // must end.
                if (header.Exhausted() || size < headerSize)
                    break;
                // A box at 100 that claims 80 bytes in a range ending at 150 becomes a box of 50.
                // The comparison is made in 64 bits, before the size is added to a position, so a
                // huge claimed size cannot wrap.
                size = std::min<std::uint64_t>(size, end - position);
                box.bodyStart = position + headerSize;
                box.end = position + size;
                boxes.push_back(box);
                position = box.end;
            }
            return boxes;
        }

        struct FullBoxHeader
        {
            std::uint8_t version = 0;
            std::uint32_t flags = 0;
        };

        // Takes the 4 bytes that open a full box and leaves the reader at the first field after
        // them. A shorter body gives zeros for what could not be read, which then counts as
        // version 0 or no flags.
        FullBoxHeader ReadFullBoxHeader(FieldReader& reader)
        {
            FullBoxHeader header;
            header.version = static_cast<std::uint8_t>(reader.N(1));
            header.flags = static_cast<std::uint32_t>(reader.N(3));
            return header;
        }

        // One iloc entry as stored, kept until LocateItems turns it into item data. The offsets
        // still refer to the old layout here.
        struct ParsedLocation
        {
            std::uint8_t method = 0;
            std::uint16_t dataReferenceIndex = 0;
            std::uint64_t baseOffset = 0;
            std::vector<ExtentSpec> extents;
        };

        // The boxes a writer with no items writes, to tell whether hdlr and dinf were as usual.
        const std::map<std::string, Bytes>& UsualMetaBoxes()
        {
            // Built once, on first use, and shared by later calls.
            static const std::map<std::string, Bytes> boxes = [] {
                std::map<std::string, Bytes> found;
                const Bytes file = HEICWriter().Build();
                // Meta is a full box, so its children start 4 bytes into the body, after version
                // and flags.
                for (const BoxView& top : ChildBoxes(file, 0, file.size()))
                    if (top.type == "meta")
                        for (const BoxView& child : ChildBoxes(file, top.bodyStart + 4, top.end))
                            found[child.type] = child.Whole(file);
                return found;
            }();
            return boxes;
        }

        // Holds the state of one read: ReadIINF fills the items, ReadILOC the locations, ReadMeta
        // the idat range, and LocateItems joins the three. Meant for a single call of Read, since
        // `seen` and the writer are not reset between calls.
        class FileReader
        {
        public:
            explicit FileReader(const Bytes& file) : file(file) {}

            std::optional<HEICWriter> Read();

        private:
            void ReadFTYP(const BoxView& box);
            bool ReadMeta(const BoxView& box);
            bool ReadIINF(const BoxView& box);
            void ReadIREF(const BoxView& box);
            void ReadIPRP(const BoxView& box);
            void ReadIPMA(const BoxView& box);
            void ReadILOC(const BoxView& box);
            void ReadPITM(const BoxView& box);
            void LocateItems();
            Bytes ExtentData(const ParsedLocation& location, const ExtentSpec& extent, bool only) const;

            const Bytes& file;
            HEICWriter writer;
            // Types met so far. Top-level boxes are entered with a "top:" prefix, while children
            // of meta and of iprp go in bare, so that a top-level box cannot pass for a child of
            // the same type.
            std::set<std::string> seen;
            // The idat body. Without an idat both stay 0, an empty range from which ExtentData
            // returns nothing.
            std::size_t itemDataStart = 0, itemDataEnd = 0;
            std::vector<std::pair<std::uint32_t, ParsedLocation>> locations;
            // These values stand when the file has no iloc, or one whose field sizes ReadILOC
            // rejects.
            int ilocOffsetSize = 4, ilocLengthSize = 4, ilocBaseOffsetSize = 0;
        };

        std::optional<HEICWriter> FileReader::Read()
        {
            // A new writer may come with brands and an order of its own; they are emptied so that
            // the lists hold what the file has and nothing else.
            writer.compatibleBrands.clear();
            writer.topLevelOrder.clear();
            bool hasMeta = false;
            for (const BoxView& box : ChildBoxes(file, 0, file.size()))
            {
                const bool first = seen.insert("top:" + box.type).second;
                if (box.type == "ftyp" && first)
                    ReadFTYP(box);
                else if (box.type == "meta" && first)
                {
                    if (!ReadMeta(box))
                        return std::nullopt;
                    hasMeta = true;
                }
                else if (box.type == "mdat" && first)
                {
                    writer.mdatLargeSize = box.largeSize;
                    writer.mdatSizeZero = box.sizeZero;
                }
                else if (box.type != "mdat")
                {
                    writer.extraTopLevelBoxes.push_back(box.Whole(file));
                    continue;
                }
                else
                    continue;  // the items' data of every mdat is laid out again in one
                writer.topLevelOrder.push_back(box.type);
            }
            if (!hasMeta)
                return std::nullopt;
            if (!seen.count("top:ftyp"))
                writer.omittedBoxes.insert("ftyp");
            // Must follow the loop, since it needs the items, the locations and the idat range
            // together, and must precede the mdat test below, which looks at the storage it
            // assigns.
            LocateItems();
            if (!seen.count("top:mdat"))
            {
                // Extents of method 0 may point anywhere in the file, so items can have file data
                // even though no mdat exists. Such data needs an mdat in the new layout, which
                // then goes last.
                const bool anyInMediaData = std::any_of(writer.items.begin(), writer.items.end(),
                                                        [](const ItemSpec& item) { return item.storage == Storage::MediaData; });
                if (anyInMediaData)
                    writer.topLevelOrder.push_back("mdat");
                else
                    writer.omittedBoxes.insert("mdat");
            }
            // A size of 0 means "to the end of the file", which suits the last box alone. `back()`
            // has an element to return, because meta was added to the order.
            if (writer.mdatSizeZero && writer.topLevelOrder.back() != "mdat")
                writer.mdatSizeZero = false;
            return writer;
        }

        void FileReader::ReadFTYP(const BoxView& box)
        {
            FieldReader reader(file, box.bodyStart, box.end);
            writer.majorBrand = reader.FourCC();
            writer.minorVersion = static_cast<std::uint32_t>(reader.N(4));
            // One to three bytes left over at the end do not make a brand and are dropped.
            while (reader.Remaining() >= 4)
                writer.compatibleBrands.push_back(reader.FourCC());
        }

        bool FileReader::ReadMeta(const BoxView& box)
        {
            writer.metaOrder.clear();
            const std::set<std::string> known = {"hdlr", "dinf", "pitm", "iinf", "iref", "iprp", "idat", "iloc"};
            // The start is held to the box's end because ChildBoxes needs begin <= end; a meta
            // body under 4 bytes then has no children.
            for (const BoxView& child : ChildBoxes(file, std::min(box.bodyStart + 4, box.end), box.end))
            {
                // The order of the two tests matters: an unknown type is not entered in `seen`, so
                // an ipco lying directly in meta does not stop the one inside iprp from being
                // read.
                if (!known.count(child.type) || !seen.insert(child.type).second)
                {
                    writer.extraMetaBoxes.push_back(child.Whole(file));
                    continue;
                }
                writer.metaOrder.push_back(child.type);
                if (child.type == "hdlr" || child.type == "dinf")
                {
                    // The box is stored only where it differs from the one a default writer
                    // builds, so an ordinary file reads back without replacements.
                    const auto usual = UsualMetaBoxes().find(child.type);
                    if (usual == UsualMetaBoxes().end() || usual->second != child.Whole(file))
                        writer.replacedBoxes[child.type] = child.Whole(file);
                }
                else if (child.type == "iinf" && !ReadIINF(child))
                    return false;
                else if (child.type == "iref")
                    ReadIREF(child);
                else if (child.type == "iprp")
                    ReadIPRP(child);
                else if (child.type == "iloc")
                    ReadILOC(child);
                else if (child.type == "pitm")
                    ReadPITM(child);
                else if (child.type == "idat")
                {
                    // Only the range is noted, as an iloc that uses it may come before or after.
                    itemDataStart = child.bodyStart;
                    itemDataEnd = child.end;
                }
            }
            // Absence is recorded explicitly, so a file that lacks a box stays distinct from one
            // where the box was read. ipco and ipma are noted as absent just when iprp itself is
            // there.
            for (const std::string& type : known)
                if (!seen.count(type))
                    writer.omittedBoxes.insert(type);
            if (seen.count("iprp") && !seen.count("ipco"))
                writer.omittedBoxes.insert("ipco");
            if (seen.count("iprp") && !seen.count("ipma"))
                writer.omittedBoxes.insert("ipma");
            // The writer leaves idat out when no item is stored there.
            writer.alwaysWriteIDAT = seen.count("idat") > 0;
            return true;
        }

        // Returns false for an infe version other than 2 or 3, which makes the whole read give
        // nullopt. An entry that is cut short is still kept, with zeros or empty strings for the
        // fields it lacks.
        bool FileReader::ReadIINF(const BoxView& box)
        {
            FieldReader reader(file, box.bodyStart, box.end);
            const FullBoxHeader header = ReadFullBoxHeader(reader);
            writer.versions.iinf = header.version == 0 ? 0 : 1;
            // The entry count is skipped, 16 bits in version 0 and 32 bits otherwise. The infe
            // boxes actually present decide how many items there are.
            reader.N(header.version == 0 ? 2 : 4);
            std::uint8_t infeVersion = 2;
            for (const BoxView& entry : ChildBoxes(file, reader.Position(), box.end))
            {
                if (entry.type != "infe")
                    continue;
                FieldReader fields(file, entry.bodyStart, entry.end);
                const FullBoxHeader infe = ReadFullBoxHeader(fields);
                if (infe.version != 2 && infe.version != 3)
                    return false;
                // The description has one infe version for all items, so the highest found wins:
                // version 3 has 32-bit IDs, and one such entry among version 2 entries makes the
                // value 3.
                infeVersion = std::max(infeVersion, infe.version);
                ItemSpec item;
                item.id = static_cast<std::uint32_t>(fields.N(infe.version == 3 ? 4 : 2));
                item.protectionIndex = static_cast<std::uint16_t>(fields.N(2));
                item.type = fields.FourCC();
                item.name = fields.CString();
                // Only these two types carry a further string after the name: a content type for
                // mime, a URI type for the other.
                if (item.type == "mime" || item.type == "uri ")
                    item.contentType = fields.CString();
                item.hidden = (infe.flags & 1) != 0;
                // Holds until LocateItems finds an iloc entry for this ID; an item without one
                // stays so.
                item.storage = Storage::NotLocated;
                writer.items.push_back(std::move(item));
            }
            writer.versions.infe = infeVersion;
            return true;
        }

        // Each child box is one reference, with its own box type as the reference type. The
        // version sets the width of the IDs, 16 bits for 0 and 32 bits otherwise.
        void FileReader::ReadIREF(const BoxView& box)
        {
            FieldReader reader(file, box.bodyStart, box.end);
            const FullBoxHeader header = ReadFullBoxHeader(reader);
            writer.versions.iref = header.version == 0 ? 0 : 1;
            const unsigned idSize = header.version == 0 ? 2 : 4;
            for (const BoxView& entry : ChildBoxes(file, reader.Position(), box.end))
            {
                FieldReader fields(file, entry.bodyStart, entry.end);
                ReferenceSpec reference;
                reference.type = entry.type;
                reference.fromItemID = static_cast<std::uint32_t>(fields.N(idSize));
                const std::uint64_t count = fields.N(2);
                // The stored count is an upper limit: a count of 3 with 4 bytes left and 16-bit
                // IDs gives two IDs.
                for (std::uint64_t i = 0; i < count && fields.Remaining() >= idSize; ++i)
                    reference.toItemIDs.push_back(static_cast<std::uint32_t>(fields.N(idSize)));
                writer.references.push_back(std::move(reference));
            }
        }

        // iprp and ipco have no version and flags, so their children start right at the body,
        // unlike meta's.
        void FileReader::ReadIPRP(const BoxView& box)
        {
            for (const BoxView& child : ChildBoxes(file, box.bodyStart, box.end))
            {
                if (!seen.insert(child.type).second)
                    continue;
                if (child.type == "ipco")
                    for (const BoxView& property : ChildBoxes(file, child.bodyStart, child.end))
                        writer.properties.push_back(property.Whole(file));
                else if (child.type == "ipma")
                    ReadIPMA(child);
            }
        }

        // Reads which properties belong to which item. Flag 1 widens each association from 8 to 16
        // bits, and the version sets the width of the item ID.
        void FileReader::ReadIPMA(const BoxView& box)
        {
            FieldReader reader(file, box.bodyStart, box.end);
            const FullBoxHeader header = ReadFullBoxHeader(reader);
            writer.versions.ipma = header.version == 0 ? 0 : 1;
            const bool large = (header.flags & 1) != 0;
            writer.versions.ipmaLargeIndices = large;
            const std::uint64_t count = reader.N(4);
            // The count comes from the file and may be far too large, so running out of bytes ends
            // the loop as well.
            for (std::uint64_t i = 0; i < count && !reader.Exhausted() && reader.Remaining() > 0; ++i)
            {
                AssociationSpec entry;
                entry.itemID = static_cast<std::uint32_t>(reader.N(header.version == 0 ? 2 : 4));
                const std::uint64_t associations = reader.N(1);
                for (std::uint64_t k = 0; k < associations && reader.Remaining() >= (large ? 2u : 1u); ++k)
                {
                    const std::uint64_t value = reader.N(large ? 2 : 1);
                    // The top bit marks the property as essential and the bits below it are the
                    // index. In the 8-bit form 0x83 is property 3, essential; in the 16-bit form
                    // the same is 0x8003.
                    const std::uint64_t essentialBit = large ? 0x8000 : 0x80;
                    entry.properties.emplace_back(static_cast<std::uint16_t>(value & (essentialBit - 1)), (value & essentialBit) != 0);
                }
                // An entry whose ID or count was cut off is dropped. One whose list of
                // associations is short stays, with those that were whole.
                if (!reader.Exhausted())
                    writer.associations.push_back(std::move(entry));
            }
        }

        // Collects where each item's data lies, without reading the data. Versions above 2 are
        // parsed as version 2.
        void FileReader::ReadILOC(const BoxView& box)
        {
            FieldReader reader(file, box.bodyStart, box.end);
            const FullBoxHeader header = ReadFullBoxHeader(reader);
            const std::uint8_t version = std::min<std::uint8_t>(header.version, 2);
            writer.versions.iloc = version;
            const std::uint64_t sizes = reader.N(1), moreSizes = reader.N(1);
            // Each byte holds two sizes, the first in the high four bits: 0x44 means 4-byte
            // offsets and 4-byte lengths. The last of the four is the extent index size, which
            // counts from version 1 on and is taken as 0 before.
            const unsigned offsetSize = unsigned(sizes >> 4), lengthSize = unsigned(sizes & 15);
            const unsigned baseSize = unsigned(moreSizes >> 4), indexSize = version >= 1 ? unsigned(moreSizes & 15) : 0;
            const auto validSize = [](unsigned size) { return size == 0 || size == 4 || size == 8; };
            // With any other size the entries cannot be split into fields, so none is taken and
            // the items stay not located.
            if (!validSize(offsetSize) || !validSize(lengthSize) || !validSize(baseSize) || !validSize(indexSize))
                return;
            // Sizes of 0 cannot hold the offsets of a new layout: those are left to the writer.
            ilocOffsetSize = offsetSize == 0 ? -1 : int(offsetSize);
            ilocLengthSize = lengthSize == 0 ? -1 : int(lengthSize);
            ilocBaseOffsetSize = baseSize == 0 ? -1 : int(baseSize);
            writer.versions.ilocIndexSize = int(indexSize);
            const std::uint64_t count = reader.N(version >= 2 ? 4 : 2);
            std::set<std::uint32_t> located;
            for (std::uint64_t i = 0; i < count && !reader.Exhausted(); ++i)
            {
                const std::uint32_t id = static_cast<std::uint32_t>(reader.N(version >= 2 ? 4 : 2));
                ParsedLocation location;
                // Version 0 has no such field, and the method stays 0: offsets from the start of
                // the file. The method is the low 4 bits of the 16.
                if (version >= 1)
                    location.method = static_cast<std::uint8_t>(reader.N(2) & 15);
                location.dataReferenceIndex = static_cast<std::uint16_t>(reader.N(2));
                location.baseOffset = reader.N(baseSize);
                const std::uint64_t extents = reader.N(2);
                const std::size_t extentBytes = indexSize + offsetSize + lengthSize;
                // If all three sizes are 0, extents take no bytes and the tests on the reader hold
                // throughout; the 16-bit count then limits the loop to 65535 rounds.
                for (std::uint64_t k = 0; k < extents && reader.Remaining() >= extentBytes && !reader.Exhausted(); ++k)
                {
                    ExtentSpec extent;
                    extent.index = reader.N(indexSize);
                    extent.offset = reader.N(offsetSize);
                    extent.length = reader.N(lengthSize);
                    location.extents.push_back(extent);
                }
                // The exhausted test comes first so that a broken entry does not claim the ID.
                if (!reader.Exhausted() && located.insert(id).second)
                    locations.emplace_back(id, std::move(location));
            }
        }

        void FileReader::ReadPITM(const BoxView& box)
        {
            FieldReader reader(file, box.bodyStart, box.end);
            const FullBoxHeader header = ReadFullBoxHeader(reader);
            writer.versions.pitm = header.version == 0 ? 0 : 1;
            writer.primaryItemID = static_cast<std::uint32_t>(reader.N(header.version == 0 ? 2 : 4));
        }

        // The bytes of one extent, cut to its source (the file, or the idat body). Length 0
        // reaches to the source's end when the extent is the item's only one; among several
        // it is an empty piece, as the writer writes those.
        Bytes FileReader::ExtentData(const ParsedLocation& location, const ExtentSpec& extent, bool only) const
        {
            const std::size_t sourceStart = location.method == 1 ? itemDataStart : 0;
            const std::size_t sourceEnd = location.method == 1 ? itemDataEnd : file.size();
            const std::uint64_t size = sourceEnd - sourceStart;
            const std::uint64_t offset = location.baseOffset + extent.offset;
            // The first test catches a sum that wrapped past 64 bits. The second guarantees that
            // `size - offset` below is positive.
            if (offset < location.baseOffset || offset >= size)
                return {};
            if (extent.length == 0 && !only)
                return {};
            // With an idat body of 60 bytes, a base offset of 10, an extent offset of 40 and a
            // length of 30, the data starts at 50 and is cut to 10 bytes.
            const std::uint64_t length = extent.length == 0 ? size - offset : std::min<std::uint64_t>(extent.length, size - offset);
            const auto begin = file.begin() + std::ptrdiff_t(sourceStart + offset);
            return Bytes(begin, begin + std::ptrdiff_t(length));
        }

        // Turns the collected locations into item data and storage. It needs iinf, iloc and idat
        // to have been handled, and goes through the locations in iloc order, which decides where
        // unlisted items are put.
        void FileReader::LocateItems()
        {
            writer.versions.ilocOffsetSize = ilocOffsetSize;
            writer.versions.ilocLengthSize = ilocLengthSize;
            writer.versions.ilocBaseOffsetSize = ilocBaseOffsetSize;
            // Gives the first item with the ID, should iinf list it twice.
            const auto find = [this](std::uint32_t id) {
                return std::find_if(writer.items.begin(), writer.items.end(), [id](const ItemSpec& spec) { return spec.id == id; });
            };
            // An ID rather than an iterator, because inserting into the items may invalidate
            // iterators.
            std::optional<std::uint32_t> previous;
            for (const auto& [id, location] : locations)
            {
                if (location.method >= 2)
                {
                    // Built from other items: the extents name them, wherever the data lies.
                    writer.extraLocations.push_back(
                        LocationSpec{id, location.method, location.dataReferenceIndex, location.baseOffset, location.extents});
                    continue;
                }
                auto item = find(id);
                if (item == writer.items.end())
                {
                    // Not in iinf: placed after the item located before it, as the writer orders them.
                    ItemSpec unlisted;
                    unlisted.id = id;
                    unlisted.type = "hvc1";
                    unlisted.listedInIINF = false;
                    const auto after = previous ? find(*previous) : writer.items.end();
                    // With no item located before it, the new one goes to the front. insert
                    // returns the place of the new element, so `item` is valid again afterwards.
                    item = writer.items.insert(after == writer.items.end() ? writer.items.begin() : after + 1, unlisted);
                }
                previous = id;
                item->storage = location.method == 1 ? Storage::ItemDataBox : Storage::MediaData;
                item->dataReferenceIndex = location.dataReferenceIndex;
                // Only the use of a base offset is kept, not its value, which belonged to the old
                // layout.
                item->useBaseOffset = location.baseOffset != 0;
                item->data.clear();
                std::vector<std::uint64_t> sizes;
                for (const ExtentSpec& extent : location.extents)
                {
                    const Bytes piece = ExtentData(location, extent, location.extents.size() == 1);
                    item->data.insert(item->data.end(), piece.begin(), piece.end());
                    // The size actually read is noted, not the one in iloc, so the sizes add up to
                    // the data's length even where an extent was cut. Pieces of 100, 0 and 50
                    // bytes give 150 bytes of data and the sizes 100, 0, 50.
                    sizes.push_back(piece.size());
                }
                if (sizes.size() > 1)
                    item->extentSizes = sizes;
            }
        }
    }

    std::optional<HEICWriter> ReadHEICWriter(const Bytes& file) { return FileReader(file).Read(); }

    std::string BoxType(const Bytes& box) { return box.size() >= 8 ? std::string(box.begin() + 4, box.begin() + 8) : std::string(); }

    // Bit 0 of the flags chooses 16 or 32 bits for the output size. For example 00 00 01 02 04 00
    // 03 00 is 2 rows, 3 columns and an output of 1024 x 768.
    std::optional<GridFields> ReadGridFields(const Bytes& record)
    {
        FieldReader reader(record, 0, record.size());
        GridFields fields;
        fields.version = static_cast<std::uint8_t>(reader.N(1));
        fields.flags = static_cast<std::uint8_t>(reader.N(1));
        fields.rows = unsigned(reader.N(1)) + 1;
        fields.columns = unsigned(reader.N(1)) + 1;
        const unsigned size = (fields.flags & 1) ? 4 : 2;
        fields.outputWidth = static_cast<std::uint32_t>(reader.N(size));
        fields.outputHeight = static_cast<std::uint32_t>(reader.N(size));
        // One test covers all the reads above, since a failed read leaves its mark on the reader.
        if (reader.Exhausted())
            return std::nullopt;
        fields.trailing.assign(record.begin() + std::ptrdiff_t(reader.Position()), record.end());
        return fields;
    }

    namespace
    {
        // Writes the low `size` bytes, highest first, the counterpart of FieldReader::N: 1024 in 2
        // bytes is 04 00. Higher bits of the value are dropped.
        void AppendField(Bytes& bytes, std::uint64_t value, unsigned size)
        {
            for (unsigned i = size; i-- > 0;)
                bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }

    // The inverse of ReadGridFields. Rows and columns must be 1 to 256, as each is stored less one
    // in a byte, and an output side over 65535 needs bit 0 of the flags set.
    Bytes WriteGridFields(const GridFields& fields)
    {
        Bytes record = {fields.version, fields.flags, static_cast<std::uint8_t>(fields.rows - 1),
                        static_cast<std::uint8_t>(fields.columns - 1)};
        const unsigned size = (fields.flags & 1) ? 4 : 2;
        AppendField(record, fields.outputWidth, size);
        AppendField(record, fields.outputHeight, size);
        record.insert(record.end(), fields.trailing.begin(), fields.trailing.end());
        return record;
    }

    // The fields up to the output size must be complete. The offsets after them have no count in
    // the record, so whole pairs are read for as long as there are bytes.
    std::optional<OverlayFields> ReadOverlayFields(const Bytes& record)
    {
        FieldReader reader(record, 0, record.size());
        OverlayFields fields;
        fields.version = static_cast<std::uint8_t>(reader.N(1));
        fields.flags = static_cast<std::uint8_t>(reader.N(1));
        for (std::uint16_t& channel : fields.fillRGBA)
            channel = static_cast<std::uint16_t>(reader.N(2));
        const unsigned size = (fields.flags & 1) ? 4 : 2;
        fields.outputWidth = static_cast<std::uint32_t>(reader.N(size));
        fields.outputHeight = static_cast<std::uint32_t>(reader.N(size));
        if (reader.Exhausted())
            return std::nullopt;
        // Widens a stored offset with its sign: in 16 bits, FF FE is -2, which would read as 65534
        // without the step through int16_t.
        const auto signedField = [&] {
            const std::uint64_t value = reader.N(size);
            return size == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(value))
                             : static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
        };
        // A pair takes two fields, so with 16-bit fields 10 remaining bytes give two offsets, and
        // the last 2 bytes go to `trailing`.
        while (reader.Remaining() >= 2 * size)
        {
            OverlayOffset offset;
            offset.x = signedField();
            offset.y = signedField();
            fields.offsets.push_back(offset);
        }
        fields.trailing.assign(record.begin() + std::ptrdiff_t(reader.Position()), record.end());
        return fields;
    }

    // The inverse of ReadOverlayFields. With bit 0 of the flags clear, offsets must lie within
    // -32768 to 32767, since just their low 16 bits are written.
    Bytes WriteOverlayFields(const OverlayFields& fields)
    {
        Bytes record = {fields.version, fields.flags};
        for (std::uint16_t channel : fields.fillRGBA)
            AppendField(record, channel, 2);
        const unsigned size = (fields.flags & 1) ? 4 : 2;
        AppendField(record, fields.outputWidth, size);
        AppendField(record, fields.outputHeight, size);
        for (const OverlayOffset& offset : fields.offsets)
        {
            // The cast gives the two's complement pattern, whose low bytes are right for either
            // size: -2 is FF FE in 16 bits and FF FF FF FE in 32.
            AppendField(record, static_cast<std::uint32_t>(offset.x), size);
            AppendField(record, static_cast<std::uint32_t>(offset.y), size);
        }
        record.insert(record.end(), fields.trailing.begin(), fields.trailing.end());
        return record;
    }
}
