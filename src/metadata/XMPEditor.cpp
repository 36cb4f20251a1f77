#include "metadata/XMPEditor.hpp"

#include <algorithm>
#include <cstring>

namespace HEIC
{
    namespace XMP
    {
        namespace
        {
            // Sets the digit at `at` to 1 when it is 2 to 8 and `closing` follows it.
            bool SetDigit(std::vector<std::uint8_t>& packet, std::size_t at, const char* closing)
            {
                const std::size_t length = std::strlen(closing);
                if (at >= packet.size() || packet[at] < '2' || packet[at] > '8' || packet.size() - at - 1 < length ||
                    std::memcmp(packet.data() + at + 1, closing, length) != 0)
                    return false;
                packet[at] = '1';
                return true;
            }
        }

        bool MakeUpright(std::vector<std::uint8_t>& packet)
        {
            static const char name[] = "tiff:Orientation";
            const std::size_t nameLength = sizeof name - 1;
            bool edited = false;
            auto from = packet.begin();
            while (true)
            {
                const auto found = std::search(from, packet.end(), name, name + nameLength);
                if (found == packet.end())
                    return edited;
                const std::size_t after = static_cast<std::size_t>(found - packet.begin()) + nameLength;
                from = found + static_cast<std::ptrdiff_t>(nameLength);
                if (after + 1 >= packet.size())
                    continue;
                // An attribute: ="6" or ='6'.
                if (packet[after] == '=' && (packet[after + 1] == '"' || packet[after + 1] == '\''))
                {
                    const char closing[2] = {static_cast<char>(packet[after + 1]), 0};
                    edited = SetDigit(packet, after + 2, closing) || edited;
                }
                // An element: >6</tiff:Orientation> (the opening tag, not the closing one).
                else if (packet[after] == '>' && found != packet.begin() && *(found - 1) == '<')
                    edited = SetDigit(packet, after + 1, "</tiff:Orientation>") || edited;
            }
        }
    }
}
