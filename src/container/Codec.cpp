#include "container/Codec.hpp"

namespace HEIC
{
    namespace Container
    {
        Codec CodecOfItemType(const std::string& itemType)
        {
            struct Name
            {
                const char* itemType;
                Codec codec;
            };
            static const Name names[] = {
                {"hvc1", Codec::HEVC}, {"av01", Codec::AV1},       {"avc1", Codec::AVC},          {"vvc1", Codec::VVC},
                {"jpeg", Codec::JPEG}, {"j2k1", Codec::JPEG2000}, {"unci", Codec::Uncompressed},
            };
            if (itemType.size() != 4)
                return Codec::None;
            for (const Name& name : names)
                if (itemType.compare(0, 4, name.itemType, 4) == 0)
                    return name.codec;
            return Codec::None;
        }
    }
}
