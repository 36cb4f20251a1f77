// Boxmoor: a reader of ISO base media file format boxes (ISO/IEC 14496-12) with the HEIF
// item boxes (ISO/IEC 23008-12) and the HEVC configuration box (ISO/IEC 14496-15).
//
// API CONTRACT (first draft, written before the implementation): the classes and members
// below are what Tessalume relies on. The implementation may split this header into one
// header per class, as long as <ISOBMFF/ISOBMFF.hpp> keeps including all of them and these
// declarations keep their meaning. Members may be added.
#ifndef ISOBMFF_ISOBMFF_HPP
#define ISOBMFF_ISOBMFF_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#  if defined(BOXMOOR_BUILDING)
#    define BOXMOOR_EXPORT __declspec(dllexport)
#  else
#    define BOXMOOR_EXPORT __declspec(dllimport)
#  endif
#else
#  define BOXMOOR_EXPORT __attribute__((visibility("default")))
#endif

namespace ISOBMFF
{
    // Path conversions, each the inverse of the other. Narrow text is UTF-8; bytes that are not
    // valid UTF-8 survive the round trip.
    BOXMOOR_EXPORT std::wstring StringToWideString(const std::string& s);
    BOXMOOR_EXPORT std::string WideStringToString(const std::wstring& s);

    // A cursor over bytes that never reads past its end. It keeps a pointer to the bytes,
    // not a copy: they must outlive the stream.
    class BOXMOOR_EXPORT BinaryStream
    {
    public:
        explicit BinaryStream(const std::vector<std::uint8_t>& bytes);
        BinaryStream(const std::uint8_t* data, std::size_t size);

        bool HasBytesAvailable() const;
        std::size_t GetBytesAvailable() const;
        std::size_t GetPosition() const;

        // These throw std::runtime_error when fewer bytes remain than asked for.
        std::uint8_t ReadUInt8();
        std::uint16_t ReadBigEndianUInt16();
        std::uint32_t ReadBigEndianUInt32();
        std::uint64_t ReadBigEndianUInt64();
        std::vector<std::uint8_t> Read(std::size_t count);
        void Skip(std::size_t count);
        // Copies min(count, available) bytes to `out`; returns the number copied.
        std::size_t Read(std::uint8_t* out, std::size_t count);
    };

    class BOXMOOR_EXPORT Box
    {
    public:
        virtual ~Box();
        std::string GetName() const;       // four-character type, e.g. "ftyp"
        std::uint64_t GetOffset() const;   // offset of the box header in the file
        std::uint64_t GetSize() const;     // size of the whole box, header included
        // The body after the header (after version and flags for a full box). Empty for
        // payloads that were skipped rather than loaded (see Parser::Options).
        virtual std::vector<std::uint8_t> GetPayload() const;
    };

    class BOXMOOR_EXPORT FullBox : public Box
    {
    public:
        std::uint8_t GetVersion() const;
        std::uint32_t GetFlags() const;
    };

    // Something that holds boxes.
    class BOXMOOR_EXPORT Container
    {
    public:
        virtual ~Container();
        virtual std::vector<std::shared_ptr<Box>> GetChildBoxes() const = 0;
        // The first direct child of that type, or null.
        std::shared_ptr<Box> GetBox(const std::string& type) const;
    };

    class BOXMOOR_EXPORT ContainerBox : public Box, public Container {};

    // The root: every top-level box of the file.
    class BOXMOOR_EXPORT File : public Container {};

    class BOXMOOR_EXPORT FTYP : public Box
    {
    public:
        std::string GetMajorBrand() const;
        std::uint32_t GetMinorVersion() const;
        std::vector<std::string> GetCompatibleBrands() const;
    };

    class BOXMOOR_EXPORT META : public FullBox, public Container {};

    class BOXMOOR_EXPORT INFE : public FullBox
    {
    public:
        std::uint32_t GetItemID() const;
        std::uint16_t GetItemProtectionIndex() const;
        std::string GetItemType() const;   // "hvc1", "grid", "Exif", "mime", ...
        std::string GetItemName() const;
        std::string GetContentType() const;
    };

    class BOXMOOR_EXPORT IINF : public FullBox
    {
    public:
        std::vector<std::shared_ptr<INFE>> GetEntries() const;
        std::shared_ptr<INFE> GetItemInfo(std::uint32_t itemID) const;  // first entry with that ID, or null
    };

    class BOXMOOR_EXPORT ILOC : public FullBox
    {
    public:
        class BOXMOOR_EXPORT Item
        {
        public:
            class BOXMOOR_EXPORT Extent
            {
            public:
                std::uint64_t GetIndex() const;
                std::uint64_t GetOffset() const;
                std::uint64_t GetLength() const;
            };
            std::uint32_t GetItemID() const;
            std::uint8_t GetConstructionMethod() const;
            std::uint16_t GetDataReferenceIndex() const;
            std::uint64_t GetBaseOffset() const;
            std::vector<std::shared_ptr<Extent>> GetExtents() const;
        };
        std::vector<std::shared_ptr<Item>> GetItems() const;
    };

    class BOXMOOR_EXPORT PITM : public FullBox
    {
    public:
        std::uint32_t GetItemID() const;
    };

    class BOXMOOR_EXPORT SingleItemTypeReferenceBox : public Box
    {
    public:
        // GetName() is the reference type ("dimg", "thmb", "cdsc", "auxl", ...).
        std::uint32_t GetFromItemID() const;
        std::vector<std::uint32_t> GetToItemIDs() const;
    };

    class BOXMOOR_EXPORT THMB : public SingleItemTypeReferenceBox {};

    // Children are SingleItemTypeReferenceBox objects, in file order.
    class BOXMOOR_EXPORT IREF : public FullBox, public Container {};

    class BOXMOOR_EXPORT IPMA : public FullBox
    {
    public:
        class BOXMOOR_EXPORT Entry
        {
        public:
            struct Association
            {
                bool essential;
                std::uint16_t propertyIndex;  // 1-based index into ipco; 0 means none
            };
            std::uint32_t GetItemID() const;
            std::vector<Association> GetAssociations() const;
        };
        std::vector<std::shared_ptr<Entry>> GetEntries() const;
        std::shared_ptr<Entry> GetEntry(std::uint32_t itemID) const;  // first entry, or null
    };

    class BOXMOOR_EXPORT IPCO : public ContainerBox
    {
    public:
        // The property boxes that the entry associates, in the entry's order; indices that
        // name no property are left out.
        std::vector<std::shared_ptr<Box>> GetProperties(const std::shared_ptr<IPMA::Entry>& entry) const;
    };

    class BOXMOOR_EXPORT HVCC : public Box
    {
    public:
        class BOXMOOR_EXPORT Array
        {
        public:
            class BOXMOOR_EXPORT NALUnit
            {
            public:
                // One NAL unit, header included, no length field.
                const std::vector<std::uint8_t>& GetData() const;
            };
            bool GetArrayCompleteness() const;
            std::uint8_t GetNALUnitType() const;  // 6 bits
            std::vector<std::shared_ptr<NALUnit>> GetNALUnits() const;
        };
        std::uint8_t GetConfigurationVersion() const;
        std::uint8_t GetGeneralProfileIDC() const;
        std::uint8_t GetChromaFormat() const;
        std::uint8_t GetBitDepthLumaMinus8() const;
        std::uint8_t GetBitDepthChromaMinus8() const;
        std::uint8_t GetLengthSizeMinusOne() const;
        std::vector<std::shared_ptr<Array>> GetArrays() const;
    };

    class BOXMOOR_EXPORT ISPE : public FullBox
    {
    public:
        std::uint32_t GetDisplayWidth() const;
        std::uint32_t GetDisplayHeight() const;
    };

    class BOXMOOR_EXPORT IROT : public Box
    {
    public:
        std::uint8_t GetAngle() const;  // quarter turns anticlockwise, 0 to 3
    };

    class BOXMOOR_EXPORT COLR : public Box
    {
    public:
        std::string GetColourType() const;  // "nclx", "prof" or "rICC"
        std::vector<std::uint8_t> GetICCProfile() const;  // empty for nclx
        std::uint16_t GetColourPrimaries() const;          // nclx only
        std::uint16_t GetTransferCharacteristics() const;  // nclx only
        std::uint16_t GetMatrixCoefficients() const;       // nclx only
        bool GetFullRangeFlag() const;                     // nclx only
    };

    class BOXMOOR_EXPORT Parser
    {
    public:
        enum class Options : std::uint64_t
        {
            // The meaning of option 1 is defined and documented by the implementation.
            SkipMediaData = 1
        };
        Parser();
        ~Parser();
        void AddOption(Options option);
        // Throws std::runtime_error for a file that cannot be read or holds a malformed box.
        void Parse(const std::string& path);
        std::shared_ptr<File> GetFile() const;
    };
}

#endif
