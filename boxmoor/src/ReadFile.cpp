// The top level: one small read per box header; ftyp, meta and moov are read whole in one read
// each and interpreted in memory; every other box is skipped by its size unless it is small enough
// to keep (see Parser::Options).
#include "BoxReader.hpp"
#include "ISOBMFF/ByteSource.hpp"

namespace ISOBMFF
{
    namespace
    {
        // Size, type, 64-bit size and user type: the largest box header.
        constexpr std::size_t MaxHeaderSize = 32;
    }

    std::shared_ptr<File> BoxReader::ReadFile(const ByteSource& source, bool skipMediaData)
    {
        auto file = std::make_shared<File>();
        ParseState state;
        const std::uint64_t fileSize = source.GetSize();
        std::uint64_t offset = 0;
        while (offset < fileSize)
        {
            if (file->children.size() >= Limits::MaxChildBoxes)
                throw BoxError("More than " + std::to_string(Limits::MaxChildBoxes) + " top-level boxes");
            ++state.boxes;
            const std::uint64_t available = fileSize - offset;
            // Past the first box the file is one of boxes, and some writers leave a few stray
            // bytes after the last: too few for a box, and nothing that anyone could use. (A
            // first box that is not whole means the file is not one of boxes at all.)
            const bool firstBox = offset == 0;
            if (available < 8 && !firstBox)
                break;
            std::uint8_t head[MaxHeaderSize];
            const std::size_t readable = available < MaxHeaderSize ? static_cast<std::size_t>(available) : MaxHeaderSize;
            source.ReadAt(offset, head, readable);
            BoxHeader header = ReadHeader(head, readable, available, offset, true);
            const bool interpreted = header.type == "ftyp" || header.type == "meta";
            if (header.type == "moov")
            {
                file->children.push_back(ReadMovie(source, header, available, state));
                offset += header.size > available ? available : header.size;
                continue;
            }
            if (header.size > available)
            {
                // A box that runs past the end of the file: for ftyp and meta, whose content is
                // read, the file is broken. Any other (an mdat cut short, or declaring a wrong
                // size) is only skipped, and item data that it should hold is checked against
                // the file's real size when it is read: keep what is there.
                if (interpreted || firstBox)
                    throw BoxError(PastEndMessage(header, available));
                header.size = available;
            }
            const std::uint64_t bodySize = header.size - header.headerSize;
            const std::uint64_t bodyOffset = offset + header.headerSize;

            const bool kept = interpreted ||
                              (!skipMediaData && header.type != "mdat" && bodySize <= Limits::MaxRetainedPayloadSize);
            if (interpreted && bodySize > Limits::MaxMetaBoxSize)
                throw BoxError("Box '" + header.type + "' at offset " + std::to_string(offset) + " has " +
                               std::to_string(bodySize) + " bytes, more than the limit of " +
                               std::to_string(Limits::MaxMetaBoxSize));

            Slice body;
            body.fileOffset = bodyOffset;
            if (kept)
            {
                // bodySize was checked against the file's size, so this allocation is backed by bytes.
                auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(bodySize));
                source.ReadAt(bodyOffset, bytes->data(), bytes->size());
                body.buffer = std::move(bytes);
                body.size = static_cast<std::size_t>(bodySize);
            }
            file->children.push_back(InBox(header, [&] {
                if (header.type == "ftyp")
                    return ReadFTYP(header, body);
                if (header.type == "meta")
                    return ReadMETA(header, body, state);
                return MakeGeneric(header, body);
            }));
            offset += header.size;
        }
        return file;
    }

    std::shared_ptr<Box> BoxReader::ReadMovie(const ByteSource& source, const BoxHeader& header, std::uint64_t available, ParseState& state)
    {
        // Still images never need the movie box: one that is cut short or too large to hold
        // leaves the file without tracks, and says why, rather than failing the file.
        const auto unread = [&](const std::string& reason) {
            auto moov = std::make_shared<MOOV>();
            BoxHeader kept = header;
            kept.size = header.size > available ? available : header.size;
            SetHeader(*moov, kept, Slice{});
            moov->readFailure = reason;
            return moov;
        };
        if (header.size > available)
            return unread(PastEndMessage(header, available));
        const std::uint64_t bodySize = header.size - header.headerSize;
        if (bodySize > Limits::MaxMovieBoxSize)
            return unread("Box 'moov' at offset " + std::to_string(header.offset) + " has " + std::to_string(bodySize) +
                          " bytes, more than the limit of " + std::to_string(Limits::MaxMovieBoxSize));
        Slice body;
        body.fileOffset = header.offset + header.headerSize;
        // bodySize was checked against the file's size, so this allocation is backed by bytes.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(bodySize));
        source.ReadAt(body.fileOffset, bytes->data(), bytes->size());
        body.buffer = std::move(bytes);
        body.size = static_cast<std::size_t>(bodySize);
        return ReadMOOV(header, body, state);
    }

    std::shared_ptr<Box> BoxReader::ReadFTYP(const BoxHeader& header, const Slice& body)
    {
        auto ftyp = std::make_shared<FTYP>();
        SetHeader(*ftyp, header, body);
        BinaryStream stream(body.Data(), body.size);
        ftyp->majorBrand = ReadFourCC(stream);
        ftyp->minorVersion = stream.ReadBigEndianUInt32();
        if (stream.GetBytesAvailable() % 4 != 0)
            Fail("compatible brands are not a whole number of four-character codes");
        ftyp->compatibleBrands.reserve(stream.GetBytesAvailable() / 4);
        while (stream.HasBytesAvailable())
            ftyp->compatibleBrands.push_back(ReadFourCC(stream));
        return ftyp;
    }

    std::shared_ptr<Box> BoxReader::ReadMETA(const BoxHeader& header, const Slice& body, ParseState& state)
    {
        auto meta = std::make_shared<META>();
        const BinaryStream stream = StartFullBox(*meta, header, body);
        const std::size_t start = stream.GetPosition();
        meta->children = ReadChildren(body.Sub(start, body.size - start), 2, state,
                                      [&](const BoxHeader& h, const Slice& b) { return ReadMetaChild(h, b, state); });
        return meta;
    }

    std::shared_ptr<Box> BoxReader::ReadMetaChild(const BoxHeader& header, const Slice& body, ParseState& state)
    {
        if (header.type == "pitm")
            return ReadPITM(header, body);
        if (header.type == "iinf")
            return ReadIINF(header, body, state);
        if (header.type == "iloc")
            return ReadILOC(header, body, state);
        if (header.type == "iref")
            return ReadIREF(header, body, state);
        if (header.type == "iprp")
            return ReadIPRP(header, body, state);
        return MakeGeneric(header, body);  // idat, hdlr, dinf, ...: kept with their body
    }
}
