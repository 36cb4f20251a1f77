// Readers of the properties that only a wider reading of images needs: clap, imir, pixi and
// auxC. Each of these boxes was a generic one before it was read here, and a file whose copy of
// one is cut short or of an unknown version still parses as it did: the box stays generic.
#include "BoxReader.hpp"

namespace ISOBMFF
{
    namespace
    {
        std::uint32_t NonZero(std::uint32_t denominator)
        {
            if (denominator == 0)
                Fail("zero denominator");
            return denominator;
        }
    }

    std::shared_ptr<Box> BoxReader::ReadCLAP(const BoxHeader& header, const Slice& body)
    {
        return OrGeneric(header, body, [&]() -> std::shared_ptr<Box> {
            auto clap = std::make_shared<CLAP>();
            SetHeader(*clap, header, body);
            BinaryStream stream(body.Data(), body.size);
            clap->widthN = stream.ReadBigEndianUInt32();
            clap->widthD = NonZero(stream.ReadBigEndianUInt32());
            clap->heightN = stream.ReadBigEndianUInt32();
            clap->heightD = NonZero(stream.ReadBigEndianUInt32());
            clap->horizontalOffsetN = static_cast<std::int32_t>(stream.ReadBigEndianUInt32());
            clap->horizontalOffsetD = NonZero(stream.ReadBigEndianUInt32());
            clap->verticalOffsetN = static_cast<std::int32_t>(stream.ReadBigEndianUInt32());
            clap->verticalOffsetD = NonZero(stream.ReadBigEndianUInt32());
            return clap;
        });
    }

    std::shared_ptr<Box> BoxReader::ReadIMIR(const BoxHeader& header, const Slice& body)
    {
        return OrGeneric(header, body, [&]() -> std::shared_ptr<Box> {
            auto imir = std::make_shared<IMIR>();
            SetHeader(*imir, header, body);
            BinaryStream stream(body.Data(), body.size);
            imir->axis = stream.ReadUInt8() & 0x01;  // 7 reserved bits, then the axis
            return imir;
        });
    }

    std::shared_ptr<Box> BoxReader::ReadPIXI(const BoxHeader& header, const Slice& body)
    {
        return OrGeneric(header, body, [&]() -> std::shared_ptr<Box> {
            auto pixi = std::make_shared<PIXI>();
            BinaryStream stream = StartFullBox(*pixi, header, body);
            if (pixi->GetVersion() != 0)
                Fail("unknown version");
            const std::uint8_t channels = stream.ReadUInt8();
            pixi->bitsPerChannel = stream.Read(channels);  // bounded by the box: fails if short
            return pixi;
        });
    }

    std::shared_ptr<Box> BoxReader::ReadAUXC(const BoxHeader& header, const Slice& body)
    {
        return OrGeneric(header, body, [&]() -> std::shared_ptr<Box> {
            auto auxc = std::make_shared<AUXC>();
            BinaryStream stream = StartFullBox(*auxc, header, body);
            if (auxc->GetVersion() != 0)
                Fail("unknown version");
            auxc->auxType = ReadNullTerminatedString(stream);
            auxc->auxSubtype = stream.Read(stream.GetBytesAvailable());
            return auxc;
        });
    }
}
