// Readers of ipco with its properties (hvcC, ispe, irot, colr; the others are in
// ReadImageProperties.cpp) and of ipma.
#include "BoxReader.hpp"

namespace ISOBMFF
{
    // Reads the children of ipco through ReadProperty and keeps them in the order they are stored.
    // An ipma association names a property by its position in this list, so no child may be
    // dropped or reordered: a type without a reader still takes its place as a generic box.
    std::shared_ptr<Box> BoxReader::ReadIPCO(const BoxHeader& header, const Slice& body, ParseState& state)
    {
        auto ipco = std::make_shared<IPCO>();
        SetHeader(*ipco, header, body);
        ipco->children = ReadChildren(body, 4, state, [&](const BoxHeader& h, const Slice& b) {
            return ReadProperty(h, b, state);
        });
        return ipco;
    }

    // Picks the reader by box type. ReadVisualSampleEntry uses it too, so a type added here is
    // also read inside the sample entries of a track. Of these readers only the one for hvcC takes
    // the parse state, because its NAL units count towards a total kept there.
    std::shared_ptr<Box> BoxReader::ReadProperty(const BoxHeader& header, const Slice& body, ParseState& state)
    {
        if (header.type == "hvcC")
            return ReadHVCC(header, body, state);
        if (header.type == "ispe")
            return ReadISPE(header, body);
        if (header.type == "irot")
            return ReadIROT(header, body);
        if (header.type == "colr")
            return ReadCOLR(header, body);
        if (header.type == "clap")
            return ReadCLAP(header, body);
        if (header.type == "imir")
            return ReadIMIR(header, body);
        if (header.type == "pixi")
            return ReadPIXI(header, body);
        if (header.type == "auxC")
            return ReadAUXC(header, body);
        if (header.type == "av1C")
            return ReadAV1C(header, body);
        if (header.type == "a1op")
            return ReadA1OP(header, body);
        if (header.type == "lsel")
            return ReadLSEL(header, body);
        if (header.type == "a1lx")
            return ReadA1LX(header, body);
        return MakeGeneric(header, body);
    }

    // Version 0 stores item IDs in 16 bits and version 1 in 32, while bit 0 of the flags
    // independently makes each association two bytes instead of one. A version above 1 fails
    // before anything that depends on its layout is read.
    std::shared_ptr<Box> BoxReader::ReadIPMA(const BoxHeader& header, const Slice& body, ParseState& state)
    {
        auto ipma = std::make_shared<IPMA>();
        BinaryStream stream = StartFullBox(*ipma, header, body);
        if (ipma->GetVersion() > 1)
            Fail("version " + std::to_string(ipma->GetVersion()) + " is not supported");
        const std::size_t idSize = ipma->GetVersion() == 0 ? 2 : 4;
        const bool wideIndices = (ipma->GetFlags() & 1) != 0;
        const std::size_t associationSize = wideIndices ? 2 : 1;

        const std::uint32_t entryCount = stream.ReadBigEndianUInt32();
        // The smallest entry is an item ID and an association count of zero: 3 bytes in version 0,
        // 5 in version 1. The check has to come before the block of entries is allocated, since
        // entryCount comes straight from the box.
        CheckCount(stream, entryCount, idSize + 1, Limits::MaxItems, "association entries");
        ParseState::Add(state.associationEntries, entryCount, Limits::MaxItems, "association entries");
        // All entries in one block, shared by their pointers: one allocation, not one apiece.
        auto entryBlock = std::make_shared<std::vector<IPMA::Entry>>(entryCount);
        ipma->entries.reserve(entryCount);
        for (std::uint32_t i = 0; i < entryCount; ++i)
        {
            // This pointer into the block stays valid because the vector gets its full size at
            // construction and must never grow or shrink afterwards.
            IPMA::Entry* entry = &(*entryBlock)[i];
            entry->itemID = idSize == 4 ? stream.ReadBigEndianUInt32() : stream.ReadBigEndianUInt16();
            const std::uint8_t count = stream.ReadUInt8();
            CheckCount(stream, count, associationSize, 255, "associations of one item");
            ParseState::Add(state.associations, count, Limits::MaxAssociationsTotal, "property associations");
            entry->associations.reserve(count);
            for (std::uint8_t a = 0; a < count; ++a)
            {
                IPMA::Entry::Association association{};
                if (wideIndices)
                {
                    const std::uint16_t value = stream.ReadBigEndianUInt16();
                    association.essential = (value & 0x8000) != 0;
                    // The top bit is the essential flag and the other 15 are the index, so 0x8003
                    // is essential property 3. In the one-byte form 0x83 means the same, with 7
                    // bits for the index.
                    association.propertyIndex = value & 0x7FFF;
                }
                else
                {
                    const std::uint8_t value = stream.ReadUInt8();
                    association.essential = (value & 0x80) != 0;
                    association.propertyIndex = value & 0x7F;
                }
                entry->associations.push_back(association);
            }
            // The size is taken before the entry is appended, so it is the position that this
            // entry is about to get. These two lines must keep their order.
            ipma->firstEntry.emplace(entry->itemID, ipma->entries.size());
            // The pointer refers to one entry but shares ownership of the whole block, so the
            // block lives as long as any entry pointer does.
            ipma->entries.emplace_back(entryBlock, entry);
        }
        return ipma;
    }

    // Decodes the fixed fields strictly in stored order, then the arrays of parameter sets. hvcC
    // has no version and flags, so the stream starts at the first byte of the body. Bytes left
    // after the last declared array are ignored.
    std::shared_ptr<Box> BoxReader::ReadHVCC(const BoxHeader& header, const Slice& body, ParseState& state)
    {
        auto hvcc = std::make_shared<HVCC>();
        SetHeader(*hvcc, header, body);
        BinaryStream stream(body.Data(), body.size);
        hvcc->configurationVersion = stream.ReadUInt8();
        const std::uint8_t profile = stream.ReadUInt8();
        // One byte holds three fields of 2, 1 and 5 bits. For example, 0x21 gives profile space 0,
        // the tier flag set and profile 1.
        hvcc->generalProfileSpace = profile >> 6;
        hvcc->generalTierFlag = (profile & 0x20) != 0;
        hvcc->generalProfileIDC = profile & 0x1F;
        hvcc->generalProfileCompatibilityFlags = stream.ReadBigEndianUInt32();
        const std::uint64_t constraintHigh = stream.ReadBigEndianUInt32();
        const std::uint64_t constraintLow = stream.ReadBigEndianUInt16();
        // The 48 constraint bits are read as 32 and then 16. Both halves are held in 64 bits, so
        // the shift by 16 loses nothing: 0x90000000 and 0x0000 give 0x900000000000.
        hvcc->generalConstraintIndicatorFlags = (constraintHigh << 16) | constraintLow;
        hvcc->generalLevelIDC = stream.ReadUInt8();
        // The masks here and below drop the reserved high bits, which are normally ones. A luma
        // byte of 0xFA thus gives 2, a depth of 10 bits.
        hvcc->minSpatialSegmentationIDC = stream.ReadBigEndianUInt16() & 0x0FFF;
        hvcc->parallelismType = stream.ReadUInt8() & 0x03;
        hvcc->chromaFormat = stream.ReadUInt8() & 0x03;
        hvcc->bitDepthLumaMinus8 = stream.ReadUInt8() & 0x07;
        hvcc->bitDepthChromaMinus8 = stream.ReadUInt8() & 0x07;
        hvcc->avgFrameRate = stream.ReadBigEndianUInt16();
        const std::uint8_t timing = stream.ReadUInt8();
        hvcc->constantFrameRate = timing >> 6;
        // The byte splits into 2, 3, 1 and 2 bits. 0x0F gives constant frame rate 0, one temporal
        // layer, nesting set and lengthSizeMinusOne 3, meaning NAL unit lengths of 4 bytes.
        hvcc->numTemporalLayers = (timing >> 3) & 0x07;
        hvcc->temporalIdNested = (timing & 0x04) != 0;
        hvcc->lengthSizeMinusOne = timing & 0x03;

        const std::uint8_t arrayCount = stream.ReadUInt8();
        // An array takes 3 bytes at least: its type and its unit count.
        CheckCount(stream, arrayCount, 3, 255, "parameter set arrays");
        std::size_t unitsInAll = 0;
        hvcc->arrays.reserve(arrayCount);
        for (std::uint8_t a = 0; a < arrayCount; ++a)
        {
            auto array = std::make_shared<HVCC::Array>();
            const std::uint8_t type = stream.ReadUInt8();
            array->arrayCompleteness = (type & 0x80) != 0;
            array->nalUnitType = type & 0x3F;
            const std::uint16_t unitCount = stream.ReadBigEndianUInt16();
            // A unit takes at least the 2 bytes of its length field.
            CheckCount(stream, unitCount, 2, Limits::MaxNALUnitsPerConfiguration, "NAL units");
            // The check above bounds one array, this one the sum over the arrays. unitsInAll never
            // exceeds the limit, so the subtraction cannot wrap below zero.
            if (unitCount > Limits::MaxNALUnitsPerConfiguration - unitsInAll)
                Fail("more than " + std::to_string(Limits::MaxNALUnitsPerConfiguration) + " NAL units in one configuration");
            unitsInAll += unitCount;
            ParseState::Add(state.nalUnits, unitCount, Limits::MaxNALUnitsTotal, "NAL units");
            array->nalUnits.reserve(unitCount);
            for (std::uint16_t u = 0; u < unitCount; ++u)
            {
                auto unit = std::make_shared<HVCC::Array::NALUnit>();
                const std::uint16_t length = stream.ReadBigEndianUInt16();
                unit->data = stream.Read(length);
                array->nalUnits.push_back(std::move(unit));
            }
            hvcc->arrays.push_back(std::move(array));
        }
        return hvcc;
    }

    std::shared_ptr<Box> BoxReader::ReadISPE(const BoxHeader& header, const Slice& body)
    {
        auto ispe = std::make_shared<ISPE>();
        BinaryStream stream = StartFullBox(*ispe, header, body);
        // Only version 0 has a known layout; another one stays a generic box.
        if (ispe->GetVersion() != 0)
            return MakeGeneric(header, body);
        ispe->displayWidth = stream.ReadBigEndianUInt32();
        ispe->displayHeight = stream.ReadBigEndianUInt32();
        return ispe;
    }

    std::shared_ptr<Box> BoxReader::ReadIROT(const BoxHeader& header, const Slice& body)
    {
        auto irot = std::make_shared<IROT>();
        SetHeader(*irot, header, body);
        BinaryStream stream(body.Data(), body.size);
        // The low two bits count quarter turns anticlockwise, so 3 stands for 270 degrees.
        irot->angle = stream.ReadUInt8() & 0x03;
        return irot;
    }

    // The four-character type decides the layout of the rest. nclx has three 16-bit codes and a
    // flag byte, 11 bytes with the type; prof and rICC keep all remaining bytes as an unparsed ICC
    // profile. For another type only colourType is filled in.
    std::shared_ptr<Box> BoxReader::ReadCOLR(const BoxHeader& header, const Slice& body)
    {
        auto colr = std::make_shared<COLR>();
        SetHeader(*colr, header, body);
        BinaryStream stream(body.Data(), body.size);
        colr->colourType = ReadFourCC(stream);
        if (colr->colourType == "nclx")
        {
            colr->colourPrimaries = stream.ReadBigEndianUInt16();
            colr->transferCharacteristics = stream.ReadBigEndianUInt16();
            colr->matrixCoefficients = stream.ReadBigEndianUInt16();
            // The full range flag is the top bit; the other seven are ignored.
            colr->fullRangeFlag = (stream.ReadUInt8() & 0x80) != 0;
        }
        else if (colr->colourType == "prof" || colr->colourType == "rICC")
            colr->iccProfile = stream.Read(stream.GetBytesAvailable());
        return colr;
    }
}
