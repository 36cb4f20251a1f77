/*
 * Builds HEIF files in memory for tests, from single boxes up to a tiled, phone-style picture. The
 * free functions turn values into box or item bytes, and HEICWriter collects items, properties,
 * associations and references in lists without encoding a file yet. Build then lays out the item
 * data, encodes the boxes inside meta, and repeats the location box until the position of mdat
 * settles, because the offsets it holds depend on the size of the meta box around it. A property
 * has to be added before it is associated, since associations use the index AddProperty returns.
 * MakePhoneLayout drives the whole chain from test pattern to filled writer.
 */
#include "support/HEICWriter.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "support/TestFiles.hpp"

namespace TessalumeTest
{
    namespace
    {
        // Appends big-endian fields; throws std::logic_error for a value that does not fit.
        class ByteWriter
        {
        public:
            Bytes bytes;

            void U8(std::uint64_t value) { N(value, 1); }
            void U16(std::uint64_t value) { N(value, 2); }
            void U32(std::uint64_t value) { N(value, 4); }
            void U64(std::uint64_t value) { N(value, 8); }
            // Writes the low size bytes of value, highest byte first, so N(0x0102, 3) gives 00 01
            // 02. Size 0 is allowed: it writes nothing for 0 and throws for any other value, which
            // is what the optional iloc fields rely on.
            void N(std::uint64_t value, unsigned size)
            {
                // Size 8 is left out of the check because shifting a 64-bit value by 64 bits is
                // undefined, and every 64-bit value fits anyway.
                if (size < 8 && value >> (8 * size) != 0)
                    throw std::logic_error("HEICWriter: value " + std::to_string(value) + " does not fit in " +
                                           std::to_string(size) + " bytes");
                // The test decrements i before the body runs, so an unsigned counter can go down
                // to 0 without wrapping inside the loop.
                for (unsigned i = size; i-- > 0;)
                    bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }
            // Box types, brands and handler types have a fixed width with no length or terminator,
            // so a string of another length would shift every field after it.
            void FourCC(const std::string& type)
            {
                if (type.size() != 4)
                    throw std::logic_error("HEICWriter: \"" + type + "\" is not a four-character code");
                bytes.insert(bytes.end(), type.begin(), type.end());
            }
            // The terminating zero is the only end marker, so a text with an embedded zero would
            // be read back as a shorter string.
            void CString(const std::string& text)
            {
                bytes.insert(bytes.end(), text.begin(), text.end());
                bytes.push_back(0);
            }
            void Append(const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
        };

        // Picks the iloc field width for the largest value it has to hold: 0xFFFFFFFF still gives
        // 4, 0x100000000 gives 8. There is no 2, because iloc knows only the widths 0, 4 and 8.
        unsigned FitSize(std::uint64_t largest) { return largest > 0xFFFFFFFFull ? 8 : 4; }

        void CheckFieldSize(int size, const char* what)
        {
            if (size != 0 && size != 4 && size != 8)
                throw std::logic_error(std::string("HEICWriter: iloc ") + what + " size must be 0, 4 or 8");
        }

        // One extent of an item's data and where Build put it. Build fills it by position in
        // braces, so the order of the fields matters.
        struct Piece
        {
            std::uint64_t start = 0;     // within the item's data
            std::uint64_t length = 0;
            std::uint64_t position = 0;  // within the mdat or idat body
        };

        // An iloc extent with its final numbers, the offset being relative to the base offset of
        // its location. It is also filled by position, in the order index, offset, length.
        struct ResolvedExtent
        {
            std::uint64_t index = 0;
            std::uint64_t offset = 0;
            std::uint64_t length = 0;
        };

        // One iloc entry ready to encode, whether it came from an item or from extraLocations. It
        // is recomputed for each assumed mdat position, so nothing here may be kept between
        // rounds.
        struct ResolvedLocation
        {
            std::uint32_t itemID = 0;
            std::uint8_t method = 0;
            std::uint16_t dataReferenceIndex = 0;
            std::uint64_t baseOffset = 0;
            std::vector<ResolvedExtent> extents;
        };
    }

    // Wraps body in a box header. The size counts the header too: a 4-byte body gives size 12, or
    // 20 in the large form. Without largeSize, a box whose total does not fit in 32 bits throws
    // from U32 rather than switching form by itself.
    Bytes MakeBox(const std::string& type, const Bytes& body, bool largeSize)
    {
        ByteWriter out;
        if (largeSize)
        {
            // Size 1 tells the reader that the real size follows the type as a 64-bit number,
            // which makes the header 16 bytes long.
            out.U32(1);
            out.FourCC(type);
            out.U64(16 + body.size());
        }
        else
        {
            out.U32(8 + body.size());
            out.FourCC(type);
        }
        out.Append(body);
        return out.bytes;
    }

    Bytes MakeFullBox(const std::string& type, std::uint8_t version, std::uint32_t flags, const Bytes& body)
    {
        ByteWriter out;
        out.U8(version);
        // Flags are a 24-bit field. The mask drops higher bits, where N would otherwise throw for
        // them.
        out.N(flags & 0xFFFFFF, 3);
        out.Append(body);
        return MakeBox(type, out.bytes);
    }

    Bytes Concat(const std::vector<Bytes>& parts)
    {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    // Puts the picture's parameter sets into three arrays, typed with the HEVC NAL unit numbers 32
    // for VPS, 33 for SPS and 34 for PPS. Callers may change the record before passing it to
    // HVCCBox, as AddHEVCItem does with the length size.
    HVCCRecord MakeHVCCRecord(const EncodedPicture& picture)
    {
        HVCCRecord record;
        record.sequence = picture.sequence;
        record.arrays.push_back(HVCCArray{32, true, picture.vps});
        record.arrays.push_back(HVCCArray{33, true, picture.sps});
        record.arrays.push_back(HVCCArray{34, true, picture.pps});
        return record;
    }

    Bytes HVCCBox(const HVCCRecord& record)
    {
        const SequenceInfo& s = record.sequence;
        ByteWriter out;
        out.U8(1);  // configurationVersion
        // Packs two bits of profile space, one tier bit and five bits of profile. Space 0, tier
        // flag set and profile 3 give 0x23.
        out.U8((s.profileSpace & 3u) << 6 | (s.tierFlag ? 0x20u : 0u) | (s.profileIDC & 0x1Fu));
        out.U32(s.profileCompatibilityFlags);
        // The constraint flags take 48 bits, so the upper 16 bits of the 64-bit value are masked
        // off before the 6-byte write.
        out.N(s.constraintIndicatorFlags & 0xFFFFFFFFFFFFull, 6);
        out.U8(s.levelIDC);
        out.U16(0xF000);  // min_spatial_segmentation_idc 0
        out.U8(0xFC);     // parallelismType 0
        // The reserved upper bits in this byte and the next two are ones, as the format requires.
        // Chroma format 1 (4:2:0) gives 0xFD.
        out.U8(0xFC | (s.chromaFormatIDC & 3u));
        // Depth is stored as its distance from 8 in three bits: 8 bits give 0xF8, 10 bits give
        // 0xFA.
        out.U8(0xF8 | ((s.bitDepthLuma - 8) & 7u));
        out.U8(0xF8 | ((s.bitDepthChroma - 8) & 7u));
        out.U16(0);       // avgFrameRate
        // The low two bits give the size of the length prefix before each NAL unit, minus one.
        // With 4-byte prefixes the byte is 0x0F. The item data must be written with the same
        // prefix size, or a reader splits it in the wrong places.
        out.U8((1u << 3) /* one temporal layer */ | (1u << 2) /* nested */ | (record.lengthSizeMinusOne & 3u));
        out.U8(record.arrays.size());
        for (const HVCCArray& array : record.arrays)
        {
            // The top bit says that the array holds all units of its type, so none are left to be
            // found in the item data.
            out.U8((array.completeness ? 0x80u : 0u) | (array.nalUnitType & 0x3Fu));
            out.U16(array.units.size());
            for (const Bytes& unit : array.units)
            {
                // A unit's length has 16 bits here, so a parameter set over 65535 bytes throws.
                out.U16(unit.size());
                out.Append(unit);
            }
        }
        return MakeBox("hvcC", out.bytes);
    }

    Bytes HVCCBox(const EncodedPicture& picture) { return HVCCBox(MakeHVCCRecord(picture)); }

    Bytes ISPEBox(std::uint32_t width, std::uint32_t height)
    {
        ByteWriter out;
        out.U32(width);
        out.U32(height);
        return MakeFullBox("ispe", 0, 0, out.bytes);
    }

    // Keeps the low two bits, which count quarter turns anticlockwise: 1 means 90 degrees, and 5
    // is stored as 1.
    Bytes IROTBox(std::uint8_t angle) { return MakeBox("irot", Bytes{static_cast<std::uint8_t>(angle & 3u)}); }

    Bytes ColrNCLXBox(std::uint16_t primaries, std::uint16_t transfer, std::uint16_t matrix, bool fullRange)
    {
        ByteWriter out;
        out.FourCC("nclx");
        out.U16(primaries);
        out.U16(transfer);
        out.U16(matrix);
        // The range flag is the top bit of its byte and the other seven bits are reserved.
        out.U8(fullRange ? 0x80 : 0);
        return MakeBox("colr", out.bytes);
    }

    // The profile has no length field of its own: it runs from after the colour type to the end of
    // the box.
    Bytes ColrICCBox(const Bytes& iccProfile, const std::string& colourType)
    {
        ByteWriter out;
        out.FourCC(colourType);
        out.Append(iccProfile);
        return MakeBox("colr", out.bytes);
    }

    Bytes PIXIBox(const std::vector<std::uint8_t>& bitsPerChannel)
    {
        ByteWriter out;
        // The channel count is one byte, so more than 255 channels throw.
        out.U8(bitsPerChannel.size());
        out.Append(bitsPerChannel);
        return MakeFullBox("pixi", 0, 0, out.bytes);
    }

    Bytes CLAPBox(std::uint32_t widthN, std::uint32_t widthD, std::uint32_t heightN, std::uint32_t heightD,
                  std::int32_t horizontalOffsetN, std::uint32_t horizontalOffsetD, std::int32_t verticalOffsetN,
                  std::uint32_t verticalOffsetD)
    {
        ByteWriter out;
        out.U32(widthN);
        out.U32(widthD);
        out.U32(heightN);
        out.U32(heightD);
        // The offsets are signed in the format. Casting to 32 bits first turns -1 into 0xFFFFFFFF;
        // a direct conversion to 64 bits would extend the sign and make U32 throw.
        out.U32(static_cast<std::uint32_t>(horizontalOffsetN));
        out.U32(horizontalOffsetD);
        out.U32(static_cast<std::uint32_t>(verticalOffsetN));
        out.U32(verticalOffsetD);
        return MakeBox("clap", out.bytes);
    }

    // Only the lowest bit is kept, as the mirror axis is a single bit.
    Bytes IMIRBox(std::uint8_t axis) { return MakeBox("imir", Bytes{static_cast<std::uint8_t>(axis & 1u)}); }

    const char* const AlphaURNHEVC = "urn:mpeg:hevc:2015:auxid:1";
    const char* const AlphaURNMPEGB = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";

    // The type string ends at its zero byte and subtype fills the rest of the box, so an empty
    // subtype simply adds nothing.
    Bytes AUXCBox(const std::string& auxType, const Bytes& subtype)
    {
        ByteWriter out;
        out.CString(auxType);
        out.Append(subtype);
        return MakeFullBox("auxC", 0, 0, out.bytes);
    }

    Bytes AV1CBox()
    {
        // marker 1, version 1; seq_profile 0, seq_level_idx 8; tier 0, 8-bit, 4:2:0
        // subsampling, chroma position 0; no initial presentation delay.
        return MakeBox("av1C", Bytes{0x81, 0x08, 0x0C, 0x00});
    }

    // Encodes the data of an overlay item: version, flags, fill colour, canvas size, then one
    // offset pair per layer. The number of layers is not stored, so a reader takes it from the
    // item's dimg references, and offsets has to follow their order.
    Bytes OverlayRecord(const std::array<std::uint16_t, 4>& fillRGBA, std::uint32_t outputWidth, std::uint32_t outputHeight,
                        const std::vector<OverlayOffset>& offsets, bool wideFields)
    {
        const unsigned field = wideFields ? 4 : 2;
        ByteWriter out;
        out.U8(0);
        // Flag bit 0 announces 32-bit sizes and offsets. The fill colour stays at 16 bits per
        // channel either way.
        out.U8(wideFields ? 1 : 0);
        for (std::uint16_t channel : fillRGBA)
            out.U16(channel);
        out.N(outputWidth, field);
        out.N(outputHeight, field);
        // Checks the signed range itself, since a negative number seen as unsigned would look too
        // large to N. The mask then cuts the two's complement form to the field: -2 becomes 0xFFFE
        // in 16 bits and 0xFFFFFFFE in 32.
        const auto offset = [&](std::int32_t value) {
            if (!wideFields && (value < -32768 || value > 32767))
                throw std::logic_error("HEICWriter: overlay offset " + std::to_string(value) + " needs 32-bit fields");
            out.N(static_cast<std::uint32_t>(value) & (wideFields ? 0xFFFFFFFFu : 0xFFFFu), field);
        };
        for (const OverlayOffset& layer : offsets)
        {
            offset(layer.x);
            offset(layer.y);
        }
        return out.bytes;
    }

    // Makes a profile of exactly size bytes with a filled-in header, no tags, and filler that
    // depends only on seed. The same arguments thus give the same bytes, which lets a test compare
    // a profile read back from a file.
    Bytes MakeICCProfile(std::size_t size, std::uint32_t seed)
    {
        // 132 is the 128-byte header plus the 4-byte tag count, so the resize calls below can only
        // pad and never cut.
        if (size < 132)
            throw std::logic_error("HEICWriter: an ICC profile needs at least 132 bytes");
        ByteWriter out;
        out.U32(size);
        out.FourCC("appl");  // preferred CMM
        out.U32(0x04000000); // version 4.0
        out.FourCC("mntr");
        out.FourCC("RGB ");
        out.FourCC("XYZ ");
        for (int i = 0; i < 6; ++i)
            out.U16(i == 0 ? 2024 : 1);  // date and time
        out.FourCC("acsp");
        out.FourCC("APPL");
        // The fields so far end at byte 44. Zeros up to byte 64 stand for the flags, device and
        // attribute fields, and put the rendering intent at its fixed place.
        out.bytes.resize(64, 0);
        out.U32(0);  // rendering intent: perceptual
        out.U32(0x0000F6D6);  // PCS illuminant D50
        out.U32(0x00010000);
        out.U32(0x0000D32D);
        out.bytes.resize(128, 0);
        out.U32(0);  // tag count
        // Unsigned 32-bit arithmetic wraps by definition, so the sequence is the same on every
        // platform.
        std::uint32_t state = seed * 747796405u + 2891336453u;
        while (out.bytes.size() < size)
        {
            state = state * 1664525u + 1013904223u;
            // Takes the top byte of the state, because the low bits of a generator of this kind
            // repeat after very few steps.
            out.bytes.push_back(static_cast<std::uint8_t>(state >> 24));
        }
        return out.bytes;
    }

    // Encodes the data of a grid item. The size is that of the finished picture, which may be
    // smaller than the tiles together. A picture of 4032 by 3024 in 6 rows and 8 columns gives 00
    // 00 05 07 0F C0 0B D0.
    Bytes GridRecord(unsigned rows, unsigned columns, std::uint32_t outputWidth, std::uint32_t outputHeight)
    {
        if (rows == 0 || columns == 0 || rows > 256 || columns > 256)
            throw std::logic_error("HEICWriter: a grid has 1 to 256 rows and columns");
        // One flag covers both sizes, so a single side above 65535 makes both fields 32 bits wide.
        const bool large = outputWidth > 0xFFFF || outputHeight > 0xFFFF;
        ByteWriter out;
        out.U8(0);
        out.U8(large ? 1 : 0);
        // Counts are stored minus one, which is how 256 fits in a byte and why 0 has to be refused
        // above.
        out.U8(rows - 1);
        out.U8(columns - 1);
        out.N(outputWidth, large ? 4 : 2);
        out.N(outputHeight, large ? 4 : 2);
        return out.bytes;
    }

    // Gives the smallest complete TIFF structure, 14 bytes long. The offset 8 points right behind
    // the header to the directory, and the byte order of 42 and 8 follows the two letters at the
    // start.
    Bytes TIFFHeaderBlock(bool bigEndian)
    {
        // Header, then an IFD with no entries and no next IFD.
        if (bigEndian)
            return Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
        return Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    }

    Bytes ExifItemData(bool bigEndian, const Bytes& tail)
    {
        // The first four bytes are the distance from the end of that field to the TIFF header: 6
        // skips the "Exif" marker with its two zeros, so TIFF starts at byte 10. This number stays
        // big-endian even when the TIFF block is little-endian.
        Bytes data = {0, 0, 0, 6, 'E', 'x', 'i', 'f', 0, 0};
        const Bytes tiff = TIFFHeaderBlock(bigEndian);
        data.insert(data.end(), tiff.begin(), tiff.end());
        data.insert(data.end(), tail.begin(), tail.end());
        return data;
    }

    // Stores a copy of data and returns the item's ID. ID 0 asks for the highest ID so far plus
    // one, so the first item gets 1 and gaps are not filled. Any other ID is taken as given, and
    // the caller keeps it unique.
    std::uint32_t HEICWriter::AddItem(const std::string& type, const Bytes& data, Storage storage, std::uint32_t id)
    {
        if (id == 0)
        {
            for (const ItemSpec& item : items)
                id = std::max(id, item.id);
            ++id;
        }
        ItemSpec item;
        item.id = id;
        item.type = type;
        item.data = data;
        item.storage = storage;
        items.push_back(std::move(item));
        return id;
    }

    // Returns the first item with this ID for direct changes, such as marking it hidden. Use the
    // reference at once, because a later AddItem grows the same container.
    ItemSpec& HEICWriter::Item(std::uint32_t id)
    {
        for (ItemSpec& item : items)
            if (item.id == id)
                return item;
        throw std::logic_error("HEICWriter: no item " + std::to_string(id));
    }

    // The const_cast lets both overloads share one search. That search changes nothing, and the
    // result is handed out as const again.
    const ItemSpec& HEICWriter::Item(std::uint32_t id) const { return const_cast<HEICWriter*>(this)->Item(id); }

    // Returns the index that Associate expects. It counts from 1, as ipma does, where 0 means no
    // property; callers can therefore use 0 for "not added".
    std::uint16_t HEICWriter::AddProperty(const Bytes& box)
    {
        properties.push_back(box);
        return static_cast<std::uint16_t>(properties.size());
    }

    // Keeps one entry per item by extending an existing one. Properties stay in the order of the
    // calls, which matters because readers apply transformations such as rotation and cropping in
    // the listed order.
    void HEICWriter::Associate(std::uint32_t itemID, std::uint16_t propertyIndex, bool essential)
    {
        for (AssociationSpec& entry : associations)
            if (entry.itemID == itemID)
            {
                entry.properties.emplace_back(propertyIndex, essential);
                return;
            }
        associations.push_back(AssociationSpec{itemID, {{propertyIndex, essential}}});
    }

    void HEICWriter::AddReference(const std::string& type, std::uint32_t fromItemID,
                                  const std::vector<std::uint32_t>& toItemIDs)
    {
        references.push_back(ReferenceSpec{type, fromItemID, toItemIDs});
    }

    // Adds a coded picture with its own hvcC and ispe. The same lengthSize goes into the record,
    // as 4 becomes 3 here, and into the item data, so the two always agree.
    std::uint32_t HEICWriter::AddHEVCItem(const EncodedPicture& picture, std::uint32_t id, unsigned lengthSize)
    {
        HVCCRecord record = MakeHVCCRecord(picture);
        record.lengthSizeMinusOne = static_cast<std::uint8_t>(lengthSize - 1);
        const std::uint16_t hvcC = AddProperty(HVCCBox(record));
        const std::uint16_t ispe = AddProperty(ISPEBox(picture.width, picture.height));
        const std::uint32_t item = AddItem("hvc1", picture.ItemData(lengthSize), Storage::MediaData, id);
        // hvcC is marked essential because the item cannot be decoded without it, while ispe only
        // describes the size.
        Associate(item, hvcC, true);
        Associate(item, ispe, false);
        return item;
    }

    // Adds a coded picture that uses properties already in the writer. A shared hvcC has to carry
    // this picture's parameter sets and the prefix size that ItemData uses by default.
    std::uint32_t HEICWriter::AddHEVCItem(const EncodedPicture& picture, const std::vector<std::uint16_t>& sharedProperties,
                                          std::uint32_t id)
    {
        const std::uint32_t item = AddItem("hvc1", picture.ItemData(), Storage::MediaData, id);
        for (std::uint16_t property : sharedProperties)
        {
            // Converts the 1-based index to a position in the list. Index 0 wraps to a huge
            // number, so at() throws for it as it does for an index past the end.
            const Bytes& box = properties.at(property - 1u);
            // The box type sits in bytes 4 to 7, after the size, and is used to mark hvcC
            // essential just as the other overload does.
            const bool essential = box.size() >= 8 && std::string(box.begin() + 4, box.begin() + 8) == "hvcC";
            Associate(item, property, essential);
        }
        return item;
    }

    Bytes HEICWriter::Build() const
    {
        BuiltLayout layout;
        return Build(layout);
    }

    // The whole file is built before WriteFile is called, so a writer that cannot be encoded
    // throws without touching the path.
    void HEICWriter::Write(const std::string& path) const { WriteFile(path, Build()); }

    void HEICWriter::Write(const std::string& path, BuiltLayout& layout) const { WriteFile(path, Build(layout)); }

    // Encodes the file and reports in layout where the data went. The writer itself stays
    // unchanged, so it can be adjusted and built again.
    Bytes HEICWriter::Build(BuiltLayout& layout) const
    {
        // Clears results of an earlier build, since the pieces below are appended to whatever the
        // map holds.
        layout = BuiltLayout();
        auto written = [this](const std::string& type) { return omittedBoxes.count(type) == 0; };
        // A replacement stands for the complete box, header included, and goes in byte for byte.
        auto boxOrReplacement = [this](const std::string& type, const Bytes& made) -> Bytes {
            const auto replaced = replacedBoxes.find(type);
            return replaced != replacedBoxes.end() ? replaced->second : made;
        };

        // 1. Lay the items' data out in the mdat and idat bodies.
        Bytes mdatBody, idatBody;
        // Runs parallel to items: pieces[i] belongs to items[i] and stays empty for an item that
        // is not located.
        std::vector<std::vector<Piece>> pieces(items.size());
        bool anyIDAT = alwaysWriteIDAT;
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            const ItemSpec& item = items[i];
            if (item.storage == Storage::NotLocated)
                continue;
            // Without explicit extent sizes the whole item is one extent. Empty data still gets
            // one extent of length 0, so a located item has at least one piece.
            std::vector<std::uint64_t> sizes = item.extentSizes;
            if (sizes.empty())
                sizes.push_back(item.data.size());
            std::uint64_t total = 0;
            for (std::uint64_t size : sizes)
            {
                // The position is a placeholder until the data is copied, which can only happen
                // once the sizes are known to add up.
                pieces[i].push_back(Piece{total, size, 0});
                total += size;
            }
            if (total != item.data.size())
                throw std::logic_error("HEICWriter: extent sizes of item " + std::to_string(item.id) +
                                       " do not add up to its data size");
            Bytes& body = item.storage == Storage::ItemDataBox ? idatBody : mdatBody;
            anyIDAT = anyIDAT || item.storage == Storage::ItemDataBox;
            // Stores the extents last to first, so that a reader must follow iloc and cannot just
            // read on. Five bytes split into 3 and 2 are stored as d3 d4 EE d0 d1 d2, giving the
            // first piece position 3 and the second position 0.
            for (std::size_t k = pieces[i].size(); k-- > 0;)
            {
                if (pieces[i].size() > 1 && k + 1 < pieces[i].size())
                    body.push_back(0xEE);  // filler: pieces are never adjacent in data order
                Piece& piece = pieces[i][k];
                piece.position = body.size();
                body.insert(body.end(), item.data.begin() + static_cast<std::ptrdiff_t>(piece.start),
                            item.data.begin() + static_cast<std::ptrdiff_t>(piece.start + piece.length));
            }
        }

        // 2. Everything but iloc is independent of where mdat lands.
        const auto ftypBox = [&] {
            ByteWriter out;
            out.FourCC(majorBrand);
            out.U32(minorVersion);
            for (const std::string& brand : compatibleBrands)
                out.FourCC(brand);
            return MakeBox("ftyp", out.bytes);
        }();

        // Picks the width of item IDs from a version test: 2 bytes in the older box versions, 4 in
        // the newer ones. An ID above 65535 therefore throws unless the version is raised.
        auto idFieldSize = [](std::uint8_t wide) { return wide ? 4u : 2u; };

        // Finished boxes by type. They are built here without regard to order, and metaOrder
        // decides later which ones are written and where.
        std::map<std::string, Bytes> metaChildren;
        {
            ByteWriter out;
            out.U32(0);
            out.FourCC("pict");
            out.U32(0);
            out.U32(0);
            out.U32(0);
            out.CString("");
            metaChildren["hdlr"] = MakeFullBox("hdlr", 0, 0, out.bytes);
        }
        {
            ByteWriter out;
            out.U32(1);
            // Flag 1 on the only data reference says that the data is in this same file, so no URL
            // follows.
            out.Append(MakeFullBox("url ", 0, 1, {}));
            metaChildren["dinf"] = MakeBox("dinf", MakeFullBox("dref", 0, 0, out.bytes));
        }
        {
            ByteWriter out;
            out.N(primaryItemID, idFieldSize(versions.pitm >= 1));
            metaChildren["pitm"] = MakeFullBox("pitm", versions.pitm, 0, out.bytes);
        }
        {
            if (versions.infe != 2 && versions.infe != 3)
                throw std::logic_error("HEICWriter: infe versions 2 and 3 only");
            ByteWriter out;
            std::size_t count = 0;
            // Entries are collected apart because their count comes first in the box and is known
            // only after unlisted items are skipped. An unlisted item can still have an iloc entry
            // and data.
            ByteWriter entries;
            for (const ItemSpec& item : items)
            {
                if (!item.listedInIINF)
                    continue;
                ++count;
                ByteWriter infe;
                infe.N(item.id, versions.infe == 3 ? 4 : 2);
                infe.U16(item.protectionIndex);
                infe.FourCC(item.type);
                infe.CString(item.name);
                // Only these two item types carry a second string after the name; for the others
                // it would be extra bytes at the end of the entry.
                if (item.type == "mime" || item.type == "uri ")
                    infe.CString(item.contentType);
                // Flag bit 0 marks an item as hidden, meaning it is not meant to be shown on its
                // own.
                entries.Append(MakeFullBox("infe", versions.infe, item.hidden ? 1 : 0, infe.bytes));
            }
            out.N(count, versions.iinf >= 1 ? 4 : 2);
            out.Append(entries.bytes);
            metaChildren["iinf"] = MakeFullBox("iinf", versions.iinf, 0, out.bytes);
        }
        {
            ByteWriter out;
            for (const ReferenceSpec& reference : references)
            {
                ByteWriter body;
                body.N(reference.fromItemID, idFieldSize(versions.iref >= 1));
                body.U16(reference.toItemIDs.size());
                for (std::uint32_t to : reference.toItemIDs)
                    body.N(to, idFieldSize(versions.iref >= 1));
                // Each reference is a box whose type is the kind of reference, holding the source
                // ID, a 16-bit count and the targets in the order given.
                out.Append(MakeBox(reference.type, body.bytes));
            }
            metaChildren["iref"] = MakeFullBox("iref", versions.iref, 0, out.bytes);
        }
        {
            // ipco and ipma sit one level deeper than the loop over metaOrder looks, so replacing
            // and omitting them is handled here.
            Bytes ipco = boxOrReplacement("ipco", MakeBox("ipco", Concat(properties)));
            ByteWriter out;
            out.U32(associations.size());
            for (const AssociationSpec& entry : associations)
            {
                out.N(entry.itemID, idFieldSize(versions.ipma >= 1));
                out.U8(entry.properties.size());
                for (const auto& property : entry.properties)
                {
                    if (versions.ipmaLargeIndices)
                    {
                        if (property.first > 0x7FFF)
                            throw std::logic_error("HEICWriter: property index does not fit in 15 bits");
                        // The top bit means essential and the rest is the index. Index 3,
                        // essential, becomes 0x8003 here and 0x83 in the short form below.
                        out.U16((property.second ? 0x8000u : 0u) | property.first);
                    }
                    else
                    {
                        if (property.first > 0x7F)
                            throw std::logic_error("HEICWriter: property index does not fit in 7 bits (set ipmaLargeIndices)");
                        out.U8((property.second ? 0x80u : 0u) | property.first);
                    }
                }
            }
            Bytes ipma = boxOrReplacement("ipma", MakeFullBox("ipma", versions.ipma, versions.ipmaLargeIndices ? 1 : 0, out.bytes));
            Bytes iprpBody;
            if (written("ipco"))
                iprpBody.insert(iprpBody.end(), ipco.begin(), ipco.end());
            if (written("ipma"))
                iprpBody.insert(iprpBody.end(), ipma.begin(), ipma.end());
            metaChildren["iprp"] = MakeBox("iprp", iprpBody);
        }
        metaChildren["idat"] = MakeBox("idat", idatBody);

        // Absolute position of a piece, given where the mdat body starts.
        auto absolute = [&](std::size_t itemIndex, const Piece& piece, std::uint64_t mdatStart) {
            return items[itemIndex].storage == Storage::ItemDataBox ? piece.position : mdatStart + piece.position;
        };

        // Computes the iloc entries for an assumed start of the mdat body: first those of the
        // items, then the hand-made extraLocations. Build calls it again whenever that start
        // changes.
        auto resolveLocations = [&](std::uint64_t mdatStart) {
            std::vector<ResolvedLocation> locations;
            for (std::size_t i = 0; i < items.size(); ++i)
            {
                const ItemSpec& item = items[i];
                if (item.storage == Storage::NotLocated)
                    continue;
                ResolvedLocation location;
                location.itemID = item.id;
                // An explicit method wins over the one that follows from the storage, which is 1
                // for idat and 0 for file offsets. It changes the stored number only; the offsets
                // still follow the storage.
                location.method = item.constructionMethod ? *item.constructionMethod
                                                          : (item.storage == Storage::ItemDataBox ? 1 : 0);
                location.dataReferenceIndex = item.dataReferenceIndex;
                if (item.useBaseOffset)
                {
                    // Starts at the largest value so that the minimum over the pieces wins. With
                    // mdat data at 432 and pieces at positions 3 and 0, the base is 432 and the
                    // extents get offsets 3 and 0.
                    location.baseOffset = ~0ull;
                    for (const Piece& piece : pieces[i])
                        location.baseOffset = std::min(location.baseOffset, absolute(i, piece, mdatStart));
                }
                for (const Piece& piece : pieces[i])
                    location.extents.push_back(
                        ResolvedExtent{0, absolute(i, piece, mdatStart) - location.baseOffset, piece.length});
                locations.push_back(std::move(location));
            }
            for (const LocationSpec& spec : extraLocations)
            {
                ResolvedLocation location{spec.itemID, spec.constructionMethod, spec.dataReferenceIndex, spec.baseOffset, {}};
                for (const ExtentSpec& extent : spec.extents)
                {
                    ResolvedExtent resolved{extent.index, extent.offset, extent.length};
                    // Source item 0 means the extent's numbers are used exactly as given.
                    // Otherwise the offset is worked out from where that item's data is stored.
                    if (extent.sourceItem != 0)
                    {
                        bool found = false;
                        for (std::size_t i = 0; i < items.size() && !found; ++i)
                        {
                            if (items[i].id != extent.sourceItem)
                                continue;
                            // The wanted range has to lie inside one piece, as pieces are not
                            // adjacent in the file. For a piece with start 3 and length 2 at
                            // position 0, one byte from start 4 lies at mdatStart + 1. An item
                            // that is not located has no pieces and ends in the exception below.
                            for (const Piece& piece : pieces[i])
                                if (extent.sourceStart >= piece.start &&
                                    extent.sourceStart + extent.length <= piece.start + piece.length)
                                {
                                    const std::uint64_t at = absolute(i, piece, mdatStart) + (extent.sourceStart - piece.start);
                                    if (at < spec.baseOffset)
                                        throw std::logic_error("HEICWriter: extent lies before its base offset");
                                    resolved.offset = at - spec.baseOffset;
                                    found = true;
                                    break;
                                }
                        }
                        if (!found)
                            throw std::logic_error("HEICWriter: extent source not within one stored piece of item " +
                                                   std::to_string(extent.sourceItem));
                    }
                    location.extents.push_back(resolved);
                }
                locations.push_back(std::move(location));
            }
            return locations;
        };

        // Encodes the iloc box. A negative field size means "choose from the values", and a fixed
        // size is used as it is, throwing when a value does not fit.
        auto ilocBox = [&](const std::vector<ResolvedLocation>& locations) {
            // Automatic sizes are checked as 4, which passes, since the real width is only known
            // after the values have been scanned.
            CheckFieldSize(versions.ilocOffsetSize < 0 ? 4 : versions.ilocOffsetSize, "offset");
            CheckFieldSize(versions.ilocLengthSize < 0 ? 4 : versions.ilocLengthSize, "length");
            CheckFieldSize(versions.ilocBaseOffsetSize < 0 ? 4 : versions.ilocBaseOffsetSize, "base offset");
            CheckFieldSize(versions.ilocIndexSize, "index");
            if (versions.iloc > 2)
                throw std::logic_error("HEICWriter: iloc versions 0 to 2 only");
            std::uint64_t largestOffset = 0, largestLength = 0, largestBase = 0;
            for (const ResolvedLocation& location : locations)
            {
                largestBase = std::max(largestBase, location.baseOffset);
                for (const ResolvedExtent& extent : location.extents)
                {
                    largestOffset = std::max(largestOffset, extent.offset);
                    largestLength = std::max(largestLength, extent.length);
                }
            }
            // One width serves all entries, so a single offset beyond 32 bits widens the offset
            // field of every extent.
            const unsigned offsetSize = versions.ilocOffsetSize < 0 ? FitSize(largestOffset) : unsigned(versions.ilocOffsetSize);
            const unsigned lengthSize = versions.ilocLengthSize < 0 ? FitSize(largestLength) : unsigned(versions.ilocLengthSize);
            // An automatic base offset field disappears entirely when no location uses a base.
            const unsigned baseSize = versions.ilocBaseOffsetSize >= 0 ? unsigned(versions.ilocBaseOffsetSize)
                                      : largestBase == 0                ? 0u
                                                                        : FitSize(largestBase);
            // Version 0 has no extent index, and the four bits for its size are reserved there, so
            // they stay 0.
            const unsigned indexSize = versions.iloc >= 1 ? unsigned(versions.ilocIndexSize) : 0u;
            ByteWriter out;
            // Two sizes share each byte: 4-byte offsets and lengths give 0x44.
            out.U8(offsetSize << 4 | lengthSize);
            out.U8(baseSize << 4 | indexSize);
            out.N(locations.size(), versions.iloc >= 2 ? 4 : 2);
            for (const ResolvedLocation& location : locations)
            {
                out.N(location.itemID, versions.iloc >= 2 ? 4 : 2);
                // The construction method exists from version 1 on. Version 0 implies file
                // offsets, so another method has to be refused rather than lost.
                if (versions.iloc >= 1)
                    out.U16(location.method & 0xFu);
                else if (location.method != 0)
                    throw std::logic_error("HEICWriter: iloc version 0 has no construction method");
                out.U16(location.dataReferenceIndex);
                if (baseSize == 0 && location.baseOffset != 0)
                    throw std::logic_error("HEICWriter: base offset needs a base offset size");
                out.N(location.baseOffset, baseSize);
                out.U16(location.extents.size());
                for (const ResolvedExtent& extent : location.extents)
                {
                    if (indexSize > 0)
                        out.N(extent.index, indexSize);
                    if (offsetSize == 0 && extent.offset != 0)
                        throw std::logic_error("HEICWriter: extent offset needs an offset size");
                    out.N(extent.offset, offsetSize);
                    if (lengthSize == 0 && extent.length != 0)
                        throw std::logic_error("HEICWriter: extent length needs a length size");
                    out.N(extent.length, lengthSize);
                }
            }
            return MakeFullBox("iloc", versions.iloc, 0, out.bytes);
        };

        // Even an empty idat is written when alwaysWriteIDAT is set. Otherwise it appears only if
        // some item stores data there.
        const bool writeIDAT = anyIDAT && written("idat");
        // Builds meta for an assumed mdat start. Only iloc is encoded anew in each round. It also
        // reports where the idat body begins, counted from the start of the meta box.
        auto metaBox = [&](std::uint64_t mdatStart, std::uint64_t& idatBodyInMeta) {
            metaChildren["iloc"] = ilocBox(resolveLocations(mdatStart));
            Bytes body = {0, 0, 0, 0};  // version and flags
            idatBodyInMeta = 0;
            for (const std::string& type : metaOrder)
            {
                // A type in metaOrder that has no generated box is skipped silently, so boxes of
                // other kinds have to come through extraMetaBoxes.
                if (!written(type) || metaChildren.count(type) == 0 || (type == "idat" && !writeIDAT))
                    continue;
                const Bytes box = boxOrReplacement(type, metaChildren[type]);
                // Adds the 8-byte meta header, what precedes idat in the body, and the 8-byte idat
                // header. With idat as the first child this is 8 + 4 + 8 = 20.
                if (type == "idat")
                    idatBodyInMeta = 8 + body.size() + 8;
                body.insert(body.end(), box.begin(), box.end());
            }
            for (const Bytes& extra : extraMetaBoxes)
                body.insert(body.end(), extra.begin(), extra.end());
            return boxOrReplacement("meta", MakeBox("meta", body));
        };

        const unsigned mdatHeader = mdatLargeSize ? 16 : 8;
        auto mdatBox = [&] {
            Bytes box = MakeBox("mdat", mdatBody, mdatLargeSize);
            // A size of 0 means that the box runs to the end of the file.
            if (mdatSizeZero)
                box[0] = box[1] = box[2] = box[3] = 0;
            return boxOrReplacement("mdat", box);
        };

        // 3. Place the top-level boxes; iterate until meta's size settles (field sizes may
        // grow with the offsets).
        std::uint64_t mdatStart = 0, idatBodyInMeta = 0;
        Bytes meta;
        // Example with one item that uses a base offset: round one assumes start 0, so the base is
        // 0 and takes no bytes. Round two has a real base, iloc grows by 4 bytes and mdat moves by
        // 4. Round three finds the same start again and stops, so meta holds offsets that match
        // its own size.
        for (int round = 0; round < 4; ++round)
        {
            meta = metaBox(mdatStart, idatBodyInMeta);
            // next starts as the assumed value, so a file without mdat counts as settled after the
            // first round.
            std::uint64_t position = 0, next = mdatStart;
            for (const std::string& type : topLevelOrder)
            {
                if (!written(type))
                    continue;
                if (type == "ftyp")
                    position += boxOrReplacement("ftyp", ftypBox).size();
                else if (type == "meta")
                    position += meta.size();
                else if (type == "mdat")
                {
                    // The start that iloc needs is that of the body, behind the header. A replaced
                    // mdat is taken to have an 8-byte header, whatever mdatLargeSize says.
                    next = position + (replacedBoxes.count("mdat") ? 8 : mdatHeader);
                    position += mdatHeader + mdatBody.size();
                }
            }
            if (next == mdatStart)
                break;
            mdatStart = next;
        }

        Bytes file;
        for (const std::string& type : topLevelOrder)
        {
            if (!written(type))
                continue;
            if (type == "ftyp")
            {
                const Bytes box = boxOrReplacement("ftyp", ftypBox);
                file.insert(file.end(), box.begin(), box.end());
            }
            else if (type == "meta")
            {
                // The meta box starts at the current end of the file, which turns the position
                // inside meta into a file offset.
                if (writeIDAT)
                    layout.itemDataStart = file.size() + idatBodyInMeta;
                file.insert(file.end(), meta.begin(), meta.end());
            }
            else if (type == "mdat")
            {
                const Bytes box = mdatBox();
                file.insert(file.end(), box.begin(), box.end());
            }
            else
                throw std::logic_error("HEICWriter: unknown top-level box " + type);
        }
        // Extra boxes go last, so they cannot shift the offsets already written.
        for (const Bytes& extra : extraTopLevelBoxes)
            file.insert(file.end(), extra.begin(), extra.end());

        layout.mediaDataStart = mdatStart;
        // Pieces are listed in data order although they are stored in reverse. For idat items the
        // positions count from itemDataStart, for mdat items from the start of the file.
        for (std::size_t i = 0; i < items.size(); ++i)
            for (const Piece& piece : pieces[i])
                layout.pieces[items[i].id].emplace_back(absolute(i, piece, mdatStart), piece.length);
        return file;
    }

    // Cuts a rectangle out of a 4:2:0 picture, copying each plane row by row into tightly packed
    // planes.
    YUV420Picture CropPicture(const YUV420Picture& picture, unsigned x, unsigned y, unsigned width, unsigned height)
    {
        // One chroma sample covers 2 by 2 luma samples, so an odd edge would split a sample
        // between two tiles.
        if (x % 2 || y % 2 || width % 2 || height % 2 || x + width > picture.width || y + height > picture.height)
            throw std::logic_error("CropPicture: the region must be even and inside the picture");
        YUV420Picture tile;
        tile.width = width;
        tile.height = height;
        tile.y.resize(std::size_t(width) * height);
        tile.cb.resize(std::size_t(width / 2) * (height / 2));
        tile.cr.resize(tile.cb.size());
        for (unsigned row = 0; row < height; ++row)
            std::copy_n(picture.y.begin() + std::ptrdiff_t(std::size_t(y + row) * picture.width + x), width,
                        tile.y.begin() + std::ptrdiff_t(std::size_t(row) * width));
        // Chroma rows of the source are rounded up for an odd width: 5 luma samples have 3 chroma
        // samples.
        const unsigned chromaStride = (picture.width + 1) / 2;
        for (unsigned row = 0; row < height / 2; ++row)
        {
            // Chroma positions are half the luma ones. For x 64 and y 32 in a picture 128 wide,
            // the first sample is 16 * 64 + 32 = 1056.
            const std::size_t from = std::size_t(y / 2 + row) * chromaStride + x / 2;
            std::copy_n(picture.cb.begin() + std::ptrdiff_t(from), width / 2, tile.cb.begin() + std::ptrdiff_t(std::size_t(row) * (width / 2)));
            std::copy_n(picture.cr.begin() + std::ptrdiff_t(from), width / 2, tile.cr.begin() + std::ptrdiff_t(std::size_t(row) * (width / 2)));
        }
        return tile;
    }

    // Builds a grid picture the way a phone stores it: hidden tiles, a grid as the primary item,
    // and optionally a thumbnail and Exif. The result keeps the encoded pictures, IDs and profile
    // along with the writer, so a test can compare against them or change the writer before
    // building.
    PhoneLayout MakePhoneLayout(const PhoneLayoutOptions& options)
    {
        if (options.width == 0 || options.height == 0 || options.tileWidth == 0 || options.tileHeight == 0)
            throw std::logic_error("MakePhoneLayout: sizes must not be 0");
        PhoneLayout phone;
        // Rounds up so the tiles cover the whole picture. Width 1000 with tiles of 512 gives 2
        // columns; the grid's output size then cuts the 1024 samples back to 1000.
        phone.columns = (options.width + options.tileWidth - 1) / options.tileWidth;
        phone.rows = (options.height + options.tileHeight - 1) / options.tileHeight;
        const unsigned tileCount = phone.columns * phone.rows;

        // Encoding a single tile saves time for large grids and works with the other pixel formats
        // too. In this case canvasPattern is not filled.
        if (options.reuseOneTile)
            phone.tiles.push_back(
                EncodeHEVC(MakeTestPattern(options.tileWidth, options.tileHeight, options.format, options.seed), options.encode));
        else
        {
            if (options.format != PixelFormat::YUV420P)
                throw std::logic_error("MakePhoneLayout: distinct tiles are cut from an 8-bit 4:2:0 pattern only");
            phone.canvasPattern = MakeTestPattern(phone.columns * options.tileWidth, phone.rows * options.tileHeight, options.seed);
            // Row by row, left to right, is the order in which a grid takes its tiles, and the
            // dimg reference below keeps it.
            for (unsigned row = 0; row < phone.rows; ++row)
                for (unsigned column = 0; column < phone.columns; ++column)
                    phone.tiles.push_back(EncodeHEVC(CropPicture(phone.canvasPattern, column * options.tileWidth,
                                                                 row * options.tileHeight, options.tileWidth, options.tileHeight),
                                                     options.encode));
            // All tiles share one hvcC made from the first tile, so any difference in the
            // parameter sets would leave the others undecodable.
            for (const EncodedPicture& tile : phone.tiles)
                if (tile.vps != phone.tiles[0].vps || tile.sps != phone.tiles[0].sps || tile.pps != phone.tiles[0].pps)
                    throw std::logic_error("MakePhoneLayout: tiles came out with different parameter sets");
        }

        HEICWriter& writer = phone.writer;
        writer.majorBrand = "heic";
        writer.compatibleBrands = {"mif1", "heic"};
        phone.iccProfile = MakeICCProfile(options.iccProfileSize, options.seed);

        // Shared tile properties first, as phones store them.
        const std::uint16_t tileHVCC = writer.AddProperty(HVCCBox(phone.tiles[0]));
        const std::uint16_t tileISPE = writer.AddProperty(ISPEBox(options.tileWidth, options.tileHeight));
        const std::uint16_t colr = writer.AddProperty(ColrICCBox(phone.iccProfile));
        // The grid's extent is the visible size, not the larger area covered by the tiles.
        const std::uint16_t gridISPE = writer.AddProperty(ISPEBox(options.width, options.height));
        const std::uint8_t depth = static_cast<std::uint8_t>(BitDepth(options.format));
        // A monochrome format has one channel, the others three, all with the same depth.
        const std::uint16_t pixi = writer.AddProperty(ChromaFormatIDC(options.format) == 0 ? PIXIBox({depth})
                                                                                           : PIXIBox({depth, depth, depth}));
        std::uint16_t irot = 0;
        if (options.rotation)
            irot = writer.AddProperty(IROTBox(*options.rotation));

        phone.gridID = writer.AddItem("grid", GridRecord(phone.rows, phone.columns, options.width, options.height),
                                      Storage::ItemDataBox, 1);
        writer.Associate(phone.gridID, gridISPE);
        if (options.gridColr)
            writer.Associate(phone.gridID, colr);
        writer.Associate(phone.gridID, pixi);
        // The rotation comes after the descriptive properties, and the sizes in ispe are those
        // before it. Index 0 means that no rotation was added.
        if (irot)
            writer.Associate(phone.gridID, irot, true);

        const Bytes sharedTileData = options.reuseOneTile ? phone.tiles[0].ItemData() : Bytes();
        for (unsigned i = 0; i < tileCount; ++i)
        {
            // The grid has ID 1 and the tiles follow from 2. With 4 tiles they are 2 to 5, the
            // thumbnail is 6 and Exif is 7; without a thumbnail, 6 stays unused. A reused tile is
            // still stored once per item.
            const std::uint32_t id = writer.AddItem(
                "hvc1", options.reuseOneTile ? sharedTileData : phone.tiles[i].ItemData(), Storage::MediaData, 2 + i);
            writer.Item(id).hidden = true;
            writer.Associate(id, tileHVCC, true);
            writer.Associate(id, tileISPE);
            writer.Associate(id, colr);
            phone.tileIDs.push_back(id);
        }
        writer.AddReference("dimg", phone.gridID, phone.tileIDs);

        if (options.thumbnail)
        {
            // The next seed gives the thumbnail a pattern of its own, so a test can tell it from
            // the main picture.
            phone.thumbnailPicture = EncodeHEVC(
                MakeTestPattern(options.thumbnailWidth, options.thumbnailHeight, options.format, options.seed + 1), options.encode);
            phone.thumbnailID = writer.AddItem("hvc1", phone.thumbnailPicture.ItemData(), Storage::MediaData, tileCount + 2);
            // The thumbnail was encoded separately at its own size, so it gets its own hvcC and
            // ispe instead of the tile ones.
            writer.Associate(phone.thumbnailID, writer.AddProperty(HVCCBox(phone.thumbnailPicture)), true);
            writer.Associate(phone.thumbnailID, writer.AddProperty(ISPEBox(options.thumbnailWidth, options.thumbnailHeight)));
            writer.Associate(phone.thumbnailID, colr);
            if (irot)
                writer.Associate(phone.thumbnailID, irot, true);
            // The reference runs from the thumbnail to the picture it stands for, as cdsc does
            // from Exif below. dimg goes the other way, from the grid to its sources.
            writer.AddReference("thmb", phone.thumbnailID, {phone.gridID});
        }
        if (options.exif)
        {
            phone.exifData = ExifItemData(true);
            phone.exifID = writer.AddItem("Exif", phone.exifData, Storage::MediaData, tileCount + 3);
            writer.Item(phone.exifID).hidden = true;
            writer.AddReference("cdsc", phone.exifID, {phone.gridID});
        }
        writer.primaryItemID = phone.gridID;
        // Property indices stay below 128 for ipma without flag 1; phone files share them.
        return phone;
    }
}
