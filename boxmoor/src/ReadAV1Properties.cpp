// Readers of the AV1 image properties. Like the wider model's other properties, one cut short
// or of an unknown layout stays a generic box: the file still parses, and the image that needs
// it is refused for want of it.
#include "BoxReader.hpp"

namespace ISOBMFF
{
    std::shared_ptr<Box> BoxReader::ReadAV1C(const BoxHeader& header, const Slice& body)
    {
        // The box is filled inside the lambda so that a failure at any read drops the half-filled
        // AV1C and OrGeneric can give the generic box instead.
        return OrGeneric(header, body, [&]() -> std::shared_ptr<Box> {
            auto av1c = std::make_shared<AV1C>();
            SetHeader(*av1c, header, body);
            BinaryStream stream(body.Data(), body.size);
            // Tested before the other fields are read, since their layout is known for this marker
            // and version only.
            const std::uint8_t markerAndVersion = stream.ReadUInt8();
            if (markerAndVersion != 0x81)  // marker bit 1, version 1
                Fail("unknown marker or version");
            const std::uint8_t profile = stream.ReadUInt8();
            // The top 3 bits are the profile, the low 5 the level: 0x25 is 001 00101, profile 1
            // and level 5.
            av1c->seqProfile = profile >> 5;
            av1c->seqLevelIdx0 = profile & 0x1F;
            const std::uint8_t format = stream.ReadUInt8();
            // One flag per bit from the top down, then 2 bits of sample position. 0x4C is 0100
            // 1100: high bit depth, both chroma directions subsampled, position 0.
            av1c->seqTier0 = (format & 0x80) != 0;
            av1c->highBitDepth = (format & 0x40) != 0;
            av1c->twelveBit = (format & 0x20) != 0;
            av1c->monochrome = (format & 0x10) != 0;
            av1c->chromaSubsamplingX = (format & 0x08) != 0;
            av1c->chromaSubsamplingY = (format & 0x04) != 0;
            av1c->chromaSamplePosition = format & 0x03;
            const std::uint8_t delay = stream.ReadUInt8();
            // Bit 4 says whether the low 4 bits mean anything. They are copied either way, so test
            // the flag before using the value: 0x13 is present with 3, a delay of 4.
            av1c->initialPresentationDelayPresent = (delay & 0x10) != 0;
            av1c->initialPresentationDelayMinusOne = delay & 0x0F;
            // Everything after the four fixed bytes: a 20-byte body leaves 16 here, a 4-byte body
            // none.
            av1c->configOBUs = stream.Read(stream.GetBytesAvailable());
            return av1c;
        });
    }

    std::shared_ptr<Box> BoxReader::ReadA1OP(const BoxHeader& header, const Slice& body)
    {
        return OrGeneric(header, body, [&]() -> std::shared_ptr<Box> {
            auto a1op = std::make_shared<A1OP>();
            SetHeader(*a1op, header, body);
            BinaryStream stream(body.Data(), body.size);
            // One byte is the whole content; an empty body makes the read fail and the box stays
            // generic.
            a1op->operatingPoint = stream.ReadUInt8();
            return a1op;
        });
    }

    std::shared_ptr<Box> BoxReader::ReadLSEL(const BoxHeader& header, const Slice& body)
    {
        return OrGeneric(header, body, [&]() -> std::shared_ptr<Box> {
            auto lsel = std::make_shared<LSEL>();
            SetHeader(*lsel, header, body);
            BinaryStream stream(body.Data(), body.size);
            // Big-endian: the bytes 00 02 give layer 2.
            lsel->layerID = stream.ReadBigEndianUInt16();
            return lsel;
        });
    }

    std::shared_ptr<Box> BoxReader::ReadA1LX(const BoxHeader& header, const Slice& body)
    {
        return OrGeneric(header, body, [&]() -> std::shared_ptr<Box> {
            auto a1lx = std::make_shared<A1LX>();
            SetHeader(*a1lx, header, body);
            BinaryStream stream(body.Data(), body.size);
            // The flag must be read first, as it sets the width of every size after it: 4 bytes
            // each if set, otherwise 2. A body with too few bytes for all of layerSizes fails as a
            // whole and no partial list is kept.
            a1lx->largeSize = (stream.ReadUInt8() & 0x01) != 0;  // 7 reserved bits, then the flag
            for (std::uint32_t& size : a1lx->layerSizes)
                size = a1lx->largeSize ? stream.ReadBigEndianUInt32() : stream.ReadBigEndianUInt16();
            return a1lx;
        });
    }
}
