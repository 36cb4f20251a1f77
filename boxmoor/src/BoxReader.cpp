// Box headers and the reading helpers that every box reader uses.
#include "BoxReader.hpp"

namespace ISOBMFF
{
    // Throws a plain runtime_error, not a BoxError, so that InBox adds the type and offset of the
    // box being read.
    void Fail(const std::string& message) { throw std::runtime_error(message); }

    std::string BoxReader::FormatType(const std::string& type)
    {
        // Types are four bytes of any value; keep messages printable.
        std::string printable = type;
        // The cast compares byte values from 0 to 255 whether or not char is signed. The bytes 00
        // 61 62 63 come out as "?abc"; the caller's type is left untouched.
        for (char& c : printable)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                c = '?';
        return printable;
    }

    std::string BoxReader::PastEndMessage(const BoxHeader& header, std::uint64_t available)
    {
        return "Box '" + FormatType(header.type) + "' at offset " + std::to_string(header.offset) + " declares size " +
               std::to_string(header.size) + " but only " + std::to_string(available) + " bytes remain";
    }

    // `available` is the room that declared sizes are checked against, while `readable` is how
    // many bytes can be fetched from `bytes`. At most 16 bytes are fetched, since the user type is
    // counted but not read.
    BoxHeader BoxReader::ReadHeader(const std::uint8_t* bytes, std::size_t readable, std::uint64_t available,
                                    std::uint64_t fileOffset, bool mayRunPastEnd)
    {
        if (available < 8)
            throw BoxError("Truncated box header at offset " + std::to_string(fileOffset) + ": " +
                           std::to_string(available) + " bytes remain, 8 needed");
        BinaryStream stream(bytes, readable);
        BoxHeader header;
        header.offset = fileOffset;
        const std::uint32_t size = stream.ReadBigEndianUInt32();
        header.type = ReadFourCC(stream);
        header.headerSize = 8;
        // Messages are built only on failure: this runs for every box.
        const auto fail = [&](const std::string& what) {
            throw BoxError("Box '" + FormatType(header.type) + "' at offset " + std::to_string(fileOffset) + " " + what);
        };
        // A size of 1 is a marker: the real size follows the type as 64 bits, so it can be read
        // only after the type.
        if (size == 1)
        {
            if (available < 16)
                fail("is truncated in its 64-bit size");
            header.size = stream.ReadBigEndianUInt64();
            header.headerSize = 16;
        }
        else if (size == 0)
            header.size = available;  // up to the end of the enclosing box or of the file
        else
            header.size = size;
        // Makes the header 24 bytes, or 32 with a 64-bit size, so the payload starts after the
        // user type.
        if (header.type == "uuid")
            header.headerSize += 16;  // the user type
        // Needed besides the size check below: a uuid box declaring 40 bytes with 20 left is large
        // enough for its 24-byte header, yet that header does not fit.
        if (header.headerSize > available)
            fail("is truncated in its header");
        // Callers subtract the header size from the box size, which would wrap for a box declaring
        // 4 bytes. It also means ReadChildren moves forward by at least 8 bytes for each box, so
        // its loop ends.
        if (header.size < header.headerSize)
            fail("declares size " + std::to_string(header.size) + ", smaller than its " +
                 std::to_string(header.headerSize) + "-byte header");
        if (header.size > available && !mayRunPastEnd)
            throw BoxError(PastEndMessage(header, available));
        return header;
    }

    // The box shares ownership of the payload's buffer, which keeps those bytes alive as long as
    // the box. Without a buffer, begin and size are stored as 0.
    void BoxReader::SetHeader(Box& box, const BoxHeader& header, const Slice& payload)
    {
        box.name = header.type;
        box.offset = header.offset;
        box.size = header.size;
        box.buffer = payload.buffer;
        box.payloadBegin = payload.buffer ? payload.begin : 0;
        box.payloadSize = payload.buffer ? payload.size : 0;
    }

    BinaryStream BoxReader::StartFullBox(FullBox& box, const BoxHeader& header, const Slice& body)
    {
        BinaryStream stream(body.Data(), body.size);
        // Must come before the Sub call below: it throws on a body shorter than 4 bytes, where
        // body.size - 4 would wrap. A value of 0x01000002 splits into version 1 and flags 2.
        const std::uint32_t versionAndFlags = stream.ReadBigEndianUInt32();
        box.version = static_cast<std::uint8_t>(versionAndFlags >> 24);
        box.flags = versionAndFlags & 0xFFFFFF;
        SetHeader(box, header, body.Sub(4, body.size - 4));
        return stream;
    }

    std::shared_ptr<Box> BoxReader::MakeGeneric(const BoxHeader& header, const Slice& body)
    {
        auto box = std::make_shared<Box>();
        SetHeader(*box, header, body);
        return box;
    }

    std::string ReadFourCC(BinaryStream& stream)
    {
        std::uint8_t code[4];
        // The buffer form of Read would silently copy fewer bytes and leave part of the code
        // unset, so the length is checked first.
        if (stream.GetBytesAvailable() < sizeof code)
            stream.Skip(sizeof code);  // throws: the code is cut short
        stream.Read(code, sizeof code);
        return std::string(code, code + sizeof code);
    }

    std::string ReadNullTerminatedString(BinaryStream& stream)
    {
        // Strings are short and the bytes are in memory: a byte at a time costs nothing here.
        std::string text;
        while (stream.HasBytesAvailable())
        {
            const auto c = static_cast<char>(stream.ReadUInt8());
            if (c == '\0')
                break;
            text += c;
        }
        return text;
    }

    std::uint64_t ReadSizedField(BinaryStream& stream, std::size_t bytes)
    {
        switch (bytes)
        {
        case 0: return 0;
        case 4: return stream.ReadBigEndianUInt32();
        case 8: return stream.ReadBigEndianUInt64();
        default: Fail("field size of " + std::to_string(bytes) + " bytes is not 0, 4 or 8");
        }
    }

    void CheckCount(const BinaryStream& stream, std::uint64_t count, std::size_t recordSize, std::size_t limit,
                    const char* what)
    {
        if (count > limit)
            Fail(std::to_string(count) + " " + what + " exceed the limit of " + std::to_string(limit));
        // Dividing avoids an overflow that multiplying an untested count could cause. With 20
        // bytes left and 8-byte records, 20 / 8 is 2, so a count of 3 is refused. A recordSize of
        // 0 leaves only the limit to hold.
        if (recordSize > 0 && count > stream.GetBytesAvailable() / recordSize)
            Fail(std::to_string(count) + " " + what + " need at least " + std::to_string(count * recordSize) +
                 " bytes, but only " + std::to_string(stream.GetBytesAvailable()) + " remain");
    }
}
