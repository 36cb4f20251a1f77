// Narrow path text is UTF-8 and wide text is UTF-32 (wchar_t on this platform). A byte that
// does not belong to a valid UTF-8 sequence becomes the lone code point 0xDC00 + byte, and that
// code point turns back into the byte, so any narrow text survives the round trip.
#include "ISOBMFF/ISOBMFF.hpp"

namespace ISOBMFF
{
    namespace
    {
        // This lies in the surrogate range, which valid UTF-8 never yields, so an escape cannot be
        // mistaken for a decoded character. Bytes below 0x80 are always valid, hence only 0xDC80
        // to 0xDCFF occur as escapes.
        constexpr std::uint32_t EscapeBase = 0xDC00;

        // Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
        std::size_t SequenceLength(const std::string& s, std::size_t i, std::uint32_t& codePoint)
        {
            // The cast keeps bytes from 0x80 up positive where char is signed.
            const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
            const unsigned char lead = byte(i);
            std::size_t length;
            std::uint32_t minimum;
            if (lead < 0x80) { codePoint = lead; return 1; }
            // minimum is the smallest code point that needs this length. It rules out overlong
            // forms: 0xC0 0xAF decodes to 0x2F, which is below 0x80.
            if ((lead & 0xE0) == 0xC0) { length = 2; codePoint = lead & 0x1F; minimum = 0x80; }
            else if ((lead & 0xF0) == 0xE0) { length = 3; codePoint = lead & 0x0F; minimum = 0x800; }
            else if ((lead & 0xF8) == 0xF0) { length = 4; codePoint = lead & 0x07; minimum = 0x10000; }
            else return 0;
            // A sequence cut off by the end of the text is refused before its missing bytes are
            // read.
            if (i + length > s.size())
                return 0;
            for (std::size_t k = 1; k < length; ++k)
            {
                if ((byte(i + k) & 0xC0) != 0x80)
                    return 0;
                // Each further byte adds six bits: 0xE2 0x82 0xAC goes from 0x2 through 0x82 to
                // 0x20AC.
                codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
            }
            // Refusing surrogates keeps the round trip exact. 0xED 0xB2 0x80 would decode to
            // 0xDC80 and come back as one byte; instead its three bytes are escaped singly.
            if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
                return 0;
            return length;
        }

        // Expects a code point up to 0x10FFFF that is no surrogate; it checks neither, so the
        // caller filters first.
        void AppendUTF8(std::string& out, std::uint32_t c)
        {
            if (c < 0x80)
                out += static_cast<char>(c);
            else if (c < 0x800)
            {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
            else if (c < 0x10000)
            {
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
            else
            {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }

    std::wstring StringToWideString(const std::string& s)
    {
        std::wstring out;
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size();)
        {
            std::uint32_t codePoint = 0;
            const std::size_t length = SequenceLength(s, i, codePoint);
            if (length == 0)
            {
                out += static_cast<wchar_t>(EscapeBase + static_cast<unsigned char>(s[i]));
                // Only one byte is passed over, so the next gets its own try: 0xE2 0x82 0x41
                // becomes two escapes and the letter A.
                ++i;
            }
            else
            {
                out += static_cast<wchar_t>(codePoint);
                i += length;
            }
        }
        return out;
    }

    std::string WideStringToString(const std::wstring& s)
    {
        std::string out;
        out.reserve(s.size());
        for (const wchar_t w : s)
        {
            const auto c = static_cast<std::uint32_t>(w);
            // Escapes must be tested before the surrogate range that contains them, or they would
            // become U+FFFD as other surrogates do.
            if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF)
                out += static_cast<char>(c - EscapeBase);
            else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                AppendUTF8(out, 0xFFFD);
            else
                AppendUTF8(out, c);
        }
        return out;
    }
}
