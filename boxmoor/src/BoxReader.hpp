// The parser's inner working. BoxReader is the one class that fills the box objects (they
// name it their friend); every box is read from a BinaryStream bounded by that box's body,
// and the bodies of boxes inside meta are slices of the meta body, read once into memory.
#ifndef BOXMOOR_BOXREADER_HPP
#define BOXMOOR_BOXREADER_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ISOBMFF/ISOBMFF.hpp"

namespace ISOBMFF
{
    class ByteSource;

    // A failure that already names the box it arose in; passed on unchanged by the boxes
    // around it.
    class BoxError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    struct BoxHeader
    {
        std::string type;
        std::uint64_t offset = 0;      // of the box in the file
        std::uint64_t size = 0;        // of the whole box
        std::size_t headerSize = 0;    // size, type, large size and user type
    };

    // A run of bytes inside a buffer that boxes share, with its position in the file.
    struct Slice
    {
        std::shared_ptr<const std::vector<std::uint8_t>> buffer;
        std::size_t begin = 0;
        std::size_t size = 0;
        std::uint64_t fileOffset = 0;

        const std::uint8_t* Data() const { return buffer->data() + begin; }
        Slice Sub(std::size_t from, std::size_t count) const
        {
            return Slice{buffer, begin + from, count, fileOffset + from};
        }
    };

    // Running totals of one parse, held against the limits that span boxes, so that many
    // boxes of one kind cannot together add up to more than one may hold.
    struct ParseState
    {
        std::size_t boxes = 0;
        std::size_t itemInfos = 0;
        std::size_t itemLocations = 0;
        std::size_t associationEntries = 0;
        std::size_t extents = 0;
        std::size_t associations = 0;
        std::size_t references = 0;
        std::size_t nalUnits = 0;

        // Adds `count` to `total`; throws when that passes `limit`.
        static void Add(std::size_t& total, std::size_t count, std::size_t limit, const char* what)
        {
            if (count > limit - total)
                throw std::runtime_error("more than " + std::to_string(limit) + " " + what + " in the file");
            total += count;
        }
    };

    class BoxReader
    {
    public:
        static std::shared_ptr<File> ReadFile(const ByteSource& source, bool skipMediaData);

        // The box header at the start of `bytes` (of which `available` belong to the
        // enclosing box or file); a size of 0 means up to the end of that room. A size past
        // that room throws, unless `mayRunPastEnd` (then the caller decides).
        static BoxHeader ReadHeader(const std::uint8_t* bytes, std::size_t readable, std::uint64_t available,
                                    std::uint64_t fileOffset, bool mayRunPastEnd = false);
        static std::string PastEndMessage(const BoxHeader& header, std::uint64_t available);

        // Reads the boxes that fill `body` one after another; each child is made by
        // `make(header, childBody)`. Wraps failures with the child's type and offset.
        template <typename MakeChild>
        static std::vector<std::shared_ptr<Box>> ReadChildren(const Slice& body, std::size_t depth, ParseState& state,
                                                              MakeChild make);

        static std::string FormatType(const std::string& type);

        // Runs `read` and gives a failure that names no box yet this box's type and offset.
        template <typename Read>
        static std::shared_ptr<Box> InBox(const BoxHeader& header, Read read);

        // Stores the header and the payload (null buffer: none) in the box.
        static void SetHeader(Box& box, const BoxHeader& header, const Slice& payload);
        // Stores the header, reads version and flags, and gives a stream over the whole body
        // positioned after them.
        static BinaryStream StartFullBox(FullBox& box, const BoxHeader& header, const Slice& body);

        // Top-level interpreted boxes.
        static std::shared_ptr<Box> ReadFTYP(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadMETA(const BoxHeader& header, const Slice& body, ParseState& state);

        // meta children.
        static std::shared_ptr<Box> ReadMetaChild(const BoxHeader& header, const Slice& body, ParseState& state);
        static std::shared_ptr<Box> ReadPITM(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadIINF(const BoxHeader& header, const Slice& body, ParseState& state);
        static std::shared_ptr<Box> ReadINFE(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadILOC(const BoxHeader& header, const Slice& body, ParseState& state);
        static std::shared_ptr<Box> ReadIREF(const BoxHeader& header, const Slice& body, ParseState& state);
        static std::shared_ptr<Box> ReadReference(const BoxHeader& header, const Slice& body, std::size_t idSize,
                                                  ParseState& state);
        static std::shared_ptr<Box> ReadIPRP(const BoxHeader& header, const Slice& body, ParseState& state);

        // Properties.
        static std::shared_ptr<Box> ReadIPCO(const BoxHeader& header, const Slice& body, ParseState& state);
        static std::shared_ptr<Box> ReadIPMA(const BoxHeader& header, const Slice& body, ParseState& state);
        static std::shared_ptr<Box> ReadProperty(const BoxHeader& header, const Slice& body, ParseState& state);
        static std::shared_ptr<Box> ReadHVCC(const BoxHeader& header, const Slice& body, ParseState& state);
        static std::shared_ptr<Box> ReadISPE(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadIROT(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadCOLR(const BoxHeader& header, const Slice& body);
        // Properties of the wider image model (clean aperture, mirror, pixel information,
        // auxiliary type). One that cannot be read stays a generic box rather than failing
        // the file: readers that do not use it must keep reading the file as before.
        static std::shared_ptr<Box> ReadCLAP(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadIMIR(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadPIXI(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadAUXC(const BoxHeader& header, const Slice& body);

        // The movie box and its tracks; `depth` is that of the box read.
        static std::shared_ptr<Box> ReadMovie(const ByteSource& source, const BoxHeader& header, std::uint64_t available, ParseState& state);
        static std::shared_ptr<Box> ReadMOOV(const BoxHeader& header, const Slice& body, ParseState& state);
        static std::shared_ptr<Box> ReadTrackBox(const BoxHeader& header, const Slice& body, ParseState& state, std::size_t depth);
        // The fields that mvhd and mdhd share.
        static void ReadTimedHeader(TimedHeader& box, const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadMVHD(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadTKHD(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadMDHD(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadHDLR(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadELST(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadTrackReference(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadSTSD(const BoxHeader& header, const Slice& body, ParseState& state, std::size_t depth);
        static std::shared_ptr<Box> ReadVisualSampleEntry(const BoxHeader& header, const Slice& body, ParseState& state, std::size_t depth);
        static std::shared_ptr<Box> ReadTimeToSample(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadSTSS(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadSTSC(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadSampleSizes(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadChunkOffsets(const BoxHeader& header, const Slice& body);
        // AV1 properties: configuration, operating point, layer selector, layer sizes; each
        // stays a generic box when it cannot be read.
        static std::shared_ptr<Box> ReadAV1C(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadA1OP(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadLSEL(const BoxHeader& header, const Slice& body);
        static std::shared_ptr<Box> ReadA1LX(const BoxHeader& header, const Slice& body);

        // A box kept as it is, with its body as payload.
        static std::shared_ptr<Box> MakeGeneric(const BoxHeader& header, const Slice& body);
    };

    // Runs `read` on a fresh box; any failure to read it leaves the box generic.
    template <typename Read>
    std::shared_ptr<Box> OrGeneric(const BoxHeader& header, const Slice& body, Read read)
    {
        try
        {
            return read();
        }
        catch (const std::runtime_error&)
        {
            return BoxReader::MakeGeneric(header, body);
        }
    }

    // Reading helpers shared by the box readers.
    std::string ReadFourCC(BinaryStream& stream);
    // Text up to a NUL byte (consumed) or the end of the box, whichever comes first.
    std::string ReadNullTerminatedString(BinaryStream& stream);
    // An unsigned field of 0, 4 or 8 bytes (0 bytes read as 0).
    std::uint64_t ReadSizedField(BinaryStream& stream, std::size_t bytes);
    [[noreturn]] void Fail(const std::string& message);
    // Throws unless `count` records of `recordSize` bytes fit in what the stream has left and
    // `count` is within `limit`; called before anything is allocated for them.
    void CheckCount(const BinaryStream& stream, std::uint64_t count, std::size_t recordSize, std::size_t limit,
                    const char* what);

    template <typename Read>
    std::shared_ptr<Box> BoxReader::InBox(const BoxHeader& header, Read read)
    {
        try
        {
            return read();
        }
        catch (const BoxError&)
        {
            throw;
        }
        catch (const std::runtime_error& error)
        {
            throw BoxError("Malformed '" + FormatType(header.type) + "' box at offset " +
                           std::to_string(header.offset) + ": " + error.what());
        }
    }

    template <typename MakeChild>
    std::vector<std::shared_ptr<Box>> BoxReader::ReadChildren(const Slice& body, std::size_t depth, ParseState& state,
                                                              MakeChild make)
    {
        if (depth > Limits::MaxBoxDepth)
            Fail("boxes are nested deeper than " + std::to_string(Limits::MaxBoxDepth) + " levels");
        std::vector<std::shared_ptr<Box>> children;
        std::size_t position = 0;
        while (position < body.size)
        {
            if (children.size() >= Limits::MaxChildBoxes)
                Fail("more than " + std::to_string(Limits::MaxChildBoxes) + " boxes in one container");
            ParseState::Add(state.boxes, 1, Limits::MaxBoxes, "boxes");
            const std::size_t room = body.size - position;
            const BoxHeader header = ReadHeader(body.Data() + position, room, room, body.fileOffset + position);
            const Slice childBody = body.Sub(position + header.headerSize, static_cast<std::size_t>(header.size) - header.headerSize);
            children.push_back(InBox(header, [&] { return make(header, childBody); }));
            position += static_cast<std::size_t>(header.size);
        }
        return children;
    }
}

#endif
