// Test-side HEIC writer: builds, in memory or on disk, any HEIF file a test needs, from
// well-formed phone-like photos to files with boxes left out, odd box versions, shared
// properties, data in mdat or idat spread over several extents, and hostile locations.
// Not part of the library.
//
// The writer is a plain description with public members: fill it in, then Build() or Write().
//
//     TessalumeTest::HEICWriter writer;                     // brands "heic" / "mif1","heic"
//     auto coded = TessalumeTest::EncodeTestPattern(64, 64);
//     unsigned id = writer.AddHEVCItem(coded);              // hvc1 item + hvcC + ispe
//     writer.primaryItemID = id;
//     writer.Write(directory.File("one.heic"));
//
// A phone-like photo (grid of tiles sharing one hvcC/ispe/colr, grid record in idat, irot,
// thumbnail, Exif), which tests may then alter before building:
//
//     TessalumeTest::PhoneLayoutOptions options;            // 4032x3024 in 48 tiles by default
//     options.width = 1024; options.height = 768;
//     TessalumeTest::PhoneLayout phone = TessalumeTest::MakePhoneLayout(options);
//     phone.writer.omittedBoxes.insert("iref");
//     auto bytes = phone.writer.Build();
//
// Layout of a built file: ftyp, meta, mdat (topLevelOrder changes it). meta holds, in
// metaOrder, hdlr, dinf, pitm, iinf, iref, iprp (ipco, ipma), idat, iloc. Every box named in
// omittedBoxes is left out; replacedBoxes swaps a box for the given bytes. Offsets in iloc are
// computed from the final layout, so items' data is always where iloc says, unless a test
// asks otherwise (extraLocations with literal extents, replaced boxes).
#ifndef TESSALUME_TEST_HEICWRITER_HPP
#define TESSALUME_TEST_HEICWRITER_HPP

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/HEVCEncoder.hpp"

namespace TessalumeTest
{
    // ---- Box building blocks -------------------------------------------------------------

    // A box: 32-bit size, type, body (a 64-bit "large size" header when largeSize is set).
    Bytes MakeBox(const std::string& type, const Bytes& body, bool largeSize = false);
    // A full box: version and 24-bit flags before the body.
    Bytes MakeFullBox(const std::string& type, std::uint8_t version, std::uint32_t flags, const Bytes& body);
    // Concatenation, for building bodies out of child boxes.
    Bytes Concat(const std::vector<Bytes>& parts);

    // ---- Property boxes ------------------------------------------------------------------

    struct HVCCArray
    {
        std::uint8_t nalUnitType = 0;
        bool completeness = true;
        std::vector<Bytes> units;
    };
    struct HVCCRecord
    {
        SequenceInfo sequence;             // profile, level, chroma format, bit depths
        std::uint8_t lengthSizeMinusOne = 3;
        std::vector<HVCCArray> arrays;
    };
    // VPS, SPS and PPS arrays (types 32, 33, 34), one unit each, as phones store them.
    HVCCRecord MakeHVCCRecord(const EncodedPicture& picture);
    Bytes HVCCBox(const HVCCRecord& record);
    Bytes HVCCBox(const EncodedPicture& picture);
    Bytes ISPEBox(std::uint32_t width, std::uint32_t height);
    Bytes IROTBox(std::uint8_t angle);  // quarter turns anticlockwise
    Bytes ColrNCLXBox(std::uint16_t primaries = 1, std::uint16_t transfer = 13, std::uint16_t matrix = 6,
                      bool fullRange = true);
    Bytes ColrICCBox(const Bytes& iccProfile, const std::string& colourType = "prof");  // "prof" or "rICC"
    Bytes PIXIBox(const std::vector<std::uint8_t>& bitsPerChannel = {8, 8, 8});
    // Clean aperture: width wN/wD, height hN/hD, centre offset xN/xD, yN/yD from the image's.
    Bytes CLAPBox(std::uint32_t widthN, std::uint32_t widthD, std::uint32_t heightN, std::uint32_t heightD,
                  std::int32_t horizontalOffsetN = 0, std::uint32_t horizontalOffsetD = 1, std::int32_t verticalOffsetN = 0,
                  std::uint32_t verticalOffsetD = 1);
    Bytes IMIRBox(std::uint8_t axis);  // 0: top and bottom exchanged, 1: left and right
    // Auxiliary type: the URN with its NUL, then the subtype bytes.
    Bytes AUXCBox(const std::string& auxType, const Bytes& subtype = {});
    // The two URNs that name an alpha plane.
    extern const char* const AlphaURNHEVC;   // "urn:mpeg:hevc:2015:auxid:1"
    extern const char* const AlphaURNMPEGB;  // "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha"
    // An AV1 configuration record (av1C) of plausible fields: marker and version, profile 0,
    // level 8, 8-bit 4:2:0. Not decodable: only for files that must be refused as AV1.
    Bytes AV1CBox();

    // A syntactically plausible ICC profile of `size` bytes (at least 132): header with the
    // size, "acsp" signature, no tags, deterministic filler bytes after `seed`.
    Bytes MakeICCProfile(std::size_t size = 536, std::uint32_t seed = 1);

    // ---- Item payloads -------------------------------------------------------------------

    // ImageGrid record: version 0; 16-bit output size unless a side exceeds 65535 (flag 1).
    Bytes GridRecord(unsigned rows, unsigned columns, std::uint32_t outputWidth, std::uint32_t outputHeight);
    // ImageOverlay record of an "iovl" item: version 0, fill colour (16 bits a channel, R G B
    // A), output size and one (x, y) offset per layer; 32-bit size and offsets with flag 1
    // when `wideFields`, else 16-bit (throws std::logic_error for a value that does not fit).
    struct OverlayOffset
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
    };
    Bytes OverlayRecord(const std::array<std::uint16_t, 4>& fillRGBA, std::uint32_t outputWidth, std::uint32_t outputHeight,
                        const std::vector<OverlayOffset>& offsets, bool wideFields = false);
    // Exif item payload as phones write it: 4-byte offset 6, "Exif\0\0", then a TIFF header
    // ("MM\0*" big-endian or "II*\0" little-endian) with one empty IFD, then `tail`.
    Bytes ExifItemData(bool bigEndian = true, const Bytes& tail = {});
    // The TIFF part of ExifItemData (what follows "Exif\0\0").
    Bytes TIFFHeaderBlock(bool bigEndian = true);

    // ---- The writer ----------------------------------------------------------------------

    enum class Storage
    {
        MediaData,    // data in mdat, iloc construction method 0
        ItemDataBox,  // data in idat, iloc construction method 1
        NotLocated,   // no iloc entry for this item (its data is not written)
    };

    struct ItemSpec
    {
        std::uint32_t id = 0;
        std::string type;            // "hvc1", "grid", "Exif", "mime", or anything of 4 characters
        std::string name;
        std::string contentType;     // written for "mime" items
        bool hidden = false;         // infe flag 1
        std::uint16_t protectionIndex = 0;
        bool listedInIINF = true;    // false: no infe entry for this item

        Bytes data;
        Storage storage = Storage::MediaData;
        // Split of `data` into extents (the sizes must add up to data.size(); zeros give
        // empty extents). Empty: one extent. The pieces are stored in reverse order with a
        // filler byte between them, so a reader that ignores the extents gets wrong bytes.
        std::vector<std::uint64_t> extentSizes;
        // Set base_offset to the lowest piece's position and store offsets relative to it.
        bool useBaseOffset = false;
        // Construction method written to iloc in place of the one that `storage` implies.
        std::optional<std::uint8_t> constructionMethod;
        std::uint16_t dataReferenceIndex = 0;
    };

    // An extent of an extra iloc entry: literal, or a piece of an item's stored data.
    struct ExtentSpec
    {
        std::uint64_t offset = 0;     // literal offset (relative to the base offset)
        std::uint64_t length = 0;
        std::uint64_t index = 0;      // extent_index, written when the index size is not 0
        std::uint32_t sourceItem = 0; // not 0: cover bytes [sourceStart, sourceStart + length)
        std::uint64_t sourceStart = 0; //   of that item's stored data; offset is computed
    };

    // An iloc entry written as given (after the items' own entries).
    struct LocationSpec
    {
        std::uint32_t itemID = 0;
        std::uint8_t constructionMethod = 0;
        std::uint16_t dataReferenceIndex = 0;
        std::uint64_t baseOffset = 0;
        std::vector<ExtentSpec> extents;
    };

    struct ReferenceSpec
    {
        std::string type;  // "dimg", "thmb", "cdsc", "auxl", anything of 4 characters
        std::uint32_t fromItemID = 0;
        std::vector<std::uint32_t> toItemIDs;
    };

    struct AssociationSpec
    {
        std::uint32_t itemID = 0;
        std::vector<std::pair<std::uint16_t, bool>> properties;  // 1-based ipco index, essential
    };

    // Box versions and field sizes. -1 field sizes mean "smallest that fits": 4 bytes (8 when
    // a value needs it); for the base offset 0 unless an entry has one.
    struct BoxVersions
    {
        std::uint8_t iinf = 0;        // 0: 16-bit entry count, 1: 32-bit
        std::uint8_t infe = 2;        // 2: 16-bit item IDs, 3: 32-bit
        std::uint8_t iloc = 1;        // 0 (no construction method), 1, 2 (32-bit item IDs)
        int ilocOffsetSize = -1;      // 0, 4 or 8
        int ilocLengthSize = -1;      // 0, 4 or 8
        int ilocBaseOffsetSize = -1;  // 0, 4 or 8
        int ilocIndexSize = 0;        // 0, 4 or 8 (iloc versions 1 and 2 only)
        std::uint8_t ipma = 0;        // 0: 16-bit item IDs, 1: 32-bit
        bool ipmaLargeIndices = false;  // ipma flag 1: 15-bit property indices
        std::uint8_t iref = 0;        // 0: 16-bit item IDs, 1: 32-bit
        std::uint8_t pitm = 0;        // 0: 16-bit item ID, 1: 32-bit
    };

    // Where the pieces of a built file ended up.
    struct BuiltLayout
    {
        std::uint64_t mediaDataStart = 0;  // first byte of the mdat body in the file
        std::uint64_t itemDataStart = 0;   // first byte of the idat body in the file
        // Per item ID: the pieces of its data, as (position, length); positions in the file
        // for MediaData, in the idat body for ItemDataBox.
        std::map<std::uint32_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>> pieces;
    };

    class HEICWriter
    {
    public:
        std::string majorBrand = "heic";
        std::uint32_t minorVersion = 0;
        std::vector<std::string> compatibleBrands = {"mif1", "heic"};

        std::vector<ItemSpec> items;                 // iinf order, and iloc order
        std::vector<LocationSpec> extraLocations;    // iloc entries after the items' own
        std::vector<ReferenceSpec> references;       // iref order
        std::vector<Bytes> properties;               // ipco order (whole boxes)
        std::vector<AssociationSpec> associations;   // ipma order
        std::uint32_t primaryItemID = 0;
        BoxVersions versions;

        // Boxes by type: "ftyp", "meta", "hdlr", "dinf", "pitm", "iinf", "iref", "iprp", "ipco",
        // "ipma", "idat", "iloc", "mdat".
        std::set<std::string> omittedBoxes;
        std::map<std::string, Bytes> replacedBoxes;  // whole box bytes written in its place
        std::vector<std::string> topLevelOrder = {"ftyp", "meta", "mdat"};
        std::vector<std::string> metaOrder = {"hdlr", "dinf", "pitm", "iinf", "iref", "iprp", "idat", "iloc"};
        std::vector<Bytes> extraMetaBoxes;      // written at the end of meta
        std::vector<Bytes> extraTopLevelBoxes;  // written at the end of the file
        bool alwaysWriteIDAT = false;           // idat even when no item is stored there
        bool mdatLargeSize = false;             // mdat with a 64-bit size header
        bool mdatSizeZero = false;              // mdat size field 0 ("to the end of the file"); mdat must come last

        // Adds an item; id 0 picks the next free ID. Returns the ID.
        std::uint32_t AddItem(const std::string& type, const Bytes& data = {}, Storage storage = Storage::MediaData,
                              std::uint32_t id = 0);
        // The first item with that ID (throws std::logic_error when there is none).
        ItemSpec& Item(std::uint32_t id);
        const ItemSpec& Item(std::uint32_t id) const;
        // Appends a property box to ipco; returns its 1-based index.
        std::uint16_t AddProperty(const Bytes& box);
        // Associates a property with an item (appended to the item's ipma entry, which is
        // created at the end of ipma on first use).
        void Associate(std::uint32_t itemID, std::uint16_t propertyIndex, bool essential = false);
        void AddReference(const std::string& type, std::uint32_t fromItemID, const std::vector<std::uint32_t>& toItemIDs);

        // An hvc1 item holding the coded picture, with a new hvcC (essential) and ispe
        // property of the picture's size. Returns the item ID. `lengthSize` is the NAL length
        // size (1, 2 or 4) that the hvcC declares and the item data uses.
        std::uint32_t AddHEVCItem(const EncodedPicture& picture, std::uint32_t id = 0, unsigned lengthSize = 4);
        // An hvc1 item with the coded picture's data that shares the given properties
        // (1-based ipco indices, associated in that order).
        std::uint32_t AddHEVCItem(const EncodedPicture& picture, const std::vector<std::uint16_t>& sharedProperties,
                                  std::uint32_t id = 0);

        Bytes Build() const;
        Bytes Build(BuiltLayout& layout) const;
        void Write(const std::string& path) const;
        void Write(const std::string& path, BuiltLayout& layout) const;
    };

    // ---- Phone-like photo ----------------------------------------------------------------

    struct PhoneLayoutOptions
    {
        unsigned width = 4032;         // the grid's output size
        unsigned height = 3024;
        unsigned tileWidth = 512;
        unsigned tileHeight = 512;
        // Encode one tile and store its bytes for every tile (fast, for big fixtures). When
        // false every tile is cut from one pattern of the whole grid and encoded on its own.
        bool reuseOneTile = true;
        std::uint32_t seed = 1;
        EncodeOptions encode;
        std::optional<std::uint8_t> rotation = std::uint8_t(0);  // irot on the grid; nullopt: none
        bool gridColr = false;         // the grid carries the colr itself (else only the tiles)
        bool thumbnail = true;
        unsigned thumbnailWidth = 320;
        unsigned thumbnailHeight = 240;
        bool exif = true;
        std::size_t iccProfileSize = 536;
        // Sample format of the tiles and thumbnail (other than YUV420P only with reuseOneTile).
        PixelFormat format = PixelFormat::YUV420P;
    };

    struct PhoneLayout
    {
        HEICWriter writer;
        std::uint32_t gridID = 0;              // the primary item
        std::vector<std::uint32_t> tileIDs;    // row order
        std::uint32_t thumbnailID = 0;         // 0 without thumbnail
        std::uint32_t exifID = 0;              // 0 without Exif
        unsigned columns = 0;
        unsigned rows = 0;
        Bytes iccProfile;
        Bytes exifData;                         // the Exif item's data
        // The coded tiles, in row order (one entry when reuseOneTile).
        std::vector<EncodedPicture> tiles;
        EncodedPicture thumbnailPicture;
        // When !reuseOneTile: the pattern the tiles were cut from (columns * tileWidth by
        // rows * tileHeight).
        YUV420Picture canvasPattern;
    };

    // Item IDs: grid 1, tiles 2..N+1, thumbnail N+2, Exif N+3. Brands "heic" with "mif1",
    // "heic"; iinf 0, infe 2, iloc 1 with 4-byte fields, ipma 0, iref 0 (as phones write).
    PhoneLayout MakePhoneLayout(const PhoneLayoutOptions& options = PhoneLayoutOptions());

    // Copies the tile at (column, row) of size tileWidth x tileHeight out of `picture`.
    YUV420Picture CropPicture(const YUV420Picture& picture, unsigned x, unsigned y, unsigned width, unsigned height);
}

#endif
