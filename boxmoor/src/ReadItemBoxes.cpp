// Readers of the meta children that describe items: pitm, iinf with its infe entries, iloc
// and iref with its references.
#include "BoxReader.hpp"

namespace ISOBMFF
{
    namespace
    {
        // A higher version may lay out its fields in another way, so reading on would give wrong
        // values. The readers below call this right after StartFullBox, which sets the version,
        // and before any field of their own. They do not use OrGeneric, so the failure leaves the
        // reader.
        void RequireVersionAtMost(const FullBox& box, std::uint8_t highest)
        {
            if (box.GetVersion() > highest)
                Fail("version " + std::to_string(box.GetVersion()) + " is not supported");
        }

        // The bytes that the stream has not consumed yet, for handing to ReadChildren. In a
        // version 0 iinf, 4 bytes of version and flags and 2 of count are behind the stream, so
        // the children start at byte 6 of the body.
        Slice Rest(const Slice& body, const BinaryStream& stream)
        {
            return body.Sub(stream.GetPosition(), body.size - stream.GetPosition());
        }
    }

    std::shared_ptr<Box> BoxReader::ReadPITM(const BoxHeader& header, const Slice& body)
    {
        auto pitm = std::make_shared<PITM>();
        BinaryStream stream = StartFullBox(*pitm, header, body);
        RequireVersionAtMost(*pitm, 1);
        // Version 0 has a 16-bit ID, version 1 a 32-bit one.
        pitm->itemID = pitm->GetVersion() == 0 ? stream.ReadBigEndianUInt16() : stream.ReadBigEndianUInt32();
        return pitm;
    }

    std::shared_ptr<Box> BoxReader::ReadIINF(const BoxHeader& header, const Slice& body, ParseState& state)
    {
        auto iinf = std::make_shared<IINF>();
        BinaryStream stream = StartFullBox(*iinf, header, body);
        RequireVersionAtMost(*iinf, 1);
        // The entry count is read past, not trusted: writers get it wrong in both directions
        // (as other readers do, every infe child is an entry). The children are bounded by
        // the box's bytes and the box limits, so nothing is allocated for the count.
        if (iinf->GetVersion() == 0)
            stream.ReadBigEndianUInt16();
        else
            stream.ReadBigEndianUInt32();
        // Children that are not infe are still parsed as boxes, but only to step over them: the
        // loop below drops them.
        const auto children = ReadChildren(Rest(body, stream), 3, state, [](const BoxHeader& h, const Slice& b) {
            return h.type == "infe" ? ReadINFE(h, b) : MakeGeneric(h, b);
        });
        // The cast is null for generic boxes, which also leaves out an infe of a version above 3,
        // since ReadINFE returns that one as generic.
        for (const auto& child : children)
            if (auto entry = std::dynamic_pointer_cast<INFE>(child))
            {
                // Position and ID are taken before the push and the move, while size() is still
                // the index of this entry. emplace leaves an existing key alone, so the first
                // duplicate wins: IDs 5, 7, 5 give three entries, with 5 at 0 and 7 at 1.
                iinf->firstEntry.emplace(entry->GetItemID(), iinf->entries.size());
                iinf->entries.push_back(std::move(entry));
            }
        // The total is held in the state of the whole ReadFile call, so several iinf boxes share
        // one limit.
        ParseState::Add(state.itemInfos, iinf->entries.size(), Limits::MaxItems, "item information entries");
        return iinf;
    }

    std::shared_ptr<Box> BoxReader::ReadINFE(const BoxHeader& header, const Slice& body)
    {
        auto infe = std::make_shared<INFE>();
        BinaryStream stream = StartFullBox(*infe, header, body);
        // An entry of a later version describes an item in a way we cannot read: it is no
        // entry (as ispe of another version is no ISPE), and the other items stay readable.
        if (infe->GetVersion() > 3)
            return MakeGeneric(header, body);
        const std::uint8_t version = infe->GetVersion();
        // Only version 3 has a 32-bit ID; versions 0 to 2 have 16 bits.
        infe->itemID = version == 3 ? stream.ReadBigEndianUInt32() : stream.ReadBigEndianUInt16();
        infe->itemProtectionIndex = stream.ReadBigEndianUInt16();
        // Versions 0 and 1 have no item type, so the name and both content strings follow directly
        // and itemType is left unset. Anything after the strings is not read.
        if (version < 2)
        {
            infe->itemName = ReadNullTerminatedString(stream);
            infe->contentType = ReadNullTerminatedString(stream);
            infe->contentEncoding = ReadNullTerminatedString(stream);  // optional: empty at the end
            return infe;
        }
        infe->itemType = ReadFourCC(stream);
        infe->itemName = ReadNullTerminatedString(stream);
        // From version 2 on the item type decides which strings follow the name. The space in "uri
        // " belongs to the four-character code, and the comparison fails without it.
        if (infe->itemType == "mime")
        {
            infe->contentType = ReadNullTerminatedString(stream);
            infe->contentEncoding = ReadNullTerminatedString(stream);
        }
        else if (infe->itemType == "uri ")
            infe->itemURIType = ReadNullTerminatedString(stream);
        return infe;
    }

    // Works in two passes. The first reads the items and collects all extents in one vector,
    // noting how many each item has; the second, once that vector has its final size, builds the
    // shared pointers into both blocks and the index by item ID.
    std::shared_ptr<Box> BoxReader::ReadILOC(const BoxHeader& header, const Slice& body, ParseState& state)
    {
        auto iloc = std::make_shared<ILOC>();
        BinaryStream stream = StartFullBox(*iloc, header, body);
        RequireVersionAtMost(*iloc, 2);
        const std::uint8_t version = iloc->GetVersion();
        const std::uint8_t sizes = stream.ReadUInt8();
        const std::uint8_t moreSizes = stream.ReadUInt8();
        // Two widths per byte: 0x44 gives 4-byte offsets and 4-byte lengths, and 0x40 in the next
        // byte gives a 4-byte base offset and no index.
        iloc->offsetSize = sizes >> 4;
        iloc->lengthSize = sizes & 0x0F;
        iloc->baseOffsetSize = moreSizes >> 4;
        // In version 0 these 4 bits are reserved, so they are ignored rather than taken as a
        // width.
        iloc->indexSize = version >= 1 ? (moreSizes & 0x0F) : 0;
        for (const std::uint8_t size : {iloc->offsetSize, iloc->lengthSize, iloc->baseOffsetSize, iloc->indexSize})
            if (size != 0 && size != 4 && size != 8)
                Fail("field size of " + std::to_string(size) + " bytes is not 0, 4 or 8");

        // Version 2 widens both the item ID and the item count to 32 bits.
        const std::size_t idSize = version == 2 ? 4 : 2;
        const std::uint32_t itemCount = version == 2 ? stream.ReadBigEndianUInt32() : stream.ReadBigEndianUInt16();
        // The fewest bytes an item can take: ID, construction method from version 1 on, data
        // reference index, base offset and extent count, with no extents. Version 1 with a 4-byte
        // base offset needs 2 + 2 + 2 + 4 + 2 = 12, so 10 items need at least 120 bytes.
        const std::size_t itemSize = idSize + (version >= 1 ? 2 : 0) + 2 + iloc->baseOffsetSize + 2;
        // Must come before the allocations below, which are sized by the declared count: a few
        // bytes could otherwise ask for billions of items.
        CheckCount(stream, itemCount, itemSize, Limits::MaxItems, "items");
        ParseState::Add(state.itemLocations, itemCount, Limits::MaxItems, "item locations");
        const std::size_t extentSize = iloc->indexSize + iloc->offsetSize + iloc->lengthSize;

        // Items and extents live in one block each (the pointers share it): real files have
        // hundreds of items, and one allocation apiece would dominate the parse.
        auto itemBlock = std::make_shared<std::vector<ILOC::Item>>(itemCount);
        // Grows while reading, and growth moves its elements. No pointer to an extent may be taken
        // yet, so the counts are kept for the second pass.
        std::vector<ILOC::Item::Extent> extents;
        std::vector<std::size_t> extentCounts(itemCount);
        for (std::uint32_t i = 0; i < itemCount; ++i)
        {
            ILOC::Item& item = (*itemBlock)[i];
            item.itemID = idSize == 4 ? stream.ReadBigEndianUInt32() : stream.ReadBigEndianUInt16();
            // 12 reserved bits, then 4 bits of method. Version 0 has no such field.
            if (version >= 1)
                item.constructionMethod = static_cast<std::uint8_t>(stream.ReadBigEndianUInt16() & 0x0F);
            item.dataReferenceIndex = stream.ReadBigEndianUInt16();
            item.baseOffset = ReadSizedField(stream, iloc->baseOffsetSize);
            const std::uint16_t extentCount = stream.ReadBigEndianUInt16();
            CheckCount(stream, extentCount, extentSize, Limits::MaxExtentsPerItem, "extents of one item");
            // Added per item, before its extents are read, so the vector never grows past the
            // limit for the whole file.
            ParseState::Add(state.extents, extentCount, Limits::MaxExtentsTotal, "extents");
            extentCounts[i] = extentCount;
            for (std::uint16_t e = 0; e < extentCount; ++e)
            {
                ILOC::Item::Extent extent;
                extent.index = ReadSizedField(stream, iloc->indexSize);
                extent.offset = ReadSizedField(stream, iloc->offsetSize);
                extent.length = ReadSizedField(stream, iloc->lengthSize);
                extents.push_back(extent);
            }
        }
        // From here on neither block may change size, as the pointers made below point at its
        // elements.
        const auto extentBlock = std::make_shared<std::vector<ILOC::Item::Extent>>(std::move(extents));
        iloc->items.reserve(itemCount);
        std::size_t next = 0;
        for (std::uint32_t i = 0; i < itemCount; ++i)
        {
            ILOC::Item& item = (*itemBlock)[i];
            item.extents.reserve(extentCounts[i]);
            // next runs on across items because the extents lie in reading order. With counts 2, 0
            // and 1, the first item gets extents 0 and 1, the second none and the third extent 2.
            for (std::size_t e = 0; e < extentCounts[i]; ++e)
                item.extents.emplace_back(extentBlock, &(*extentBlock)[next++]);
            // Assignment overwrites, so the last duplicate wins, unlike in ReadIINF: IDs 5, 7, 5
            // put 5 at position 2.
            iloc->lastItem[item.itemID] = iloc->items.size();
            // The pointer refers to one item but owns the whole block, so holding a single item
            // keeps all the items alive, and their extents with them.
            iloc->items.emplace_back(itemBlock, &item);
        }
        return iloc;
    }

    std::shared_ptr<Box> BoxReader::ReadIREF(const BoxHeader& header, const Slice& body, ParseState& state)
    {
        auto iref = std::make_shared<IREF>();
        BinaryStream stream = StartFullBox(*iref, header, body);
        RequireVersionAtMost(*iref, 1);
        // The references are plain boxes without a version of their own, so the ID width must be
        // handed down from the iref.
        const std::size_t idSize = iref->GetVersion() == 0 ? 2 : 4;
        iref->children = ReadChildren(Rest(body, stream), 3, state, [&](const BoxHeader& h, const Slice& b) {
            return ReadReference(h, b, idSize, state);
        });
        return iref;
    }

    std::shared_ptr<Box> BoxReader::ReadReference(const BoxHeader& header, const Slice& body, std::size_t idSize,
                                                  ParseState& state)
    {
        std::shared_ptr<SingleItemTypeReferenceBox> reference;
        // All reference types have the same layout. Only thumbnails get a class of their own; the
        // others are told apart by the type in their header.
        if (header.type == "thmb")
            reference = std::make_shared<THMB>();
        else
            reference = std::make_shared<SingleItemTypeReferenceBox>();
        SetHeader(*reference, header, body);
        BinaryStream stream(body.Data(), body.size);
        const auto readID = [&]() -> std::uint32_t {
            return idSize == 4 ? stream.ReadBigEndianUInt32() : stream.ReadBigEndianUInt16();
        };
        reference->fromItemID = readID();
        const std::uint16_t count = stream.ReadBigEndianUInt16();
        // Checked before the reserve and the loop: 3 references with 4-byte IDs need 12 more bytes
        // in this box. The call after it counts towards the limit for the whole file.
        CheckCount(stream, count, idSize, Limits::MaxReferencesPerBox, "referenced items");
        ParseState::Add(state.references, count, Limits::MaxReferencesTotal, "item references");
        reference->toItemIDs.reserve(count);
        for (std::uint16_t i = 0; i < count; ++i)
            reference->toItemIDs.push_back(readID());
        return reference;
    }

    std::shared_ptr<Box> BoxReader::ReadIPRP(const BoxHeader& header, const Slice& body, ParseState& state)
    {
        auto iprp = std::make_shared<ContainerBox>();
        SetHeader(*iprp, header, body);
        // A plain box without version and flags, so its children start at the first byte of the
        // body. ipco and ipma may come in either order: nothing links them here, and
        // IPCO::GetProperties joins them when asked.
        iprp->children = ReadChildren(body, 3, state, [&](const BoxHeader& h, const Slice& b) {
            if (h.type == "ipco")
                return ReadIPCO(h, b, state);
            if (h.type == "ipma")
                return ReadIPMA(h, b, state);
            return MakeGeneric(h, b);
        });
        return iprp;
    }
}
