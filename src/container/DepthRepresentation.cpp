/*
 * Finds the depth representation message of an HEVC item and reads which kind of values a depth
 * map holds and their range. The NAL units of the item's configuration are searched first, then
 * the first units of its data. An SEI unit is freed of its escape bytes, its messages are walked
 * until the wanted one, and that payload is read bit by bit. Where nothing is found or the bytes
 * do not add up, the result is an empty optional.
 */
#include "container/DepthRepresentation.hpp"

#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include <ISOBMFF/ISOBMFF.hpp>

#include "container/ItemModel.hpp"

namespace HEIC
{
    namespace Container
    {
        namespace
        {
            constexpr unsigned PrefixSEI = 39, SuffixSEI = 40;
            constexpr unsigned DepthRepresentationPayload = 177;
            // The most NAL units of an item's data looked through: the SEI comes before the
            // slices, which hold the pixels.
            constexpr std::size_t MaxUnitsSearched = 16;

            // The payload bytes without emulation prevention (00 00 03 -> 00 00).
            std::vector<std::uint8_t> Unescape(const std::uint8_t* data, std::size_t size)
            {
                std::vector<std::uint8_t> bytes;
                bytes.reserve(size);
                unsigned zeros = 0;
                for (std::size_t i = 0; i < size; ++i)
                {
                    // The zero count starts again after a dropped byte, so 00 00 03 00 00 03 01
                    // becomes 00 00 00 00 01.
                    if (zeros >= 2 && data[i] == 3)
                    {
                        zeros = 0;
                        continue;
                    }
                    zeros = data[i] == 0 ? zeros + 1 : 0;
                    bytes.push_back(data[i]);
                }
                return bytes;
            }

            // Bits from the top of each byte; reading past the end sets `failed` and gives 0.
            class BitReader
            {
            public:
                // The bytes are not copied and must outlive the reader.
                BitReader(const std::uint8_t* data, std::size_t size) : data(data), bits(size * 8) {}

                // The first bit read ends up highest: from the byte 0xA0 (1010 0000), Read(3)
                // gives 5. A count of 0 gives 0, and 32 is the most that the result can hold.
                std::uint32_t Read(unsigned count)
                {
                    std::uint32_t value = 0;
                    for (unsigned i = 0; i < count; ++i)
                    {
                        if (position >= bits)
                        {
                            failed = true;
                            return 0;
                        }
                        value = (value << 1) | ((data[position / 8] >> (7 - position % 8)) & 1u);
                        ++position;
                    }
                    return value;
                }

                // Exp-Golomb, up to 31 leading zeros.
                std::uint32_t ReadUnsignedExpGolomb()
                {
                    unsigned zeros = 0;
                    // A Read past the end also gives 0, so the loop has to test `failed` or it
                    // would take the missing bits for leading zeros.
                    while (!failed && Read(1) == 0)
                        if (++zeros > 31)
                        {
                            failed = true;
                            return 0;
                        }
                    if (failed)
                        return 0;
                    // After z zeros and a 1 come z more bits, and the value is 2^z - 1 plus those.
                    // The bits 00110 have z = 2 and end in 10, which gives 3 + 2 = 5.
                    return static_cast<std::uint32_t>((std::uint64_t(1) << zeros) - 1 + Read(zeros));
                }

                // Once set it stays set, so a caller can read several fields and check it once at
                // the end.
                bool failed = false;

            private:
                const std::uint8_t* data;
                std::size_t bits;
                std::size_t position = 0;
            };

            // A value as sign, exponent and mantissa of its own length.
            double ReadElement(BitReader& reader)
            {
                const unsigned sign = reader.Read(1);
                const unsigned exponent = reader.Read(7);
                // The length is stored less one, so 5 bits cover mantissas of 1 to 32 bits.
                const unsigned mantissaLength = reader.Read(5) + 1;
                const double mantissa = reader.Read(mantissaLength);
                // Exponent 0 has no implied leading 1, which leaves room for zero and very small
                // values. Otherwise exponent 32 with a one-bit mantissa of 1 gives (1 + 0.5) * 2^1
                // = 3.
                double value = exponent == 0 ? std::ldexp(mantissa, -(30 + static_cast<int>(mantissaLength)))
                                             : std::ldexp(1.0 + std::ldexp(mantissa, -static_cast<int>(mantissaLength)), static_cast<int>(exponent) - 31);
                return sign ? -value : value;
            }

            std::optional<DepthRepresentation> ParsePayload(const std::uint8_t* data, std::size_t size)
            {
                BitReader reader(data, size);
                // Each initialiser is finished before the next begins, so the flags are read in
                // the order written. They say which of the fields below are present.
                const bool nearFlag = reader.Read(1), farFlag = reader.Read(1), minFlag = reader.Read(1), maxFlag = reader.Read(1);
                DepthRepresentation depth;
                depth.type = reader.ReadUnsignedExpGolomb();
                if (minFlag || maxFlag)
                    depth.disparityReferenceView = reader.ReadUnsignedExpGolomb();
                if (nearFlag)
                    depth.nearest = ReadElement(reader);
                if (farFlag)
                    depth.farthest = ReadElement(reader);
                if (minFlag)
                    depth.minimum = ReadElement(reader);
                if (maxFlag)
                    depth.maximum = ReadElement(reader);
                // Fields read past the end hold made-up zeros, so the whole result is dropped and
                // not just the last field.
                if (reader.failed)
                    return std::nullopt;
                return depth;
            }
        }

        std::optional<DepthRepresentation> ParseDepthRepresentationSEI(const std::uint8_t* data, std::size_t size)
        {
            // The NAL unit header takes two bytes, and at least one byte must follow it.
            if (data == nullptr || size < 3)
                return std::nullopt;
            // The type is the six bits below the top one: a first byte of 0x4E gives 39, a prefix
            // SEI.
            const unsigned type = (data[0] >> 1) & 0x3f;
            if (type != PrefixSEI && type != SuffixSEI)
                return std::nullopt;
            // Payload sizes count the bytes without the escapes, so these must go before the
            // messages are walked.
            const std::vector<std::uint8_t> bytes = Unescape(data + 2, size - 2);
            std::size_t at = 0;
            // Each message: its type and size as runs of 0xFF and a last byte, then its payload;
            // the trailing bits (0x80) end the list.
            while (at < bytes.size() && bytes[at] != 0x80)
            {
                std::uint64_t payloadType = 0, payloadSize = 0;
                // The bytes are added up: 177 is the single byte B1, while 300 would be FF 2D, 255
                // + 45.
                while (at < bytes.size() && bytes[at] == 0xFF)
                    payloadType += bytes[at++];
                if (at >= bytes.size())
                    return std::nullopt;
                payloadType += bytes[at++];
                while (at < bytes.size() && bytes[at] == 0xFF)
                    payloadSize += bytes[at++];
                if (at >= bytes.size())
                    return std::nullopt;
                payloadSize += bytes[at++];
                // Comparing with the bytes that remain keeps both the payload passed on and the
                // step over it inside the buffer.
                if (payloadSize > bytes.size() - at)
                    return std::nullopt;
                // The first message of this type decides, even when its payload cannot be read.
                if (payloadType == DepthRepresentationPayload)
                    return ParsePayload(bytes.data() + at, static_cast<std::size_t>(payloadSize));
                at += static_cast<std::size_t>(payloadSize);
            }
            return std::nullopt;
        }

        std::optional<DepthRepresentation> FindDepthRepresentation(const std::uint8_t* data, std::size_t size, unsigned lengthSize)
        {
            if (data == nullptr || (lengthSize != 1 && lengthSize != 2 && lengthSize != 4))
                return std::nullopt;
            std::size_t at = 0;
            // `at` never passes `size`, so the difference cannot wrap. A rest too short for a
            // length field ends the search.
            for (std::size_t unit = 0; unit < MaxUnitsSearched && size - at >= lengthSize; ++unit)
            {
                // The length is stored high byte first: 00 00 01 02 means 258 bytes.
                std::uint64_t length = 0;
                for (unsigned i = 0; i < lengthSize; ++i)
                    length = (length << 8) | data[at + i];
                at += lengthSize;
                if (length > size - at)
                    return std::nullopt;
                // Units that are not SEI, or hold no such message, give nothing here and are
                // stepped over.
                if (auto depth = ParseDepthRepresentationSEI(data + at, static_cast<std::size_t>(length)))
                    return depth;
                at += static_cast<std::size_t>(length);
            }
            return std::nullopt;
        }

        std::optional<DepthRepresentation> ReadDepthRepresentation(const File& file, unsigned int itemID)
        {
            const Item* item = ItemsOf(file).Find(itemID);
            if (!item || item->codec != Codec::HEVC)
                return std::nullopt;
            const std::shared_ptr<ISOBMFF::HVCC> configuration = item->HEVCConfiguration();
            // A message found in the configuration spares reading the item's data.
            if (configuration)
                for (const auto& array : configuration->GetArrays())
                    for (const auto& unit : array->GetNALUnits())
                        if (auto depth = ParseDepthRepresentationSEI(unit->GetData().data(), unit->GetData().size()))
                            return depth;
            try
            {
                std::vector<std::uint8_t> data;
                file.GetItemData(itemID, data);
                // Without a configuration, lengths of 4 bytes are assumed. A stored 2 makes 3, for
                // which FindDepthRepresentation returns nothing.
                const unsigned lengthSize = configuration ? configuration->GetLengthSizeMinusOne() + 1u : 4u;
                return FindDepthRepresentation(data.data(), data.size(), lengthSize);
            }
            catch (const std::exception&)
            {
                return std::nullopt;  // the map's conversion says what is wrong with its data
            }
        }

        // These are the two types that Describe names as disparities, uniform and non-uniform.
        bool IsDisparity(const DepthRepresentation& depth) { return depth.type == 1 || depth.type == 3; }
    }

    std::string DepthRepresentation::Describe() const
    {
        // The type is the index, so the order is fixed and the bound of 4 below must match the
        // number of names.
        static const char* const names[] = {"uniform inverse depth", "uniform disparity", "uniform depth", "non-uniform disparity"};
        std::string text = type < 4 ? names[type] : "representation " + std::to_string(type);
        const auto add = [&](const char* name, const std::optional<double>& value) {
            if (!value)
                return;
            char number[48];
            // Nine significant digits without trailing zeros: type 1 with near 0.5 and far 20
            // reads "uniform disparity; near 0.5; far 20".
            std::snprintf(number, sizeof number, "%.9g", *value);
            text += std::string("; ") + name + " " + number;
        };
        add("near", nearest);
        add("far", farthest);
        add("min", minimum);
        add("max", maximum);
        if (disparityReferenceView)
            text += "; reference view " + std::to_string(*disparityReferenceView);
        return text;
    }
}
