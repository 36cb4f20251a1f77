/*
 * Converts gain-map metadata between big-endian payload bytes and fractions, and builds it from a
 * single linear headroom. Parsing walks the payload through one PayloadReader whose position only
 * moves forward, so the order of the read calls is the binary layout, and the serialising code has
 * to put its fields in that same order. A short payload, an unsupported version, a zero
 * denominator or a zero gamma ends parsing with an Error. Single-channel metadata is copied to the
 * other two channels, so later code can index three channels without testing the flag.
 */
#include "hdr/GainMapMetadata.hpp"

#include <cmath>
#include <string>

#include "Tessalume/Error.hpp"

namespace HEIC
{
    namespace HDR
    {
        namespace
        {
            // Fixed-point enough for a hundredth of a stop anywhere a viewer cares about.
            constexpr std::uint32_t writtenDenominator = 1000000;

            // Reads big-endian fields from a bounded payload.
            class PayloadReader
            {
            public:
                PayloadReader(const std::uint8_t* bytes, std::size_t size) : bytes(bytes), size(size) {}

                std::uint32_t Unsigned(std::size_t length)
                {
                    // The position advances only after this test passes, so it never exceeds the
                    // size and the subtraction cannot wrap.
                    if (size - at < length)
                        throw Error(ErrorCode::CorruptData, "Gain map metadata of " + std::to_string(size) + " bytes is shorter than its channels need");
                    std::uint32_t value = 0;
                    for (std::size_t i = 0; i < length; ++i)
                        value = (value << 8) | bytes[at++];
                    return value;
                }
                Fraction Read(bool isSigned)
                {
                    const std::uint32_t raw = Unsigned(4);
                    Fraction fraction;
                    // The sign has to be taken from the 32-bit pattern before widening: 0xFFFFFFFF
                    // becomes -1 in a signed field but 4294967295 in an unsigned one.
                    fraction.numerator = isSigned ? static_cast<std::int64_t>(static_cast<std::int32_t>(raw)) : static_cast<std::int64_t>(raw);
                    fraction.denominator = Unsigned(4);
                    if (fraction.denominator == 0)
                        throw Error(ErrorCode::CorruptData, "Gain map metadata has a denominator of 0");
                    return fraction;
                }

            private:
                const std::uint8_t* bytes;
                std::size_t size;
                std::size_t at = 0;
            };

            void Put(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t length)
            {
                // Highest byte first: 0x0102 with length 2 gives 01, then 02. The decrement sits
                // in the condition so that the unsigned index can count down through 0.
                for (std::size_t i = length; i-- > 0;)
                    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }

            void Put(std::vector<std::uint8_t>& out, const Fraction& fraction)
            {
                // A negative numerator goes out in two's complement: -1 is written as FF FF FF FF,
                // which Read(true) turns back into -1.
                Put(out, static_cast<std::uint32_t>(fraction.numerator), 4);
                Put(out, fraction.denominator, 4);
            }
        }

        Fraction Fraction::Of(double value)
        {
            Fraction fraction;
            // Rounds to the nearest millionth, halves away from zero: 1.5 becomes 1500000 over
            // 1000000.
            fraction.numerator = static_cast<std::int64_t>(std::llround(value * writtenDenominator));
            fraction.denominator = writtenDenominator;
            return fraction;
        }

        GainMapMetadata MetadataForHeadroom(double headroom)
        {
            GainMapMetadata metadata;
            // The headroom must be above 0 for a finite logarithm. A headroom of 4 gives 2 stops,
            // stored as 2000000 over 1000000.
            metadata.alternateHeadroom = Fraction::Of(std::log2(headroom));
            GainMapChannel& channel = metadata.channels[0];
            channel.gainMapMax = metadata.alternateHeadroom;
            channel.gainMapMin = Fraction{0, 1};
            channel.baseOffset = Fraction{0, 1};
            channel.alternateOffset = Fraction{0, 1};
            metadata.baseHeadroom = Fraction{0, 1};
            metadata.channels[1] = metadata.channels[2] = channel;
            return metadata;
        }

        GainMapMetadata ParseToneMapPayload(const std::uint8_t* bytes, std::size_t size)
        {
            PayloadReader reader(bytes, size);
            const std::uint32_t version = reader.Unsigned(1);
            if (version != 0)
                throw Error(ErrorCode::Unsupported, "Gain map metadata of version " + std::to_string(version) + " is not supported");
            GainMapMetadata metadata;
            metadata.minimumVersion = static_cast<std::uint16_t>(reader.Unsigned(2));
            metadata.writerVersion = static_cast<std::uint16_t>(reader.Unsigned(2));
            // Tested before the flags and fractions are read, because their layout is only known
            // for minimum version 0. The writer version is kept but not judged.
            if (metadata.minimumVersion != 0)
                throw Error(ErrorCode::Unsupported,
                            "Gain map metadata that needs a reader of version " + std::to_string(metadata.minimumVersion) + " is not supported");
            const std::uint32_t flags = reader.Unsigned(1);
            // Must be set before the loop below, since ChannelCount depends on it: one channel
            // makes a payload of 62 bytes, three make 142.
            metadata.multichannel = (flags & 0x80) != 0;
            metadata.useBaseColourSpace = (flags & 0x40) != 0;
            metadata.baseHeadroom = reader.Read(false);
            metadata.alternateHeadroom = reader.Read(false);
            for (std::size_t c = 0; c < metadata.ChannelCount(); ++c)
            {
                GainMapChannel& channel = metadata.channels[c];
                channel.gainMapMin = reader.Read(true);
                channel.gainMapMax = reader.Read(true);
                channel.gamma = reader.Read(false);
                channel.baseOffset = reader.Read(true);
                channel.alternateOffset = reader.Read(true);
                // The renderer divides by gamma, and the field is unsigned, so a numerator other
                // than 0 means a positive gamma.
                if (channel.gamma.numerator == 0)
                    throw Error(ErrorCode::CorruptData, "Gain map metadata has a gamma of 0");
            }
            if (!metadata.multichannel)
                metadata.channels[1] = metadata.channels[2] = metadata.channels[0];
            return metadata;
        }

        std::vector<std::uint8_t> SerializeVersions(const GainMapMetadata& metadata)
        {
            std::vector<std::uint8_t> out;
            Put(out, metadata.minimumVersion, 2);
            Put(out, metadata.writerVersion, 2);
            return out;
        }

        std::vector<std::uint8_t> SerializeMetadata(const GainMapMetadata& metadata)
        {
            std::vector<std::uint8_t> out = SerializeVersions(metadata);
            // The same two bits that ParseToneMapPayload tests; both set gives 0xC0.
            out.push_back(static_cast<std::uint8_t>((metadata.multichannel ? 0x80 : 0) | (metadata.useBaseColourSpace ? 0x40 : 0)));
            Put(out, metadata.baseHeadroom);
            Put(out, metadata.alternateHeadroom);
            // Field order must match the parser's. With the 4 version bytes, the result is 61
            // bytes for one channel and 141 for three.
            for (std::size_t c = 0; c < metadata.ChannelCount(); ++c)
            {
                const GainMapChannel& channel = metadata.channels[c];
                Put(out, channel.gainMapMin);
                Put(out, channel.gainMapMax);
                Put(out, channel.gamma);
                Put(out, channel.baseOffset);
                Put(out, channel.alternateOffset);
            }
            return out;
        }
    }
}
