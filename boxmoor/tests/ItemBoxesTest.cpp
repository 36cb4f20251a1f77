// pitm, iinf/infe, iloc and iref in every version and field width they come in.
#include <gtest/gtest.h>

#include "ByteBuilder.hpp"

using namespace BoxmoorTest;
using namespace ISOBMFF;

namespace
{
    // Values of one extent, used both to write the box and to check the result. They are 64-bit,
    // so the widest field fits.
    struct ExtentSpec
    {
        std::uint64_t index, offset, length;
    };
    struct ItemSpec
    {
        std::uint32_t id;
        std::uint8_t method;
        std::uint16_t dataReferenceIndex;
        std::uint64_t baseOffset;
        std::vector<ExtentSpec> extents;
    };

    // A value that needs the whole field: over 32 bits for 8-byte fields, 0 for absent ones.
    std::uint64_t ValueFor(std::size_t size, std::uint64_t seed)
    {
        // Seed 1 gives 0x200000007. The low half is 7 for any seed and the high half carries the
        // seed, so a reader that cuts the value to 32 bits is caught.
        if (size == 8)
            return 0x100000000ull * (seed + 1) + 7;
        // The top bit is set: a reader that took the field as signed would spread it into the
        // upper half of the 64-bit result.
        if (size == 4)
            return 0x80000000u + seed;
        // A field of width 0 is not written, and the parser has to report 0 for it.
        return 0;
    }

    // Writes an iloc box from the specs. The widths must be 0, 4 or 8 for a valid box, but they
    // are not checked here. The values have to fit the fields, with 0 for a field of width 0, or
    // the comparison after parsing fails.
    Bytes Iloc(std::uint8_t version, std::size_t offsetSize, std::size_t lengthSize, std::size_t baseOffsetSize,
               std::size_t indexSize, const std::vector<ItemSpec>& items)
    {
        Bytes body;
        // Two widths share a byte, the first in the high nibble: offsets of 4 and lengths of 8
        // give 0x48.
        body.U8(offsetSize << 4 | lengthSize).U8(baseOffsetSize << 4 | indexSize);
        // Version 2 widens the item count and the item IDs to 32 bits. The extent count below
        // stays 16-bit in the three versions.
        body.Field(items.size(), version == 2 ? 4 : 2);
        for (const ItemSpec& item : items)
        {
            body.Field(item.id, version == 2 ? 4 : 2);
            // The construction method came with version 1. Version 0 has no such field, so specs
            // for it must use method 0.
            if (version >= 1)
                body.U16(0xFFF0 | item.method);  // reserved bits set: they must be ignored
            body.U16(item.dataReferenceIndex).Field(item.baseOffset, baseOffsetSize).U16(item.extents.size());
            for (const ExtentSpec& extent : item.extents)
            {
                // The index comes before the offset and is left out in version 0 whatever
                // indexSize says, although the nibble in the header still carries it.
                if (version >= 1)
                    body.Field(extent.index, indexSize);
                body.Field(extent.offset, offsetSize).Field(extent.length, lengthSize);
            }
        }
        return FullBoxOf("iloc", version, 0, body);
    }

    // Puts the box into meta after an ftyp and returns the text of the parse error. The child then
    // starts at offset 36, which is where the messages below get their number.
    std::string MetaError(const Bytes& child) { return ErrorOf([&] { Parse(Concat({Ftyp(), Meta({child})})); }); }
}

// Three versions and three widths for each of four fields make 243 layouts. A width read from the
// wrong nibble shifts the fields after it, and so shows up as wrong values or as an error.
TEST(ILOC, EveryVersionAndFieldWidth)
{
    const std::size_t widths[] = {0, 4, 8};
    for (std::uint8_t version = 0; version <= 2; ++version)
        for (const std::size_t offsetSize : widths)
            for (const std::size_t lengthSize : widths)
                for (const std::size_t baseOffsetSize : widths)
                    for (const std::size_t indexSize : widths)
                    {
                        SCOPED_TRACE(testing::Message() << "version " << int(version) << " sizes " << offsetSize << "/"
                                                        << lengthSize << "/" << baseOffsetSize << "/" << indexSize);
                        // Version 0 has no index field: its nibble is reserved and must not count.
                        const std::size_t effectiveIndexSize = version == 0 ? 0 : indexSize;
                        // The version 2 ID needs more than 16 bits. 0xFEDC has the top bit of a
                        // 16-bit field set and must stay positive.
                        const std::uint32_t bigID = version == 2 ? 0x12345678u : 0xFEDCu;
                        // The first item has two extents and the second has none, so an item
                        // without extents is covered, as is the step from one item to the next.
                        // The seeds run from 1 to 8 without a repeat, so two fields of the same
                        // non-zero width that are swapped give different values.
                        const std::vector<ItemSpec> items = {
                            {1, static_cast<std::uint8_t>(version ? 1 : 0), 0, ValueFor(baseOffsetSize, 1),
                             {{ValueFor(effectiveIndexSize, 2), ValueFor(offsetSize, 3), ValueFor(lengthSize, 4)},
                              {ValueFor(effectiveIndexSize, 5), ValueFor(offsetSize, 6), ValueFor(lengthSize, 7)}}},
                            {bigID, static_cast<std::uint8_t>(version ? 2 : 0), 3, ValueFor(baseOffsetSize, 8), {}},
                        };
                        // The raw indexSize is passed, not the effective one, so that version 0
                        // meets nibbles of 4 and 8 that it has to ignore.
                        const auto iloc = ParseMetaChild<ILOC>(
                            Iloc(version, offsetSize, lengthSize, baseOffsetSize, indexSize, items), "iloc");
                        ASSERT_TRUE(iloc);
                        EXPECT_EQ(iloc->GetVersion(), version);
                        EXPECT_EQ(iloc->GetOffsetSize(), offsetSize);
                        EXPECT_EQ(iloc->GetLengthSize(), lengthSize);
                        EXPECT_EQ(iloc->GetBaseOffsetSize(), baseOffsetSize);
                        EXPECT_EQ(iloc->GetIndexSize(), effectiveIndexSize);
                        const auto parsed = iloc->GetItems();
                        // The sizes are asserted before the loops index into both lists. A failure
                        // ends the test at this layout, which the trace above names.
                        ASSERT_EQ(parsed.size(), items.size());
                        for (std::size_t i = 0; i < items.size(); ++i)
                        {
                            EXPECT_EQ(parsed[i]->GetItemID(), items[i].id);
                            EXPECT_EQ(parsed[i]->GetConstructionMethod(), items[i].method);
                            EXPECT_EQ(parsed[i]->GetDataReferenceIndex(), items[i].dataReferenceIndex);
                            EXPECT_EQ(parsed[i]->GetBaseOffset(), items[i].baseOffset);
                            const auto extents = parsed[i]->GetExtents();
                            ASSERT_EQ(extents.size(), items[i].extents.size());
                            for (std::size_t e = 0; e < extents.size(); ++e)
                            {
                                EXPECT_EQ(extents[e]->GetIndex(), items[i].extents[e].index);
                                EXPECT_EQ(extents[e]->GetOffset(), items[i].extents[e].offset);
                                EXPECT_EQ(extents[e]->GetLength(), items[i].extents[e].length);
                            }
                        }
                    }
}

// Counts are checked before the entries are read, so the messages name the count and the bytes it
// would need, not the first entry that fails.
TEST(ILOC, MalformedBoxesAreRejected)
{
    struct Case
    {
        const char* name;
        Bytes iloc;
        // The whole text is compared, so the offset of the box and the numbers in the message are
        // part of what is tested.
        const char* message;
    };
    // An item of version 0 without a base offset takes at least 6 bytes: ID, data reference index
    // and extent count. 65535 of them need 393210. Extents with 4-byte offsets and lengths take 8
    // bytes, so 500 need 4000. The 32-bit count is over the item limit, and that is reported
    // though the bytes are missing too. Extents of no width pass the byte check, so the limit of
    // 1024 stops the 2000. Positions count from the version byte, which puts the second byte of
    // widths at 5.
    const Case cases[] = {
        {"version 3", FullBoxOf("iloc", 3, 0, Bytes().U16(0x4400).U16(0)),
         "Malformed 'iloc' box at offset 36: version 3 is not supported"},
        {"2-byte offsets", FullBoxOf("iloc", 1, 0, Bytes().U8(0x24).U8(0).U16(0)),
         "Malformed 'iloc' box at offset 36: field size of 2 bytes is not 0, 4 or 8"},
        {"index size 1", FullBoxOf("iloc", 1, 0, Bytes().U8(0x44).U8(0x01).U16(0)),
         "Malformed 'iloc' box at offset 36: field size of 1 bytes is not 0, 4 or 8"},
        {"item count past the box", FullBoxOf("iloc", 0, 0, Bytes().U8(0x44).U8(0).U16(0xFFFF).U16(1).U16(0).U16(0)),
         "Malformed 'iloc' box at offset 36: 65535 items need at least 393210 bytes, but only 6 remain"},
        {"32-bit item count past the box", FullBoxOf("iloc", 2, 0, Bytes().U8(0x44).U8(0).U32(0xFFFFFFFF)),
         "Malformed 'iloc' box at offset 36: 4294967295 items exceed the limit of 65536"},
        {"extent count past the box",
         FullBoxOf("iloc", 1, 0, Bytes().U8(0x44).U8(0).U16(1).U16(1).U16(0).U16(0).U16(500).U32(0).U32(1)),
         "Malformed 'iloc' box at offset 36: 500 extents of one item need at least 4000 bytes, but only 8 remain"},
        {"zero-width extents over the limit", FullBoxOf("iloc", 1, 0, Bytes().U8(0).U8(0).U16(1).U16(1).U16(0).U16(0).U16(2000)),
         "Malformed 'iloc' box at offset 36: 2000 extents of one item exceed the limit of 1024"},
        {"extent cut short", FullBoxOf("iloc", 0, 0, Bytes().U8(0x44).U8(0).U16(1).U16(1).U16(0).U16(1).U32(0).U16(0)),
         "Malformed 'iloc' box at offset 36: 1 extents of one item need at least 8 bytes, but only 6 remain"},
        {"header cut short", FullBoxOf("iloc", 0, 0, Bytes().U8(0x44)),
         "Malformed 'iloc' box at offset 36: Cannot read 1 bytes at position 5: only 0 remain"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MetaError(c.iloc), c.message);
    }
}

TEST(ILOC, ZeroWidthExtentsAreBoundedInAll)
{
    // Extents of no bytes take no room, so only the limit on all extents holds them.
    Bytes body;
    // With limits of 262144 and 1024 this is 256 + 1 = 257 items. Each stays within the limit for
    // one item, and together they declare 263168 extents.
    const std::size_t items = Limits::MaxExtentsTotal / Limits::MaxExtentsPerItem + 1;
    // Zero in both bytes makes the offsets, lengths, base offsets and indexes zero bytes wide.
    body.U8(0).U8(0).U16(items);
    // An item takes 8 bytes: ID, construction method, data reference index and extent count. The
    // 257 items fill 2056 bytes, far less than the extents they declare. Counting from i + 1 keeps
    // the IDs distinct.
    for (std::size_t i = 0; i < items; ++i)
        body.U16(i + 1).U16(0).U16(0).U16(Limits::MaxExtentsPerItem);
    const std::string error = MetaError(FullBoxOf("iloc", 1, 0, body));
    // Just the part about the limit is looked for; the full message is printed if it is missing.
    EXPECT_NE(error.find("more than 262144 extents in the file"), std::string::npos) << error;
}

// The version picks the width of the ID: two bytes in version 0, four in version 1. Both values
// have their top bit set, so a signed or shortened read would show.
TEST(PITM, SixteenAndThirtyTwoBitItemIDs)
{
    EXPECT_EQ(ParseMetaChild<PITM>(FullBoxOf("pitm", 0, 0, Bytes().U16(0xBEEF)), "pitm")->GetItemID(), 0xBEEFu);
    EXPECT_EQ(ParseMetaChild<PITM>(FullBoxOf("pitm", 1, 0, Bytes().U32(0xCAFEBABE)), "pitm")->GetItemID(), 0xCAFEBABEu);
    EXPECT_EQ(MetaError(FullBoxOf("pitm", 2, 0, Bytes().U32(1))),
              "Malformed 'pitm' box at offset 36: version 2 is not supported");
    // The ID starts at position 4, after version and flags, and version 1 wants four bytes where
    // two are left.
    EXPECT_EQ(MetaError(FullBoxOf("pitm", 1, 0, Bytes().U16(1))),
              "Malformed 'pitm' box at offset 36: Cannot read 4 bytes at position 4: only 2 remain");
}

// Versions 0 and 1 hold a name, a content type and an encoding but no item type. Versions 2 and 3
// put a four-character type before the name, and that type decides what follows: content type and
// encoding for mime, a URI type for "uri ", nothing more for the others here.
TEST(INFE, EveryVersionAndItemKind)
{
    // The box to parse and what its getters must return. A string that the version or item type
    // does not hold is expected to be empty, not an error.
    struct Case
    {
        const char* name;
        Bytes infe;
        std::uint32_t id;
        std::uint16_t protection;
        const char* type;
        const char* itemName;
        const char* contentType;
        const char* contentEncoding;
        const char* uriType;
        bool hidden;
    };
    // Strings at the end may be missing: version 1 stops after the content type, and the last
    // entry has no name at all. A name without its terminator runs to the end of the box. Bit 0 of
    // the flags marks the hidden item, and version 3 widens the ID to 32 bits.
    const Case cases[] = {
        {"version 0", FullBoxOf("infe", 0, 0, Bytes().U16(7).U16(1).String("name").String("text/plain").String("gzip")),
         7, 1, "", "name", "text/plain", "gzip", "", false},
        {"version 1 without encoding", FullBoxOf("infe", 1, 0, Bytes().U16(8).U16(0).String("n").String("t")),
         8, 0, "", "n", "t", "", "", false},
        {"version 2 image", FullBoxOf("infe", 2, 0, Bytes().U16(0xFFFF).U16(0).FourCC("hvc1").String("HEVC Image")),
         0xFFFF, 0, "hvc1", "HEVC Image", "", "", "", false},
        {"version 2 hidden", FullBoxOf("infe", 2, 1, Bytes().U16(3).U16(0).FourCC("hvc1").String("")),
         3, 0, "hvc1", "", "", "", "", true},
        {"version 2 mime", FullBoxOf("infe", 2, 0, Bytes().U16(4).U16(0).FourCC("mime").String("XMP").String("application/rdf+xml").String("")),
         4, 0, "mime", "XMP", "application/rdf+xml", "", "", false},
        {"version 2 mime with encoding", FullBoxOf("infe", 2, 0, Bytes().U16(5).U16(2).FourCC("mime").String("").String("a/b").String("deflate")),
         5, 2, "mime", "", "a/b", "deflate", "", false},
        {"version 2 uri", FullBoxOf("infe", 2, 0, Bytes().U16(6).U16(0).FourCC("uri ").String("u").String("urn:example")),
         6, 0, "uri ", "u", "", "", "urn:example", false},
        {"version 3", FullBoxOf("infe", 3, 0, Bytes().U32(0x01020304).U16(0).FourCC("grid").String("")),
         0x01020304, 0, "grid", "", "", "", "", false},
        {"name without terminator", FullBoxOf("infe", 2, 0, Bytes().U16(9).U16(0).FourCC("Exif").FourCC("Ex")),
         9, 0, "Exif", "Ex", "", "", "", false},
        {"no name at all", FullBoxOf("infe", 2, 0, Bytes().U16(10).U16(0).FourCC("Exif")),
         10, 0, "Exif", "", "", "", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The entry sits in an iinf of version 0, behind a 16-bit count of 1.
        const auto iinf = ParseMetaChild<IINF>(FullBoxOf("iinf", 0, 0, Bytes().U16(1).Append(c.infe)), "iinf");
        ASSERT_TRUE(iinf);
        const auto entries = iinf->GetEntries();
        ASSERT_EQ(entries.size(), 1u);
        const auto& infe = entries[0];
        EXPECT_EQ(infe->GetItemID(), c.id);
        EXPECT_EQ(infe->GetItemProtectionIndex(), c.protection);
        EXPECT_EQ(infe->GetItemType(), c.type);
        EXPECT_EQ(infe->GetItemName(), c.itemName);
        EXPECT_EQ(infe->GetContentType(), c.contentType);
        EXPECT_EQ(infe->GetContentEncoding(), c.contentEncoding);
        EXPECT_EQ(infe->GetItemURIType(), c.uriType);
        EXPECT_EQ(infe->IsHidden(), c.hidden);
        // Looking the entry up by its ID must give the same object as the list, not an equal copy.
        EXPECT_EQ(iinf->GetItemInfo(c.id), infe);
    }
}

TEST(INFE, MalformedEntriesAreRejected)
{
    // The infe starts 14 bytes into the iinf, after 8 bytes of header, 4 of version and flags and
    // 2 of count: 36 + 14 = 50.
    const auto error = [](const Bytes& infe) { return MetaError(FullBoxOf("iinf", 0, 0, Bytes().U16(1).Append(infe))); };
    // Version and flags, a 32-bit ID and a 16-bit protection index end at position 10. The item
    // type needs four bytes there, and two are left.
    EXPECT_EQ(error(FullBoxOf("infe", 3, 0, Bytes().U32(1).U16(0).U16(0))),
              "Malformed 'infe' box at offset 50: Cannot read 4 bytes at position 10: only 2 remain");
}

// An infe of unknown version does not fail the file. It is left out of the entries, and reading
// goes on with the next box.
TEST(INFE, LaterVersionsAreNoEntriesAndTheOthersStay)
{
    const Bytes known = FullBoxOf("infe", 2, 0, Bytes().U16(1).U16(0).FourCC("hvc1").String(""));
    // 4 is the first version after those that are read, and 255 is the highest the field can hold.
    for (const std::uint8_t version : {4, 255})
    {
        SCOPED_TRACE(int(version));
        // One byte is too short for the fields of a known version, so trying to read it as one
        // would fail.
        const Bytes later = FullBoxOf("infe", version, 0, Bytes().U8(0xEE));
        // The unknown entry comes first, so the known one is found only if the parser steps over
        // it by its box size. The count is 2, as written, though one entry results.
        const auto root = Parse(Concat({Ftyp(), Meta({FullBoxOf("iinf", 0, 0, Bytes().U16(2).Append(later).Append(known))})}));
        const auto iinf = MetaChild<IINF>(root, "iinf");
        ASSERT_TRUE(iinf);
        ASSERT_EQ(iinf->GetEntries().size(), 1u);
        EXPECT_EQ(iinf->GetEntries()[0]->GetItemID(), 1u);
        EXPECT_EQ(iinf->GetEntries()[0]->GetItemType(), "hvc1");
    }
}

// Version 0 has a 16-bit entry count and version 1 a 32-bit one. The infe boxes inside are the
// same for both.
TEST(IINF, SixteenAndThirtyTwoBitCountsInEntryOrder)
{
    // The IDs run 20, 10, 10, so a list sorted by ID would not pass for one in file order.
    const Bytes first = FullBoxOf("infe", 2, 0, Bytes().U16(20).U16(0).FourCC("grid").String(""));
    const Bytes second = FullBoxOf("infe", 2, 0, Bytes().U16(10).U16(0).FourCC("hvc1").String(""));
    // Shares its ID with the entry before it but has another type. Both must stay in the list, and
    // the type tells them apart.
    const Bytes duplicate = FullBoxOf("infe", 2, 0, Bytes().U16(10).U16(0).FourCC("Exif").String(""));
    for (std::uint8_t version = 0; version <= 1; ++version)
    {
        SCOPED_TRACE(int(version));
        Bytes body;
        body.Field(3, version == 0 ? 2 : 4).Append(first).Append(second).Append(duplicate);
        const auto iinf = ParseMetaChild<IINF>(FullBoxOf("iinf", version, 0, body), "iinf");
        ASSERT_TRUE(iinf);
        const auto entries = iinf->GetEntries();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0]->GetItemID(), 20u);
        EXPECT_EQ(entries[1]->GetItemID(), 10u);
        EXPECT_EQ(entries[2]->GetItemType(), "Exif");
        EXPECT_EQ(iinf->GetItemInfo(10), entries[1]);  // the first entry with that ID
        // An ID without an entry gives a null result, not an exception, so callers have to test
        // it.
        EXPECT_FALSE(iinf->GetItemInfo(30));
    }
}

// Writers get the entry count wrong both ways, and other readers accept such files: every
// infe child is an entry, whatever the count says, and other child boxes are none.
TEST(IINF, EveryInfeChildIsAnEntryWhateverTheCountSays)
{
    const Bytes first = FullBoxOf("infe", 2, 0, Bytes().U16(1).U16(0).FourCC("hvc1").String("a long name"));
    const Bytes second = FullBoxOf("infe", 2, 0, Bytes().U16(2).U16(0).FourCC("Exif").String(""));
    // A box of another type placed among the entries: it must neither become an entry nor hide the
    // infe behind it.
    const Bytes other = BoxOf("free", Bytes().U32(0));
    struct Case
    {
        const char* name;
        std::uint8_t version;
        std::uint32_t count;
        Bytes children;
        std::vector<std::uint32_t> ids;
    };
    // Counts are tried above, below and equal to the number of infe boxes. The largest 32-bit
    // count with a single child must still parse and give one entry, so the count can be used
    // neither as a size to allocate nor as a promise of boxes to come.
    const Case cases[] = {
        {"count matches", 0, 2, Concat({first, second}), {1, 2}},
        {"count says more", 0, 5, Concat({first, second}), {1, 2}},
        {"count says more, 32-bit", 1, 0xFFFFFFFFu, Concat({first}), {1}},
        {"count says fewer", 0, 1, Concat({first, second}), {1, 2}},
        {"count of an empty box", 0, 1, Bytes(), {}},
        {"other boxes are no entries", 0, 2, Concat({other, second}), {2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes body;
        body.Field(c.count, c.version == 0 ? 2 : 4).Append(c.children);
        const auto iinf = ParseMetaChild<IINF>(FullBoxOf("iinf", c.version, 0, body), "iinf");
        ASSERT_TRUE(iinf);
        // The IDs are gathered in list order, so the comparison checks the order as well as the
        // number of entries.
        std::vector<std::uint32_t> ids;
        for (const auto& entry : iinf->GetEntries())
            ids.push_back(entry->GetItemID());
        EXPECT_EQ(ids, c.ids);
    }
    // The value of the count is not relied on, but the field itself has to be there: it needs two
    // bytes at position 4, and one is left.
    EXPECT_EQ(MetaError(FullBoxOf("iinf", 0, 0, Bytes().U8(0))),
              "Malformed 'iinf' box at offset 36: Cannot read 2 bytes at position 4: only 1 remain");
}

// The reference boxes have no version of their own: the version of the iref around them sets the
// width of their IDs. The count of targets is 16-bit in both versions.
TEST(IREF, SixteenAndThirtyTwoBitReferencesInFileOrder)
{
    for (std::uint8_t version = 0; version <= 1; ++version)
    {
        SCOPED_TRACE(int(version));
        const std::size_t idSize = version == 0 ? 2 : 4;
        // An ID near the top of its field. In version 1 the upper half is not zero, so a 16-bit
        // read would lose it.
        const std::uint32_t big = version == 0 ? 0xFFFE : 0xFFFF0001u;
        Bytes dimg;
        // The targets are 1, 3, 2 on purpose: for dimg their order is the order of the input
        // images, so it must not be sorted.
        dimg.Field(big, idSize).U16(3).Field(1, idSize).Field(3, idSize).Field(2, idSize);
        Bytes thmb;
        thmb.Field(9, idSize).U16(1).Field(big, idSize);
        Bytes empty;
        // A reference with no targets is valid and must stay in the list as a box of its own.
        empty.Field(5, idSize).U16(0);
        const auto iref = ParseMetaChild<IREF>(
            FullBoxOf("iref", version, 0, Concat({BoxOf("dimg", dimg), BoxOf("thmb", thmb), BoxOf("auxl", empty)})), "iref");
        ASSERT_TRUE(iref);
        const auto children = iref->GetChildBoxes();
        ASSERT_EQ(children.size(), 3u);
        const auto first = std::dynamic_pointer_cast<SingleItemTypeReferenceBox>(children[0]);
        // thmb has a class of its own, while dimg and auxl are checked through the general
        // reference class.
        const auto second = std::dynamic_pointer_cast<THMB>(children[1]);
        const auto third = std::dynamic_pointer_cast<SingleItemTypeReferenceBox>(children[2]);
        // The three casts are checked together before the first of them is used.
        ASSERT_TRUE(first && second && third);
        EXPECT_EQ(first->GetName(), "dimg");
        EXPECT_EQ(first->GetFromItemID(), big);
        EXPECT_EQ(first->GetToItemIDs(), (std::vector<std::uint32_t>{1, 3, 2}));
        EXPECT_EQ(second->GetName(), "thmb");
        EXPECT_EQ(second->GetFromItemID(), 9u);
        EXPECT_EQ(second->GetToItemIDs(), (std::vector<std::uint32_t>{big}));
        EXPECT_EQ(third->GetName(), "auxl");
        EXPECT_TRUE(third->GetToItemIDs().empty());
        // The lookup by type returns the child itself, not a copy of it.
        EXPECT_EQ(iref->GetBox("thmb"), children[1]);
    }
}

TEST(IREF, MalformedReferencesAreRejected)
{
    // The body is empty, so the version has to be judged before any child box is looked for.
    EXPECT_EQ(MetaError(FullBoxOf("iref", 2, 0, Bytes())), "Malformed 'iref' box at offset 36: version 2 is not supported");
    // The error names the inner box: it starts at 36 + 12 = 48, after the header, version and
    // flags of the iref. Three 16-bit IDs need 6 bytes, and one ID of 2 bytes is there.
    EXPECT_EQ(MetaError(FullBoxOf("iref", 0, 0, BoxOf("dimg", Bytes().U16(1).U16(3).U16(2)))),
              "Malformed 'dimg' box at offset 48: 3 referenced items need at least 6 bytes, but only 2 remain");
    // Version 1 makes the first ID 32-bit, and the box holds two bytes. The position is 0 because
    // a reference box has no version and flags before its fields.
    EXPECT_EQ(MetaError(FullBoxOf("iref", 1, 0, BoxOf("thmb", Bytes().U16(1)))),
              "Malformed 'thmb' box at offset 48: Cannot read 4 bytes at position 0: only 2 remain");
}
