#include "container/HEVCStream.hpp"

#include "Tessalume/Error.hpp"

namespace HEIC
{
    namespace Container
    {
        namespace
        {
            constexpr std::uint8_t LongStartCode[4] = {0, 0, 0, 1};

            bool IsParameterSet(unsigned type) { return type == 32 || type == 33 || type == 34; }

            // Appends a start code (the 4-byte form first in the stream and before parameter sets)
            // and the unit's bytes.
            void AppendUnit(std::vector<unsigned char>& stream, unsigned type, const std::uint8_t* unit, std::size_t size)
            {
                const bool longForm = stream.empty() || IsParameterSet(type);
                const std::uint8_t* code = longForm ? LongStartCode : LongStartCode + 1;
                stream.insert(stream.end(), code, code + (longForm ? 4 : 3));
                stream.insert(stream.end(), unit, unit + size);
            }

            // A big-endian length field of 1, 2 or 4 bytes.
            std::uint32_t ReadLength(const std::uint8_t* bytes, unsigned lengthSize)
            {
                switch (lengthSize)
                {
                case 1: return bytes[0];
                case 2: return std::uint32_t(bytes[0]) << 8 | bytes[1];
                default:
                    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
                }
            }
        }

        std::uint64_t HEVCStream::ConfigurationSize(const ISOBMFF::HVCC& configuration)
        {
            std::uint64_t size = 0;
            for (const auto& array : configuration.GetArrays())
                for (const auto& unit : array->GetNALUnits())
                    size += 4 + unit->GetData().size();
            return size;
        }

        std::vector<unsigned char> HEVCStream::Build(const ISOBMFF::HVCC& configuration, const std::vector<std::uint8_t>& data, unsigned lengthSize)
        {
            const auto arrays = configuration.GetArrays();
            // Upper bound: each parameter set gains at most 4 bytes, and each length field becomes
            // a start code of at most 4 bytes (shorter fields at most 3 bytes more each).
            std::vector<unsigned char> stream;
            const std::size_t growth = lengthSize < 4 ? (data.size() / (lengthSize + 1) + 1) * (4 - lengthSize) : 0;
            stream.reserve(static_cast<std::size_t>(ConfigurationSize(configuration)) + data.size() + growth);

            for (const auto& array : arrays)
                for (const auto& unit : array->GetNALUnits())
                {
                    const std::vector<std::uint8_t>& bytes = unit->GetData();
                    if (!bytes.empty())
                        AppendUnit(stream, array->GetNALUnitType(), bytes.data(), bytes.size());
                }
            AppendUnits(stream, data.data(), data.size(), lengthSize);
            return stream;
        }

        void HEVCStream::AppendUnits(std::vector<unsigned char>& stream, const std::uint8_t* data, std::size_t size, unsigned lengthSize)
        {
            // Nothing is read past the data: a length field cut short, or a unit that runs past
            // the end, is as invalid as an empty one.
            std::size_t position = 0;
            while (position < size)
            {
                if (size - position < lengthSize)
                    throw Error(ErrorCode::CorruptData, "Invalid NAL unit");
                const std::uint32_t length = ReadLength(data + position, lengthSize);
                position += lengthSize;
                if (position == size || length == 0 || length > size - position)
                    throw Error(ErrorCode::CorruptData, "Invalid NAL unit");
                const unsigned type = (data[position] >> 1) & 0x3F;
                AppendUnit(stream, type, data + position, length);
                position += length;
            }
        }
    }
}
