/*
 * Sets the orientation an XMP packet states to 1 by splicing bytes, without writing the XML anew.
 * MakeUpright scans the packet, checks that the turned values can be replaced where they lie, has
 * Replaced build the edited bytes and scans those again before it hands them out. The scan's
 * offsets count from the start of the packet it was given, so the two must stay paired until the
 * splice is done. A packet that cannot be edited comes back as an outcome with a warning and no
 * bytes.
 */
#include "metadata/XMPEditor.hpp"

#include "metadata/XMPScan.hpp"

namespace HEIC
{
    namespace XMP
    {
        namespace
        {
            // The parsed number decides, not the spelling: " 06" gives 6 and counts as turned,
            // while 1, 9 and "six" do not.
            bool IsTurned(const OrientationValue& value)
            {
                const std::optional<unsigned int> number = OrientationNumber(value.text);
                return number && *number >= 2 && *number <= 8;
            }

            // The packet with each turned value replaced by "1", in one pass from the front; as
            // many spaces as that removes go before the trailer, where the padding lies.
            std::vector<std::uint8_t> Replaced(const std::vector<std::uint8_t>& packet, const PacketScan& scan)
            {
                const auto copy = [&packet](std::vector<std::uint8_t>& out, std::size_t from, std::size_t to) {
                    out.insert(out.end(), packet.begin() + static_cast<std::ptrdiff_t>(from), packet.begin() + static_cast<std::ptrdiff_t>(to));
                };
                std::vector<std::uint8_t> out;
                out.reserve(packet.size());
                std::size_t copied = 0;
                std::size_t removed = 0;
                for (const OrientationValue& value : scan.orientations)
                {
                    if (!IsTurned(value))
                        continue;
                    copy(out, copied, value.begin);
                    out.push_back('1');
                    // One byte goes to the "1", so a value spelt in 5 bytes adds 4 here.
                    removed += value.end - value.begin - 1;
                    copied = value.end;
                }
                // Without a trailer the packet just gets shorter. One that lay before the last
                // replaced value is passed over, since copying up to it would reverse the range.
                if (scan.trailer && *scan.trailer >= copied)
                {
                    copy(out, copied, *scan.trailer);
                    out.insert(out.end(), removed, ' ');
                    copied = *scan.trailer;
                }
                copy(out, copied, packet.size());
                return out;
            }

            // Values in document order that do not overlap, each where the scan located it.
            bool Replaceable(const PacketScan& scan)
            {
                std::size_t previousEnd = 0;
                for (const OrientationValue& value : scan.orientations)
                {
                    if (!IsTurned(value))
                        continue;
                    // Replaced copies from the end of one value to the begin of the next, so a
                    // value that began earlier would give it a reversed range, and an empty value
                    // would make its unsigned count of removed bytes wrap.
                    if (!value.located || value.begin < previousEnd || value.end <= value.begin)
                        return false;
                    previousEnd = value.end;
                }
                return true;
            }

            EditResult LeftOut(std::string warning)
            {
                EditResult result;
                result.outcome = Outcome::LeftOut;
                result.warning = std::move(warning);
                return result;
            }

            const char cannotBeSet[] = "Warning: XMP data's orientation cannot be set to upright and the packet is left out";
        }

        EditResult MakeUpright(std::vector<std::uint8_t> packet)
        {
            EditResult result;
            if (packet.empty())
                return result;
            const PacketScan scan = ScanPacket(packet.data(), packet.size());
            if (!scan.wellFormed)
                return LeftOut("Warning: XMP data is not well-formed XML and is left out: " + scan.error);
            bool turned = false;
            for (const OrientationValue& value : scan.orientations)
                turned = turned || IsTurned(value);
            if (!turned)
            {
                // The default outcome, Unchanged, stands, even if a value that is not turned could
                // not be located.
                result.packet = std::move(packet);
                return result;
            }
            if (!Replaceable(scan))
                return LeftOut(cannotBeSet);
            std::vector<std::uint8_t> edited = Replaced(packet, scan);
            // Read again: it must still be XML, with as many orientations, none of them turned.
            const PacketScan again = ScanPacket(edited.data(), edited.size());
            // A "1" still counts as an orientation, so a different number of them means that the
            // splice changed more than the values.
            bool stillTurned = !again.wellFormed || again.orientations.size() != scan.orientations.size();
            for (const OrientationValue& value : again.orientations)
                stillTurned = stillTurned || IsTurned(value);
            if (stillTurned)
                return LeftOut(cannotBeSet);
            result.packet = std::move(edited);
            result.outcome = Outcome::Edited;
            return result;
        }
    }
}
