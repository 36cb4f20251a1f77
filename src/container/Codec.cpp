/*
 * Maps item types to codecs and back through one constant table that both functions scan, so a row
 * added there serves both directions.
 */
#include "container/Codec.hpp"

namespace HEIC
{
    namespace Container
    {
        namespace
        {
            struct Name
            {
                const char* itemType;
                Codec codec;
            };
            const Name names[] = {
                {"hvc1", Codec::HEVC}, {"av01", Codec::AV1},       {"avc1", Codec::AVC},          {"vvc1", Codec::VVC},
                {"jpeg", Codec::JPEG}, {"j2k1", Codec::JPEG2000}, {"unci", Codec::Uncompressed},
            };
        }

        Codec CodecOfItemType(const std::string& itemType)
        {
            // The comparison below takes exactly four characters, so a type of another length,
            // such as an empty one, is turned away first.
            if (itemType.size() != 4)
                return Codec::None;
            for (const Name& name : names)
                if (itemType.compare(0, 4, name.itemType, 4) == 0)
                    return name.codec;
            return Codec::None;
        }

        std::string ItemTypeOfCodec(Codec codec)
        {
            for (const Name& name : names)
                if (name.codec == codec)
                    return name.itemType;
            // Codec::None has no row in the table, so it ends here.
            return std::string();
        }
    }
}
