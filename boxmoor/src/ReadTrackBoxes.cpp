// Readers of the movie box and what it holds: the track, media and sample table boxes. Every
// table is counted against the bytes of its box before anything is allocated for it, and runs
// that stand for many samples (stts, ctts, a constant stsz) are kept as runs.
#include "BoxReader.hpp"

namespace ISOBMFF
{
    namespace
    {
        // The boxes that only hold boxes, down to the sample table.
        bool IsTrackContainer(const std::string& type)
        {
            // ReadTrackBox recurses into these types. tref is listed with them but its children go
            // to a different reader.
            return type == "trak" || type == "mdia" || type == "minf" || type == "stbl" || type == "edts" || type == "dinf" ||
                   type == "tref";
        }

        // Sample entries read as visual ones: the codings a picture track may use.
        bool IsVisualCoding(const std::string& type)
        {
            // Entries of stsd with a type outside this list, such as audio ones, become generic
            // boxes, because the fixed fields of a visual entry would not fit them.
            static const char* const codings[] = {"hvc1", "hev1", "av01", "avc1", "avc3", "vvc1", "vvi1", "jpeg", "mjpg", "j2ki", "unci"};
            for (const char* coding : codings)
                if (type == coding)
                    return true;
            return false;
        }

        // The 32- or 64-bit field of version 0 or 1.
        std::uint64_t ReadVersionedField(BinaryStream& stream, std::uint8_t version)
        {
            // Each version other than 1 is read as 32 bits, so callers run CheckVersion first to
            // keep out versions with an unknown layout. The 32-bit value is widened without sign.
            return version == 1 ? stream.ReadBigEndianUInt64() : stream.ReadBigEndianUInt32();
        }

        // Accepts versions from 0 up to and including highest. Callers go on to read fields right
        // after it, so they rely on Fail not returning.
        void CheckVersion(const FullBox& box, std::uint8_t highest)
        {
            if (box.GetVersion() > highest)
                Fail("version " + std::to_string(box.GetVersion()) + " is not supported");
        }
    }

    // Reads the movie box so that a runtime error inside it does not end the reading of the file.
    // The caller gets a MOOV either way: with its children, or with none and the message in
    // readFailure.
    std::shared_ptr<Box> BoxReader::ReadMOOV(const BoxHeader& header, const Slice& body, ParseState& state)
    {
        auto moov = std::make_shared<MOOV>();
        SetHeader(*moov, header, body);
        // A hostile movie box may not use up the bounds that the rest of the file needs.
        ParseState movieState = state;
        // Only std::runtime_error is caught here; other exceptions, such as std::bad_alloc, go on
        // to the caller.
        try
        {
            moov->children = ReadChildren(body, 2, movieState, [&](const BoxHeader& h, const Slice& b) { return ReadTrackBox(h, b, movieState, 2); });
            // The counts are copied back only once all children have been read. After a failure
            // state still holds what it held before the movie box, so nothing counted inside the
            // broken box remains.
            state = movieState;
        }
        catch (const std::runtime_error& error)
        {
            // No partial tree is handed out: either all children are present or none, and
            // readFailure tells why.
            moov->children.clear();
            moov->readFailure = error.what();
        }
        return moov;
    }

    // Recurses through the containers, adding one to depth at each level, and hands the other
    // types to their readers. Children of moov are read at depth 2, so those of trak are at 3,
    // mdia 4, minf 5, stbl 6, the entries of stsd at 7 and the boxes within a visual entry at 8.
    std::shared_ptr<Box> BoxReader::ReadTrackBox(const BoxHeader& header, const Slice& body, ParseState& state, std::size_t depth)
    {
        if (IsTrackContainer(header.type))
        {
            auto box = std::make_shared<ContainerBox>();
            SetHeader(*box, header, body);
            // In tref the type of a child names the kind of reference and its body is a plain list
            // of track IDs. Such a child must therefore not be picked by type as the other boxes
            // are.
            const bool references = header.type == "tref";
            box->children = ReadChildren(body, depth + 1, state, [&](const BoxHeader& h, const Slice& b) {
                return references ? ReadTrackReference(h, b) : ReadTrackBox(h, b, state, depth + 1);
            });
            return box;
        }
        if (header.type == "mvhd")
            return ReadMVHD(header, body);
        if (header.type == "tkhd")
            return ReadTKHD(header, body);
        if (header.type == "mdhd")
            return ReadMDHD(header, body);
        if (header.type == "hdlr")
            return ReadHDLR(header, body);
        if (header.type == "elst")
            return ReadELST(header, body);
        // Of the boxes below, stsd is the one that itself holds boxes, hence the state and depth
        // it is given.
        if (header.type == "stsd")
            return ReadSTSD(header, body, state, depth);
        if (header.type == "stts" || header.type == "ctts")
            return ReadTimeToSample(header, body);
        if (header.type == "stss")
            return ReadSTSS(header, body);
        if (header.type == "stsc")
            return ReadSTSC(header, body);
        if (header.type == "stsz" || header.type == "stz2")
            return ReadSampleSizes(header, body);
        if (header.type == "stco" || header.type == "co64")
            return ReadChunkOffsets(header, body);
        return MakeGeneric(header, body);
    }

    // Shared by mvhd and mdhd, whose first fields are the same. These take 16 bytes after the
    // version and flags in version 0 and 28 in version 1; what follows them is left unread. tkhd
    // cannot use it, since it has a track ID where these have a timescale.
    void BoxReader::ReadTimedHeader(TimedHeader& box, const BoxHeader& header, const Slice& body)
    {
        BinaryStream stream = StartFullBox(box, header, body);
        CheckVersion(box, 1);
        // The two times are not kept, but they have to be read to move the stream on by 4 or 8
        // bytes each.
        ReadVersionedField(stream, box.GetVersion());  // creation time
        ReadVersionedField(stream, box.GetVersion());  // modification time
        box.timescale = stream.ReadBigEndianUInt32();
        box.duration = ReadVersionedField(stream, box.GetVersion());
    }

    std::shared_ptr<Box> BoxReader::ReadMVHD(const BoxHeader& header, const Slice& body)
    {
        auto mvhd = std::make_shared<MVHD>();
        ReadTimedHeader(*mvhd, header, body);
        return mvhd;
    }

    // Reads the track header, where three fields depend on the version: both times and the
    // duration. The skipped parts have the same size in both versions.
    std::shared_ptr<Box> BoxReader::ReadTKHD(const BoxHeader& header, const Slice& body)
    {
        auto tkhd = std::make_shared<TKHD>();
        BinaryStream stream = StartFullBox(*tkhd, header, body);
        CheckVersion(*tkhd, 1);
        ReadVersionedField(stream, tkhd->GetVersion());  // creation time
        ReadVersionedField(stream, tkhd->GetVersion());  // modification time
        tkhd->trackID = stream.ReadBigEndianUInt32();
        stream.Skip(4);  // reserved
        tkhd->duration = ReadVersionedField(stream, tkhd->GetVersion());
        // This is 52 bytes in all. Width and height come directly after the matrix, so a wrong sum
        // here would yield plausible but false dimensions.
        stream.Skip(8 + 2 + 2 + 2 + 2 + 36);  // reserved, layer, alternate group, volume, reserved, matrix
        // Both are 16.16 fixed-point numbers and are stored undivided: 1920 is kept as 0x07800000.
        // GetWidth and GetHeight of TKHD drop the fraction.
        tkhd->width = stream.ReadBigEndianUInt32();
        tkhd->height = stream.ReadBigEndianUInt32();
        return tkhd;
    }

    std::shared_ptr<Box> BoxReader::ReadMDHD(const BoxHeader& header, const Slice& body)
    {
        auto mdhd = std::make_shared<MDHD>();
        ReadTimedHeader(*mdhd, header, body);
        return mdhd;
    }

    // The handler type sits between two skipped fields, 4 bytes before it and 12 after, and the
    // name takes up the rest as a terminated string.
    std::shared_ptr<Box> BoxReader::ReadHDLR(const BoxHeader& header, const Slice& body)
    {
        auto hdlr = std::make_shared<HDLR>();
        BinaryStream stream = StartFullBox(*hdlr, header, body);
        stream.Skip(4);  // pre-defined
        hdlr->handlerType = ReadFourCC(stream);
        stream.Skip(12);  // reserved
        hdlr->name = ReadNullTerminatedString(stream);
        return hdlr;
    }

    std::shared_ptr<Box> BoxReader::ReadELST(const BoxHeader& header, const Slice& body)
    {
        auto elst = std::make_shared<ELST>();
        BinaryStream stream = StartFullBox(*elst, header, body);
        CheckVersion(*elst, 1);
        const std::uint32_t count = stream.ReadBigEndianUInt32();
        // Two 64-bit or two 32-bit fields, plus two 16-bit parts of the rate: 8 + 8 + 2 + 2 = 20,
        // or 4 + 4 + 2 + 2 = 12.
        const std::size_t entrySize = elst->GetVersion() == 1 ? 20 : 12;
        CheckCount(stream, count, entrySize, Limits::MaxTableEntries, "edits");
        elst->entries.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            ELST::Entry entry;
            entry.segmentDuration = ReadVersionedField(stream, elst->GetVersion());
            // The media time is signed, with -1 marking an empty edit. In version 0 the cast to 32
            // bits has to come before the widening: 0xFFFFFFFF then becomes -1 and not 4294967295.
            entry.mediaTime = elst->GetVersion() == 1 ? static_cast<std::int64_t>(stream.ReadBigEndianUInt64())
                                                      : static_cast<std::int32_t>(stream.ReadBigEndianUInt32());
            entry.rateInteger = static_cast<std::int16_t>(stream.ReadBigEndianUInt16());
            entry.rateFraction = static_cast<std::int16_t>(stream.ReadBigEndianUInt16());
            elst->entries.push_back(entry);
        }
        return elst;
    }

    // The body is nothing but 32-bit track IDs without a count, so their number follows from its
    // size: 8 bytes give two IDs, 6 bytes fail and an empty body gives an empty list.
    std::shared_ptr<Box> BoxReader::ReadTrackReference(const BoxHeader& header, const Slice& body)
    {
        auto reference = std::make_shared<TrackReference>();
        SetHeader(*reference, header, body);
        BinaryStream stream(body.Data(), body.size);
        if (stream.GetBytesAvailable() % 4 != 0)
            Fail("track IDs are not a whole number of 32-bit fields");
        reference->trackIDs.reserve(stream.GetBytesAvailable() / 4);
        while (stream.HasBytesAvailable())
            reference->trackIDs.push_back(stream.ReadBigEndianUInt32());
        return reference;
    }

    // Reads the sample descriptions as child boxes: visual codings in full, the others as generic
    // boxes. Sample-to-chunk entries refer to a description by its position, so the order of the
    // children matters.
    std::shared_ptr<Box> BoxReader::ReadSTSD(const BoxHeader& header, const Slice& body, ParseState& state, std::size_t depth)
    {
        auto stsd = std::make_shared<STSD>();
        BinaryStream stream = StartFullBox(*stsd, header, body);
        const std::uint32_t count = stream.ReadBigEndianUInt32();
        // Each entry is a box of 8 bytes at least.
        CheckCount(stream, count, 8, Limits::MaxChildBoxes, "sample descriptions");
        // The children begin after the version, flags and count, which is 8 bytes into the body.
        const std::size_t start = stream.GetPosition();
        stsd->children = ReadChildren(body.Sub(start, body.size - start), depth + 1, state, [&](const BoxHeader& h, const Slice& b) {
            return IsVisualCoding(h.type) ? ReadVisualSampleEntry(h, b, state, depth + 1) : MakeGeneric(h, b);
        });
        // ReadChildren is not told the declared count, so the two are compared afterwards. A
        // mismatch fails, since indices into the list could then mean the wrong description.
        if (stsd->children.size() != count)
            Fail("declares " + std::to_string(count) + " sample descriptions but holds " + std::to_string(stsd->children.size()));
        return stsd;
    }

    // Reads the fixed part common to all visual codings, then the boxes behind it. Width and
    // height are whole pixels here, unlike the fixed-point ones in tkhd.
    std::shared_ptr<Box> BoxReader::ReadVisualSampleEntry(const BoxHeader& header, const Slice& body, ParseState& state, std::size_t depth)
    {
        auto entry = std::make_shared<VisualSampleEntry>();
        SetHeader(*entry, header, body);
        BinaryStream stream(body.Data(), body.size);
        stream.Skip(6);  // reserved
        entry->dataReferenceIndex = stream.ReadBigEndianUInt16();
        stream.Skip(16);  // pre-defined and reserved
        entry->width = stream.ReadBigEndianUInt16();
        entry->height = stream.ReadBigEndianUInt16();
        // Resolutions, reserved, frame count, compressor name, depth, pre-defined.
        stream.Skip(4 + 4 + 4 + 2 + 32 + 2 + 2);
        // The fixed part is 6 + 2 + 16 + 2 + 2 + 50 = 78 bytes. Each skip above has to keep to
        // that sum, or the first child header would be read from the wrong place.
        const std::size_t start = stream.GetPosition();
        // The configuration boxes and the rest are read as item properties are (hvcC, colr,
        // clap, pixi, and av1C where that has a reader).
        entry->children = ReadChildren(body.Sub(start, body.size - start), depth + 1, state,
                                       [&](const BoxHeader& h, const Slice& b) { return ReadProperty(h, b, state); });
        return entry;
    }

    // Reads stts and ctts, which share one layout: a count, then pairs of a sample count and a
    // value. The value is a duration in stts and a composition offset in ctts. Runs are not
    // expanded, so a run of a million samples still takes one element.
    std::shared_ptr<Box> BoxReader::ReadTimeToSample(const BoxHeader& header, const Slice& body)
    {
        auto table = std::make_shared<TimeToSample>();
        BinaryStream stream = StartFullBox(*table, header, body);
        const bool signedValues = header.type == "ctts" && table->GetVersion() == 1;
        const std::uint32_t count = stream.ReadBigEndianUInt32();
        CheckCount(stream, count, 8, Limits::MaxTableEntries, "time runs");
        table->runs.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            TimeToSample::Run run;
            run.sampleCount = stream.ReadBigEndianUInt32();
            const std::uint32_t value = stream.ReadBigEndianUInt32();
            // Only ctts of version 1 has signed offsets. There 0xFFFFFFF6 means -10; in the other
            // cases it stays 4294967286, which is why the run holds a value wider than 32 bits.
            run.value = signedValues ? static_cast<std::int32_t>(value) : static_cast<std::int64_t>(value);
            table->runs.push_back(run);
        }
        return table;
    }

    // Sample numbers count from 1 and are kept as stored. An empty table differs from an absent
    // box: the first says that no sample is a sync sample, the second that all are.
    std::shared_ptr<Box> BoxReader::ReadSTSS(const BoxHeader& header, const Slice& body)
    {
        auto stss = std::make_shared<STSS>();
        BinaryStream stream = StartFullBox(*stss, header, body);
        const std::uint32_t count = stream.ReadBigEndianUInt32();
        CheckCount(stream, count, 4, Limits::MaxTableEntries, "sync samples");
        stss->sampleNumbers.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            stss->sampleNumbers.push_back(stream.ReadBigEndianUInt32());
        return stss;
    }

    // An entry applies from its firstChunk up to the chunk before the next entry's. With
    // firstChunk 1 and 10 samples, then firstChunk 3 and 5 samples, chunks 1 and 2 hold 10 each
    // and those from 3 on hold 5. Chunks and descriptions count from 1.
    std::shared_ptr<Box> BoxReader::ReadSTSC(const BoxHeader& header, const Slice& body)
    {
        auto stsc = std::make_shared<STSC>();
        BinaryStream stream = StartFullBox(*stsc, header, body);
        const std::uint32_t count = stream.ReadBigEndianUInt32();
        CheckCount(stream, count, 12, Limits::MaxTableEntries, "sample-to-chunk entries");
        stsc->entries.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            STSC::Entry entry;
            entry.firstChunk = stream.ReadBigEndianUInt32();
            entry.samplesPerChunk = stream.ReadBigEndianUInt32();
            entry.sampleDescriptionIndex = stream.ReadBigEndianUInt32();
            stsc->entries.push_back(entry);
        }
        return stsc;
    }

    // Reads stsz, with 32-bit sizes or one constant size, and stz2, with fields of 4, 8 or 16
    // bits. Both end up as 32-bit values in entrySizes, so users of the table need not know which
    // box it came from.
    std::shared_ptr<Box> BoxReader::ReadSampleSizes(const BoxHeader& header, const Slice& body)
    {
        auto sizes = std::make_shared<SampleSizes>();
        BinaryStream stream = StartFullBox(*sizes, header, body);
        unsigned fieldBits = 32;
        if (header.type == "stz2")
        {
            stream.Skip(3);  // reserved
            fieldBits = stream.ReadUInt8();
            if (fieldBits != 4 && fieldBits != 8 && fieldBits != 16)
                Fail("field size of " + std::to_string(fieldBits) + " bits is not 4, 8 or 16");
        }
        else
            sizes->constantSize = stream.ReadBigEndianUInt32();
        sizes->sampleCount = stream.ReadBigEndianUInt32();
        // With a constant size no table follows. entrySizes stays empty although sampleCount may
        // be large, so it must not be indexed without looking at constantSize first.
        if (sizes->constantSize != 0)
            return sizes;
        // 4-bit fields come two to a byte.
        const std::uint64_t bytes = (std::uint64_t(sizes->sampleCount) * fieldBits + 7) / 8;
        // The limit is in bytes: MaxTableEntries sizes at 32 bits each, and more samples when the
        // fields are narrower. The product above is taken in 64 bits, since a 32-bit sampleCount
        // times fieldBits could overflow.
        CheckCount(stream, bytes, 1, Limits::MaxTableEntries * 4, "bytes of sample sizes");
        sizes->entrySizes.reserve(sizes->sampleCount);
        // Holds the current byte of 4-bit fields from an even sample to the odd one after it.
        std::uint8_t pending = 0;
        for (std::uint32_t i = 0; i < sizes->sampleCount; ++i)
        {
            if (fieldBits == 32)
                sizes->entrySizes.push_back(stream.ReadBigEndianUInt32());
            else if (fieldBits == 16)
                sizes->entrySizes.push_back(stream.ReadBigEndianUInt16());
            else if (fieldBits == 8)
                sizes->entrySizes.push_back(stream.ReadUInt8());
            else
            {
                // The high half comes first. Five samples take (20 + 7) / 8 = 3 bytes: 0xAB 0xCD
                // 0xE0 gives 10, 11, 12, 13 and 14, and the last low half is padding.
                if (i % 2 == 0)
                    pending = stream.ReadUInt8();
                sizes->entrySizes.push_back(i % 2 == 0 ? pending >> 4 : pending & 0x0F);
            }
        }
        return sizes;
    }

    // Reads stco with 32-bit offsets and co64 with 64-bit ones into the same 64-bit list. The
    // offsets count from the start of the file, not of a box, and are kept as read.
    std::shared_ptr<Box> BoxReader::ReadChunkOffsets(const BoxHeader& header, const Slice& body)
    {
        auto chunks = std::make_shared<ChunkOffsets>();
        BinaryStream stream = StartFullBox(*chunks, header, body);
        const bool wide = header.type == "co64";
        const std::uint32_t count = stream.ReadBigEndianUInt32();
        CheckCount(stream, count, wide ? 8 : 4, Limits::MaxTableEntries, "chunk offsets");
        chunks->offsets.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            chunks->offsets.push_back(wide ? stream.ReadBigEndianUInt64() : stream.ReadBigEndianUInt32());
        return chunks;
    }
}
